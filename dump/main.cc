// korvan-dump: checks, lists, shows and decompiles compiled help files.
//
//   korvan-dump FILE            check FILE, list its help texts
//   korvan-dump FILE N          print help text N
//   korvan-dump --source FILE   print a help source that compiles back
//
// Data goes to standard output, messages to standard error, so that
// `korvan-dump --source x.hlp > x.txt` never puts a message into the file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "dump/decompiler.h"
#include "formats/help_file_reader.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace korvan {
namespace {

void message(const std::string& text) {
  (void)std::fputs(text.c_str(), stderr);
}

void write_data(std::string_view bytes) {
  (void)std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

int usage() {
  message(
      "Aufruf: korvan-dump DATEI            Datei pruefen, Hilfetexte "
      "auflisten\n"
      "        korvan-dump DATEI N          Hilfetext N ausgeben\n"
      "        korvan-dump --source DATEI   Hilfetextquelle ausgeben\n");
  return EXIT_FAILURE;
}

bool read_whole_file(const char* name, std::string& bytes) {
  std::ifstream file(name, std::ios::binary);
  if (file) bytes.assign(std::istreambuf_iterator<char>(file), {});
  if (!file && !file.eof()) {
    message(std::string("Datei ") + name + " kann nicht gelesen werden\n");
    return false;
  }
  return true;
}

std::string describe(const Finding& finding) {
  const std::string offset = std::to_string(finding.offset);
  const std::string number = std::to_string(finding.number);
  switch (finding.kind) {
    case FindingKind::kTooShort:
      return "Fehler: Datei ist nur " + offset +
             " Bytes lang, mindestens 1025 noetig";
    case FindingKind::kLastByteNotEnd:
      return "Fehler: letztes Byte (Offset " + offset + ") ist nicht 0xFF";
    case FindingKind::kEntryBeforeText:
      return "Fehler: Eintrag fuer Hilfetext " + number +
             " zeigt vor den Textbereich (Offset " + offset + ")";
    case FindingKind::kEntryPastEnd:
      return "Fehler: Eintrag fuer Hilfetext " + number +
             " zeigt hinter das Dateiende (Offset " + offset + ")";
    case FindingKind::kTextNotClosed:
      return "Fehler: Hilfetext " + number + " ab Offset " + offset +
             " ist nicht mit 0xFF abgeschlossen";
    case FindingKind::kEntryNotAtTextStart:
      return "Hinweis: Eintrag fuer Hilfetext " + number +
             " zeigt weder auf 1024 noch hinter ein 0xFF (Offset " + offset +
             ")";
    case FindingKind::kTextUnreached:
      return "Hinweis: Text ab Offset " + offset +
             " gehoert zu keinem Hilfetext";
  }
  return {};
}

// Prints the findings; true if there is no error among them.
bool report(HelpFileBytes file) {
  bool sound = true;
  for (const Finding& finding : check_help_file(file)) {
    message(describe(finding) + "\n");
    if (is_error(finding.kind)) sound = false;
  }
  return sound;
}

int list_help_texts(HelpFileBytes file) {
  const bool sound = report(file);
  if (file.size() < kIndexSize) return EXIT_FAILURE;
  write_data("Hilfetext     Offset  Zeilen   Bytes\n");
  for (int number = 1; number <= static_cast<int>(kIndexEntries); ++number) {
    const HelpText text = read_help_text(file, number);
    if (text.state != HelpTextState::kDefined) continue;
    std::size_t bytes = 0;
    for (std::string_view record : text.records) bytes += record.size();
    char row[80];
    (void)std::snprintf(row, sizeof row, "%9d %10lu %7lu %7lu\n", number,
                        static_cast<unsigned long>(text.offset),
                        static_cast<unsigned long>(text.records.size()),
                        static_cast<unsigned long>(bytes));
    write_data(row);
  }
  return sound ? EXIT_SUCCESS : EXIT_FAILURE;
}

// The help text number 1 to 256 written in `text`, or 0.
int parse_number(const char* text) {
  if (*text == '\0' || std::strlen(text) > 3) return 0;
  int number = 0;
  for (const char* at = text; *at != '\0'; ++at) {
    if (*at < '0' || *at > '9') return 0;
    number = number * 10 + (*at - '0');
  }
  return number <= static_cast<int>(kIndexEntries) ? number : 0;
}

int show_help_text(HelpFileBytes file, const char* argument) {
  const int number = parse_number(argument);
  if (number == 0) {
    message(std::string("Hilfetextnummer ") + argument +
            " ist nicht 1 bis 256\n");
    return EXIT_FAILURE;
  }
  if (file.size() < kIndexSize) {
    message("Fehler: Datei ist kuerzer als der Index\n");
    return EXIT_FAILURE;
  }
  const HelpText text = read_help_text(file, number);
  if (text.state == HelpTextState::kUndefined) {
    message("Hilfetext " + std::to_string(number) + " ist nicht vorhanden\n");
    return EXIT_FAILURE;
  }
  if (text.state == HelpTextState::kBroken) {
    message("Hilfetext " + std::to_string(number) +
            " kann nicht gelesen werden\n");
    return EXIT_FAILURE;
  }
  for (std::string_view record : text.records) {
    write_data(record);
    write_data("\n");
  }
  return EXIT_SUCCESS;
}

int print_source(HelpFileBytes file) {
  if (!report(file)) return EXIT_FAILURE;
  const DecompileResult decompiled = decompile_help_file(file);
  if (!decompiled.ok) {
    message("Fehler: Zeile bei Offset " +
            std::to_string(decompiled.bad_offset) +
            " laesst sich nicht als Hilfetextquelle schreiben (" +
            decompiled.reason + ")\n");
    return EXIT_FAILURE;
  }
  write_data(decompiled.source);
  return EXIT_SUCCESS;
}

int run_dump(int argc, char** argv) {
#ifdef _WIN32
  // Bytes go out unchanged: no LF to CR LF translation on standard output.
  (void)_setmode(_fileno(stdout), _O_BINARY);
#endif
  const bool source_mode = argc == 3 && std::strcmp(argv[1], "--source") == 0;
  if (argc < 2 || argc > 3 || (!source_mode && argv[1][0] == '-')) {
    return usage();
  }
  const char* name = source_mode ? argv[2] : argv[1];
  std::string bytes;
  if (!read_whole_file(name, bytes)) return EXIT_FAILURE;
  int status = EXIT_FAILURE;
  if (source_mode) {
    status = print_source(bytes);
  } else if (argc == 3) {
    status = show_help_text(bytes, argv[2]);
  } else {
    status = list_help_texts(bytes);
  }
  if (std::fflush(stdout) != 0) return EXIT_FAILURE;
  return status;
}

}  // namespace
}  // namespace korvan

int main(int argc, char** argv) { return korvan::run_dump(argc, argv); }
