#include "driver/messages.h"

#include <cstdio>

namespace korvan {
namespace {

// Standard output is the only channel; if it fails, the exit status still
// tells the outcome.
void print(const std::string& text) {
  (void)std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

void print_usage() {
  // The only byte outside ASCII is the u-umlaut of "fuer", 0x81 in code page
  // 437, the code page of the consoles this text was written for.
  print(
      "KORVAN V1.00 - Hilfstext-Uebersetzer\n"
      "Hilfsprogramm zum Uebersetzen von Hilfstextdateien f\x81r das "
      "Menuesystem PELDOR\n\n"
      "Aufruf: KORVAN datei\n\n"
      "Der Name der zu uebersetzenden Datei muss das Suffix .txt enthalten, "
      "welcher\n"
      "in der Kommandozeile jedoch nicht mit anzugeben ist. Die uebersetzte "
      "Datei\n"
      "erhaelt das Suffix .hlp\n");
}

void print_failure(RunFailure failure, const std::string& source_name,
                   const std::string& output_name, std::uint64_t line_number) {
  switch (failure) {
    case RunFailure::kSourceOpen:
      print("Datei " + source_name +
            " kann nicht zum Lesen geoeffnet werden\n");
      return;
    case RunFailure::kOutputOpen:
      print("Datei " + output_name +
            " kann nicht zum Schreiben geoeffnet werden\n");
      return;
    case RunFailure::kBadHelpTextNumber:
      print("Fehlerhafte Hilfstextnummer in Zeile " +
            std::to_string(line_number) + "\n");
      return;
    case RunFailure::kReadError:
      print("Datei " + source_name + " kann nicht gelesen werden\n");
      return;
    case RunFailure::kWriteError:
      print("Datei " + output_name + " kann nicht geschrieben werden\n");
      return;
    case RunFailure::kTooLarge:
      print("Datei " + output_name + " waere groesser als 4 GiB\n");
      return;
  }
}

}  // namespace korvan
