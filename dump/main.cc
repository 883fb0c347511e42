// korvan-dump: checks, lists, shows and decompiles compiled help files.
//
//   korvan-dump FILE            check FILE, list its help texts
//   korvan-dump FILE N          print help text N
//   korvan-dump --screen FILE N print help text N as a screen shows it
//   korvan-dump --source FILE   print a help source that compiles back
//
// Data goes to standard output, messages to standard error, so that
// `korvan-dump --source x.hlp > x.txt` never puts a message into the file.
// FILE is read in blocks through the reader, never as a whole: memory stays
// the same whatever its size, and each mode reads it in time linear in its
// size (--source in that of its output).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "companion/control_escapes.h"
#include "companion/front.h"
#include "dump/data_output.h"
#include "dump/decompiler.h"
#include "dump/screen_text.h"
#include "dump/source_detection.h"
#include "korvan/help_file_reader.h"
#include "korvan/version.h"
#include "platform/arguments.h"
#include "platform/file_names.h"

namespace korvan {
namespace {

void message(const std::string& text) {
  (void)std::fputs(text.c_str(), stderr);
}

// A word of the command line as messages show it: as on this system's
// console, with its control bytes escaped.
std::string shown_text(const std::string& word) {
  std::string text;
  append_file_name(shown_name(word), text);
  return text;
}

// The file named on the command line and where its bytes and the data go;
// `name` as messages show it.
struct Run {
  std::string name;
  std::FILE* file = nullptr;
  HelpFileSource help_file;
  DataOutput out;
  // Help text N goes out as a code page 437 screen shows it, in UTF-8
  // (--screen).
  bool screen = false;
  // The mode reads the file out of order, so it needs a file that can seek
  // (help text N, --source).
  bool needs_seek = false;
};

void report_read_error(const Run& run) {
  if (run.needs_seek && run.help_file.cannot_seek) {
    // A pipe is read once, from its start: a help text or the source needs
    // the reader to go back and forth.
    message("Datei " + run.name +
            " kann nicht positioniert werden (eine Pipe?); Hilfstext N und "
            "--source brauchen eine Datei\n");
    return;
  }
  message("Datei " + run.name + " kann nicht gelesen werden\n");
}

// A message about the file, with its name in front.
void file_message(const Run& run, const std::string& text) {
  message(run.name + ": " + text + "\n");
}

// Checks the file and prints the findings; false if it cannot be read or
// has errors.
bool check_and_report(Run& run, HelpFileCheck& check) {
  check = check_help_file(run.help_file);
  if (check.read_failed) {
    report_read_error(run);
    return false;
  }
  for (const Finding& finding : check.findings) {
    file_message(run, finding_message(finding));
  }
  return !has_errors(check);
}

bool list_help_texts(Run& run) {
  HelpFileCheck check;
  const bool sound = check_and_report(run, check);
  if (check.read_failed || check.size < kIndexSize ||
      check.size > run.help_file.limit) {
    return false;
  }
  write_data(run.out, "Hilfstext     Offset  Zeilen   Bytes\n");
  for (std::size_t k = 0; k < kIndexEntries; ++k) {
    const HelpTextSummary& text = check.texts[k];
    if (text.state != HelpTextState::kDefined) continue;
    char row[80];
    const int length = std::snprintf(
        row, sizeof row, "%9d %10lu %7llu %7llu\n", static_cast<int>(k + 1),
        static_cast<unsigned long>(text.offset),
        static_cast<unsigned long long>(text.records),
        static_cast<unsigned long long>(text.bytes));
    if (length > 0) {
      write_data(run.out,
                 std::string_view(row, static_cast<std::size_t>(length)));
    }
  }
  return sound;
}

// The help text number 1 to 256 written in `text`, or 0: digits with
// leading zeros and one '+' allowed, as in a marker line.
int parse_number(const char* text) {
  if (*text == '+') ++text;
  while (*text == '0' && text[1] != '\0') ++text;
  if (*text == '\0' || std::strlen(text) > 3) return 0;
  int number = 0;
  for (const char* at = text; *at != '\0'; ++at) {
    if (*at < '0' || *at > '9') return 0;
    number = number * 10 + (*at - '0');
  }
  return number <= static_cast<int>(kIndexEntries) ? number : 0;
}

// Reads the text to its end, writing its records if `write` is set.
HelpTextState pass_over_text(Run& run, int number, bool write) {
  HelpTextReader reader;
  open_help_text(reader, run.help_file, number);
  RecordPiece piece;
  for (;;) {
    // Empty records go out as runs of line ends.
    const std::uint64_t empty = skip_empty_records(reader);
    if (write) write_newlines(run.out, empty);
    if (!next_record_piece(reader, piece)) break;
    if (!write) continue;
    if (run.screen) {
      write_screen_text(run.out, piece.bytes);
    } else {
      write_data(run.out, piece.bytes);
    }
    if (piece.record_ends) write_data(run.out, "\n");
  }
  return reader.state;
}

bool show_help_text(Run& run, int number) {
  // The text is read twice: once to see that it is closed, so that nothing
  // of a broken one is printed, then to print it.
  const HelpTextState state = pass_over_text(run, number, false);
  if (state == HelpTextState::kDefined &&
      pass_over_text(run, number, true) == HelpTextState::kDefined) {
    return true;
  }
  if (state == HelpTextState::kDefined || state == HelpTextState::kReadError) {
    report_read_error(run);
  } else {
    file_message(run, state_message(state, number));
  }
  return false;
}

bool print_source(Run& run) {
  HelpFileCheck check;
  if (!check_and_report(run, check)) return false;
  const DecompilePlan plan = plan_decompile(run.help_file, check);
  switch (plan.problem) {
    case DecompileProblem::kNone:
      break;
    case DecompileProblem::kTooLarge:
      file_message(run,
                   "Fehler: aus der Hilfstextquelle uebersetzt waere die "
                   "Datei groesser als 4 GiB (" +
                       std::to_string(plan.recompiled_size) + " Bytes)");
      return false;
    case DecompileProblem::kInexpressible:
    case DecompileProblem::kBrokenText:
      file_message(run, "Fehler: Zeile bei Offset " +
                            std::to_string(plan.bad_offset) +
                            " laesst sich nicht als Hilfstextquelle "
                            "schreiben (" +
                            plan.reason + ")");
      return false;
    case DecompileProblem::kReadError:
      report_read_error(run);
      return false;
  }
  if (!write_decompiled_source(run.help_file, plan, run.out)) {
    report_read_error(run);
    return false;
  }
  return true;
}

bool show_screen_text(Run& run, int number) {
  run.screen = true;
  return show_help_text(run, number);
}

// The modes' functions take the help text number, 0 where there is none.
bool list_mode(Run& run, int /*number*/) { return list_help_texts(run); }

bool source_mode(Run& run, int /*number*/) { return print_source(run); }

// korvan-dump's modes, one row each: the option that chooses it (none for
// the plain FILE and FILE N), the operands after it (FILE, or FILE and a
// help text number N), whether the mode needs a seek (it reads the file out
// of order, which a pipe cannot serve), its line in the usage text after
// "korvan-dump ", and what it does.
struct Mode {
  const char* option;
  int operands;
  bool needs_seek;
  const char* usage;
  bool (*run)(Run& run, int number);
};

constexpr Mode kModes[] = {
    {nullptr, 1, false, "DATEI            Datei pruefen, Hilfstexte auflisten",
     list_mode},
    {nullptr, 2, true, "DATEI N          Hilfstext N ausgeben", show_help_text},
    {"--screen", 2, true,
     "--screen DATEI N Hilfstext N wie auf dem Bildschirm,\n"
     "                                     in UTF-8",
     show_screen_text},
    {"--source", 1, true, "--source DATEI   Hilfstextquelle ausgeben",
     source_mode},
};

// The usage text: a line per mode, then --help and --version.
std::string usage_text() {
  std::string usage;
  for (const Mode& mode : kModes) {
    usage += usage.empty() ? "Aufruf: " : "        ";
    usage += "korvan-dump ";
    usage += mode.usage;
    usage += '\n';
  }
  usage +=
      "        korvan-dump --help           diese Hilfe\n"
      "        korvan-dump --version        Version ausgeben\n";
  return usage;
}

// The mode the command line asks for, with its operands, or nullptr for a
// command line that fits no mode. An option comes first, and only there; a
// "--" after it, or in its place, ends the options, so that a file whose
// name begins with '-' can be named. Without an option a first word that
// begins with '-', "-" alone too, is taken for an unknown option.
const Mode* mode_of(ArgumentWalk& words, std::vector<const char*>& operands) {
  const Mode* chosen = nullptr;
  const char* word = next_word(words);
  if (word != nullptr && !words.options_ended && word[0] == '-') {
    for (const Mode& mode : kModes) {
      if (mode.option != nullptr && std::strcmp(word, mode.option) == 0) {
        chosen = &mode;
      }
    }
    if (chosen == nullptr) return nullptr;
    word = next_word(words);
  }
  end_options(words);
  for (; word != nullptr; word = next_word(words)) operands.push_back(word);
  if (chosen != nullptr) {
    return operands.size() == static_cast<std::size_t>(chosen->operands)
               ? chosen
               : nullptr;
  }
  for (const Mode& mode : kModes) {
    if (mode.option == nullptr &&
        operands.size() == static_cast<std::size_t>(mode.operands)) {
      chosen = &mode;
    }
  }
  return chosen;
}

int show_help_file(const Companion& dump, ArgumentWalk& words) {
  // The data goes out in the output's own blocks, each write checked.
  (void)std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::vector<const char*> operands;
  const Mode* const mode = mode_of(words, operands);
  if (mode == nullptr) return usage_error(dump);
  int number = 0;
  if (mode->operands == 2) {
    number = parse_number(operands[1]);
    if (number == 0) {
      message("Hilfstextnummer " + shown_text(operands[1]) +
              " ist nicht 1 bis 256\n");
      return EXIT_FAILURE;
    }
  }

  Run run;
  const std::string file_name = operands[0];
  run.name = shown_text(file_name);
  run.file = open_file(file_name, "rb");
  if (run.file == nullptr) {
    message("Datei " + run.name + " kann nicht zum Lesen geoeffnet werden\n");
    return EXIT_FAILURE;
  }
  // The reader's blocks are the only buffer.
  (void)std::setvbuf(run.file, nullptr, _IONBF, 0);
  if (file_starts_like_help_source(run.file)) {
    file_message(run,
                 "Fehler: Datei ist eine Hilfstextquelle, keine uebersetzte "
                 "Hilfedatei (uebersetzen mit korvan)");
    (void)std::fclose(run.file);
    return EXIT_FAILURE;
  }
  run.help_file = help_file_source(run.file);
  run.needs_seek = mode->needs_seek;
  run.out = data_output(stdout);

  const bool done = mode->run(run, number);
  (void)std::fclose(run.file);
  if (!finish_data(run.out) || std::fclose(stdout) != 0) {
    file_message(run, "Standardausgabe kann nicht geschrieben werden");
    return EXIT_FAILURE;
  }
  return done ? EXIT_SUCCESS : EXIT_FAILURE;
}

int korvan_dump_main(int argc, char** argv) {
  const std::string usage = usage_text();
  const Companion dump = {
      "korvan-dump", usage.c_str(), "korvan-dump " KORVAN_VERSION_STRING "\n",
      EXIT_FAILURE,  true,          show_help_file};
  return run_companion(dump, argc, argv);
}

}  // namespace
}  // namespace korvan

int main(int argc, char** argv) {
  return korvan::run_with_arguments(argc, argv, korvan::korvan_dump_main);
}
