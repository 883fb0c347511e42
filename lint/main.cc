// korvan-lint: checks help sources under korvan's own reading rules and
// reports every problem by the author's line and column.
//
//   korvan-lint [--errors-status] [--width N] FILE...
//                           check each FILE, standard input for "-", and
//                           report text lines wider than N
//   korvan-lint --convert [-n] [-o OUT] FILE...
//                           write each FILE as the code page 437 source
//                           korvan reads as meant (lint/convert_command.h)
//   korvan-lint --lsp       serve an editor as a language server
//   korvan-lint --help      print the usage
//   korvan-lint --version   print the version
//
// Findings go to standard output, one line each in the form editors read,
// then one line of counts per file that had any; messages about the run
// itself (usage errors, unreadable files) go to standard error. Status 0:
// nothing but notes; 1: errors or warnings; 2: a file could not be read or
// was checked only up to the bound of findings, the output could not be
// written, or the command line was wrong. With --errors-status, status 1
// means errors alone, so that a build can tell them from warnings without
// reading the German texts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "companion/control_escapes.h"
#include "companion/front.h"
#include "korvan/version.h"
#include "lint/checker.h"
#include "lint/convert_command.h"
#include "lint/findings.h"
#ifdef KORVAN_LSP
#include "lsp/messages.h"
#endif
#include "platform/arguments.h"
#include "platform/binary_mode.h"
#include "platform/file_names.h"

namespace korvan {
namespace {

constexpr int kStatusClean = 0;
constexpr int kStatusFindings = 1;
constexpr int kStatusTrouble = 2;

const char kUsage[] =
    "Aufruf: korvan-lint [--errors-status] [--width N] DATEI...\n"
    "        (- fuer die Standardeingabe)\n"
    "        korvan-lint --convert [-n] [-o AUSGABE] DATEI...\n"
    "        korvan-lint --lsp | --help | --version\n"
    "\n"
    "Prueft Hilfstextquellen nach den Leseregeln von korvan und meldet jeden\n"
    "Fund als DATEI:ZEILE:SPALTE: Fehler|Warnung|Hinweis: Text. Zeilen und\n"
    "Spalten sind wie im Editor gezaehlt: die Spalte in Zeichen der Kodierung\n"
    "der Datei (ein Byte in Codepage 437 oder Windows-1252, eine Folge in\n"
    "UTF-8 oder UTF-16), die Byte-Order-Mark nicht mitgezaehlt. Status 0:\n"
    "nichts oder nur Hinweise, 1: Fehler oder Warnungen, 2: eine Datei ist\n"
    "nicht lesbar, ihre Pruefung nach 10000 Funden abgebrochen, die Ausgabe\n"
    "nicht schreibbar oder der Aufruf falsch. Mit --errors-status steht\n"
    "Status 1 nur fuer Fehler: Warnungen allein geben 0. Mit --width N (1 bis\n"
    "65535) meldet es auch jede Textzeile, die breiter als N Zeichen ist;\n"
    "ohne die Option gilt eine Kommentarzeile \"; korvan-lint --width N\" der\n"
    "Quelle fuer die Zeilen dahinter. Mit --convert schreibt es jede DATEI\n"
    "in Codepage 437 mit DOS-Zeilenenden neben sie (NAME-cp437.txt, oder\n"
    "NAME-lf.txt, wo sich nur die Zeilenenden aendern; -o AUSGABE fuer eine\n"
    "DATEI), nennt jedes ersetzte Zeichen und ueberschreibt keine Datei; -n\n"
    "nennt nur, was es schreiben wuerde. Status 0: geschrieben oder nichts\n"
    "zu tun, 1: verweigert, 2: nicht lesbar, nicht schreibbar oder der\n"
    "Aufruf falsch. Mit --lsp dient korvan-lint einem Editor als Language\n"
    "Server auf Standardein- und -ausgabe.\n";

// What the run keeps across the files; `line` is reused for every finding.
struct LintRun {
  // The file's name as this system shows it (platform/file_names.h), and
  // as it is printed (append_file_name).
  std::string file_name;
  std::string file_label;
  // The input is a regular file that a converted copy can stand beside.
  bool in_place = true;
  bool stdin_read = false;
  std::string line;
  std::uint64_t counts[3] = {0, 0, 0};
  // --errors-status: warnings leave the status 0.
  bool errors_status = false;
  bool output_failed = false;
  CheckOptions options;
};

void write_out(LintRun& run, const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    run.output_failed = true;
  }
}

void message(const std::string& text) {
  // Findings printed so far come first.
  (void)std::fflush(stdout);
  (void)std::fputs(("korvan-lint: " + text + "\n").c_str(), stderr);
}

void print_finding(void* context, const SourceFinding& finding) {
  LintRun& run = *static_cast<LintRun*>(context);
  run.line = run.file_label;
  append_finding_behind_name(finding, run.file_name, run.line, run.in_place);
  write_out(run, run.line);
  ++run.counts[static_cast<int>(severity_of(finding.kind))];
}

void print_counts(LintRun& run) {
  const std::uint64_t* counts = run.counts;
  if (counts[0] + counts[1] + counts[2] == 0) return;
  std::string line = run.file_label + ": ";
  append_count(counts[0], "Fehler", "Fehler", line);
  line += ", ";
  append_count(counts[1], "Warnung", "Warnungen", line);
  line += ", ";
  append_count(counts[2], "Hinweis", "Hinweise", line);
  line += '\n';
  write_out(run, line);
}

// True if a converted copy of the file `name` can be written beside it: a
// regular file, and not one that stands for a stream (/dev/stdin, a
// process's descriptors), behind which the real file is not known.
bool can_write_beside(const char* name) {
  if (std::strncmp(name, "/dev/", 5) == 0 ||
      std::strncmp(name, "/proc/", 6) == 0) {
    return false;
  }
  return type_of_file(name) == std::filesystem::file_type::regular;
}

// Checks one file, standard input for "-"; returns its status.
int lint_file(LintRun& run, const char* name) {
  const bool from_stdin = std::strcmp(name, "-") == 0;
  // As shown on this system's console, then with its control bytes
  // escaped.
  run.file_name = shown_name(name);
  run.file_label.clear();
  append_file_name(run.file_name, run.file_label);
  run.in_place = !from_stdin && can_write_beside(name);
  const std::string& label = run.file_label;
  run.counts[0] = run.counts[1] = run.counts[2] = 0;
  std::FILE* file = from_stdin ? stdin : open_file(name, "rb");
  if (file == nullptr) {
    message("Datei " + label + " kann nicht zum Lesen geoeffnet werden");
    return kStatusTrouble;
  }
  // The reader buffers in large blocks of its own. Should this fail, the
  // stream buffers as well, which costs time, not findings. (Standard input
  // named twice is read to its end the first time; no buffer is set then.)
  if (!from_stdin || !run.stdin_read) {
    (void)std::setvbuf(file, nullptr, _IONBF, 0);
  }
  if (from_stdin) run.stdin_read = true;
  const CheckStatus checked = check_source(
      file, {print_finding, &run}, kReadBufferSize, CheckWay(), run.options);
  // The file was only read: its close cannot lose anything.
  if (!from_stdin) (void)std::fclose(file);
  print_counts(run);
  switch (checked) {
    case CheckStatus::kCannotRead:
      message("Datei " + label + " kann nicht zum Lesen geoeffnet werden");
      return kStatusTrouble;
    case CheckStatus::kReadFailed:
      message("Datei " + label + " kann nicht gelesen werden");
      return kStatusTrouble;
    case CheckStatus::kTooManyFindings:
      message("Datei " + label + ": Pruefung nach " +
              std::to_string(kMaxFindings) + " Funden abgebrochen");
      return kStatusTrouble;
    case CheckStatus::kChecked:
      break;
  }
  const std::uint64_t failing =
      run.counts[0] + (run.errors_status ? 0 : run.counts[1]);
  return failing != 0 ? kStatusFindings : kStatusClean;
}

// "--width N" or "--width=N", N from 1 to kMaxWidth; false for any other
// option or value.
bool take_width(ArgumentWalk& words, const char* word, CheckOptions& options) {
  static const char kWidth[] = "--width";
  const std::size_t length = sizeof kWidth - 1;
  if (std::strncmp(word, kWidth, length) != 0) return false;
  const char* value = nullptr;
  if (word[length] == '=') {
    value = word + length + 1;
  } else if (word[length] == '\0' && words.next < words.argc) {
    value = words.argv[words.next++];
  }
  if (value == nullptr) return false;
  options.width = parse_width(value, std::strlen(value));
  return options.width != 0;
}

// --convert's command line: -n, and -o OUT for one file; any other option,
// standard input among the files, is a wrong call.
int convert_command(const Companion& lint, ArgumentWalk& words) {
  ConvertCall call;
  for (const char* word = next_word(words); word != nullptr;
       word = next_word(words)) {
    if (!is_option(words, word)) {
      if (std::strcmp(word, "-") == 0) {
        message(
            "--convert liest keine Standardeingabe; die Quelle als Datei "
            "speichern, dann korvan-lint --convert DATEI.txt");
        return kStatusTrouble;
      }
      call.files.push_back(word);
    } else if (std::strcmp(word, "--convert") == 0) {
      continue;
    } else if (std::strcmp(word, "-n") == 0) {
      call.dry_run = true;
    } else if (std::strcmp(word, "-o") == 0 && call.output == nullptr &&
               words.next < words.argc) {
      call.output = words.argv[words.next++];
    } else {
      return usage_error(lint);
    }
  }
  if (call.files.empty() ||
      (call.output != nullptr && call.files.size() != 1)) {
    return usage_error(lint);
  }
  (void)std::setvbuf(stdout, nullptr, _IOFBF, std::size_t{1} << 16);
  return convert_files(call);
}

// True if --convert stands among the options.
bool asks_conversion(int argc, char** argv) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--convert") == 0) return true;
  }
  return false;
}

// Options stand anywhere before "--"; there any other word beginning with
// '-' than "-" alone (standard input), --errors-status and --width is a
// mistake rather than a file name.
int lint_files(const Companion& lint, ArgumentWalk& words) {
  // --lsp, the one word: a language server on standard input and output.
  if (words.argc == 2 && std::strcmp(words.argv[1], "--lsp") == 0) {
#ifdef KORVAN_LSP
    set_binary_mode(stdin);
    set_binary_mode(stdout);
    return run_language_server(stdin, stdout, stderr);
#else
    message("--lsp ist in diesem Build nicht enthalten");
    return kStatusTrouble;
#endif
  }
  if (asks_conversion(words.argc, words.argv)) {
    return convert_command(lint, words);
  }
  LintRun run;
  std::vector<const char*> files;
  for (const char* word = next_word(words); word != nullptr;
       word = next_word(words)) {
    if (!is_option(words, word)) {
      files.push_back(word);
    } else if (std::strcmp(word, "--errors-status") == 0) {
      run.errors_status = true;
    } else if (!take_width(words, word, run.options)) {
      return usage_error(lint);
    }
  }
  if (files.empty()) return usage_error(lint);
  (void)std::setvbuf(stdout, nullptr, _IOFBF, std::size_t{1} << 16);

  int status = kStatusClean;
  for (const char* name : files) {
    const int file_status = lint_file(run, name);
    if (file_status > status) status = file_status;
  }
  if (std::fflush(stdout) != 0) run.output_failed = true;
  if (run.output_failed) {
    message("Standardausgabe kann nicht geschrieben werden");
    return kStatusTrouble;
  }
  return status;
}

int korvan_lint_main(int argc, char** argv) {
  const Companion lint = {
      "korvan-lint",  kUsage, "korvan-lint " KORVAN_VERSION_STRING "\n",
      kStatusTrouble, false,  lint_files};
  return run_companion(lint, argc, argv);
}

}  // namespace
}  // namespace korvan

int main(int argc, char** argv) {
  return korvan::run_with_arguments(argc, argv, korvan::korvan_lint_main);
}
