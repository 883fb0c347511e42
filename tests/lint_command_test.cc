// korvan-lint's command line end to end: several files in one run, files
// that cannot be read among readable ones, the options, the status, and
// sources that are pipes or fail part way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "formats/code_page_437.h"
#include "formats/text_encoding.h"
#include "tests/lint_texts.h"
#include "tests/test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace korvan::test {
namespace {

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

const char kAgain[] =
    ":3:1: Warnung: Hilfstextnummer 1 schon in Zeile 1 vergeben; der Text ab "
    "dort geht fuer Nummer 1 verloren\n";

// The last words of each finding that gives a conversion: the commands.
std::vector<std::string> conversion_commands(const std::string& out) {
  const std::string lead = "umwandeln: ";
  std::vector<std::string> commands;
  for (std::size_t at = out.find(lead); at != std::string::npos;
       at = out.find(lead, at + 1)) {
    const std::size_t end = out.find('\n', at);
    commands.push_back(out.substr(at + lead.size(), end - at - lead.size()));
  }
  return commands;
}

TEST(LintCommand, ChecksEveryFileInTurn) {
  TempDir dir;
  write_file(dir / "clean.txt", ".1\nText\n");
  write_file(dir / "again.txt", ".1\nA\n.1\nB\n");
  write_file(dir / "bad.txt", ".1\n.x\n");
  const ProcessResult run =
      run_korvan_lint(dir.path(), {"again.txt", "clean.txt", "bad.txt"});
  EXPECT_EQ(run.out, console(std::string("again.txt") + kAgain +
                             "again.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n"
                             "bad.txt:2:1: Fehler: fehlerhafte "
                             "Hilfstextnummer in \".x\": keine Ziffern, "
                             "erlaubt sind 1 bis 256\n"
                             "bad.txt: 1 Fehler, 0 Warnungen, 0 Hinweise\n"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
  const ProcessResult clean =
      run_korvan_lint(dir.path(), {"clean.txt", "clean.txt"});
  EXPECT_EQ(clean.out, "");
  EXPECT_EQ(clean.status, 0);
}

// The advice is meant to be pasted into a shell: a name that holds shell
// syntax must come out quoted, never as syntax, and a name beginning with
// '-' must not read as an option.
TEST(LintCommand, ConversionCommandQuotesTheFileName) {
  // For a name that cmd and PowerShell cannot both take in double quotes.
  const char* const rename = "DATEI.txt";
  struct Row {
    const char* name;
    const char* posix;    // as a POSIX sh takes it
    const char* windows;  // as cmd and PowerShell take it
  };
  const std::vector<Row> rows = {
      {"plain.txt", "plain.txt", "plain.txt"},
      {"a b.txt", "'a b.txt'", "\"a b.txt\""},
      {"a b$(x).txt", "'a b$(x).txt'", rename},
      {"it's.txt", "'it'\\''s.txt'", "\"it's.txt\""},
      {"-u.txt", "./-u.txt", ".\\-u.txt"},
      {"100%.txt", "'100%.txt'", rename},
      {"x!.txt", "'x!.txt'", rename},
      {"a&b.txt", "'a&b.txt'", "\"a&b.txt\""},
  };
  TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(dir / row.name, ".1\nGr\xC3\xBC\xC3\x9F\n");
    const ProcessResult run = run_korvan_lint(dir.path(), {"--", row.name});
#ifdef _WIN32
    const char* const shown = row.windows;
#else
    const char* const shown = row.posix;
#endif
    EXPECT_NE(
        run.out.find(std::string(kUtf8Conversion) + shown + console("\n")),
        std::string::npos)
        << run.out;
    if (shown == rename) {
      EXPECT_NE(run.out.find("die Datei umbenennen"), std::string::npos)
          << run.out;
    }
    EXPECT_EQ(run.status, 1);
  }
}

// --convert writes beside the source, or says why not: it never writes
// over a file, and writes nothing where nothing needs a change.
TEST(LintCommand, ConvertWritesBesideTheSourceOrRefuses) {
  const std::string utf8 =
      ".1 Gr\xC3\xBC\xC3\x9F"
      "e\nPreis 5 \xE2\x82\xAC\n";
  const std::string converted =
      ".1 Gr\x81\xE1"
      "e\nPreis 5 EUR\n";
  const std::string named =
      "u.txt:2:9: Warnung: Zeichen U+20AC hat kein Byte in Codepage 437, die "
      "Umwandlung ersetzt es durch \"EUR\"; nur hier\n";
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
    const char* written;  // the file that holds `converted` after the run
  };
  const std::vector<Row> rows = {
      {"beside the source",
       {"--convert", "u.txt"},
       named + "u.txt: umgewandelt in u-cp437.txt\n",
       "",
       0,
       "u-cp437.txt"},
      {"options after the file",
       {"u.txt", "--convert", "-o", "neu.txt"},
       named + "u.txt: umgewandelt in neu.txt\n",
       "",
       0,
       "neu.txt"},
      {"-n writes nothing",
       {"--convert", "-n", "u.txt"},
       named + "u.txt: wuerde umgewandelt in u-cp437.txt (-n: nichts "
               "geschrieben)\n",
       "",
       0,
       nullptr},
      {"code page 437 needs nothing",
       {"--convert", "cp437.txt"},
       "cp437.txt: braucht keine Umwandlung, korvan liest die Datei so, wie "
       "sie ist\n",
       "",
       0,
       nullptr},
      {"an existing output is left as it is",
       {"--convert", "u.txt", "-o", "da.txt"},
       "",
       "korvan-lint: Datei da.txt gibt es schon; nichts umgewandelt, sie "
       "bleibt, wie sie ist\n",
       1,
       nullptr},
      {"the source as its own output",
       {"--convert", "-o", "u.txt", "u.txt"},
       "",
       "korvan-lint: Datei u.txt ist die Quelle selbst; nichts umgewandelt\n",
       1,
       nullptr},
      {"a missing source among others",
       {"--convert", "fehlt.txt", "u.txt"},
       named + "u.txt: umgewandelt in u-cp437.txt\n",
       "korvan-lint: Datei fehlt.txt kann nicht zum Lesen geoeffnet werden\n",
       2,
       "u-cp437.txt"},
      {"a folder",
       {"--convert", "ordner.txt"},
       "",
       "korvan-lint: Datei ordner.txt ist keine gewoehnliche Datei; nichts "
       "umgewandelt\n",
       2,
       nullptr},
      {"standard input",
       {"--convert", "-"},
       "",
       "korvan-lint: --convert liest keine Standardeingabe; die Quelle als "
       "Datei speichern, dann korvan-lint --convert DATEI.txt\n",
       2,
       nullptr},
      {"-o for two files",
       {"--convert", "-o", "x.txt", "u.txt", "cp437.txt"},
       "",
       kUsage,
       2,
       nullptr},
      {"--width beside it",
       {"--convert", "--width", "40", "u.txt"},
       "",
       kUsage,
       2,
       nullptr},
      {"--errors-status beside it",
       {"--errors-status", "--convert", "u.txt"},
       "",
       kUsage,
       2,
       nullptr},
      {"no file", {"--convert", "-n"}, "", kUsage, 2, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    write_file(dir / "u.txt", utf8);
    write_file(dir / "cp437.txt", converted);
    write_file(dir / "da.txt", "alt");
    fs::create_directory(dir / "ordner.txt");
    const ProcessResult run = run_korvan_lint(dir.path(), row.args);
    EXPECT_EQ(run.out, console(row.out));
    EXPECT_EQ(run.err, console(row.err));
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(read_file(dir / "u.txt"), utf8);
    EXPECT_EQ(read_file(dir / "da.txt"), "alt");
    EXPECT_EQ(read_file(dir / "cp437.txt"), converted);
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      (void)entry;
      ++files;
    }
    if (row.written != nullptr) {
      EXPECT_EQ(read_file(dir / row.written), converted);
      EXPECT_EQ(files, 5u);
    } else {
      EXPECT_EQ(files, 4u);
    }
  }
}

// A replacement longer than its character can push a line to 255 bytes,
// where korvan cuts it: the conversion warns at the character that reaches
// the 255th byte, and not at one byte less.
TEST(LintCommand, ConvertWarnsWhereReplacementsMakeALineTooLong) {
  struct Row {
    std::size_t before;  // ASCII characters in front of the euro sign
    bool warned;
  };
  for (const Row& row :
       std::vector<Row>{{252, true}, {251, false}, {254, false}}) {
    SCOPED_TRACE(row.before);
    TempDir dir;
    write_file(dir / "u.txt",
               ".1\n" + std::string(row.before, 'a') + "\xE2\x82\xAC\n");
    const ProcessResult run =
        run_korvan_lint(dir.path(), {"--convert", "u.txt"});
    const std::string warning =
        "u.txt:2:" + std::to_string(row.before + 1) +
        ": Warnung: die Ersetzungen machen die Zeile " +
        std::to_string(row.before + 3) +
        " Bytes lang, ab hier; korvan teilt sie nach 255 Bytes\n";
    EXPECT_EQ(run.out.find(console(warning)) != std::string::npos, row.warned)
        << run.out;
    EXPECT_EQ(run.status, 0);
  }
}

TEST(LintCommand, UnreadableFilesAmongReadableOnes) {
  TempDir dir;
  write_file(dir / "again.txt", ".1\nA\n.1\nB\n");
  write_file(dir / "clean.txt", ".1\nText\n");
  fs::create_directory(dir / "folder.txt");
  const ProcessResult run = run_korvan_lint(
      dir.path(), {"missing.txt", "again.txt", "folder.txt", "clean.txt"});
  EXPECT_EQ(run.out, console(std::string("again.txt") + kAgain +
                             "again.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n"));
  EXPECT_EQ(run.err,
            console("korvan-lint: Datei missing.txt kann nicht zum Lesen "
                    "geoeffnet werden\n"
                    "korvan-lint: Datei folder.txt kann nicht zum Lesen "
                    "geoeffnet werden\n"));
  EXPECT_EQ(run.status, 2);
}

TEST(LintCommand, OptionsAndWrongCommandLines) {
  TempDir dir;
  write_file(dir / "-x.txt", ".1\nA\n.1\nB\n");
  struct Row {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  };
  const std::vector<Row> rows = {
      {{"--help"}, kUsage, "", 0},
      {{"--version"}, "korvan-lint 1.0.0\n", "", 0},
      {{}, "", kUsage, 2},
      {{"--"}, "", kUsage, 2},
      {{"-x.txt"}, "", kUsage, 2},
      {{"--help", "-x.txt"}, "", kUsage, 2},
      // The whole command line is read before the first file is checked.
      {{"./-x.txt", "-y"}, "", kUsage, 2},
      {{"--errors-status", "--errors", "./-x.txt"}, "", kUsage, 2},
      // --lsp is the one word of its command line.
      {{"--lsp", "-x.txt"}, "", kUsage, 2},
      {{"--errors-status", "--lsp"}, "", kUsage, 2},
      // "--" is passed over once; a second one is a file.
      {{"--", "-x.txt", "--"},
       std::string("-x.txt") + kAgain +
           "-x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       "korvan-lint: Datei -- kann nicht zum Lesen geoeffnet werden\n",
       2},
      {{"--", "-x.txt"},
       std::string("-x.txt") + kAgain +
           "-x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       "",
       1},
  };
  for (const Row& row : rows) {
    std::string trace;
    for (const std::string& arg : row.args) trace += arg + " ";
    SCOPED_TRACE(trace);
    const ProcessResult run = run_korvan_lint(dir.path(), row.args);
    EXPECT_EQ(run.out, console(row.out));
    EXPECT_EQ(run.err, console(row.err));
    EXPECT_EQ(run.status, row.status);
  }
}

// --errors-status changes the status alone: 1 only where a file has an
// error, so that warnings by themselves give 0; a file that cannot be read
// still gives 2. The findings and messages stay the same.
TEST(LintCommand, ErrorsStatusTellsErrorsFromWarnings) {
  TempDir dir;
  write_file(dir / "clean.txt", ".1\nText\n");
  write_file(dir / "again.txt", ".1\nA\n.1\nB\n");
  write_file(dir / "bad.txt", ".1\n.x\n");
  write_file(dir / "both.txt", ".1\nA\n.1\nB\n.x\n");
  struct Row {
    std::vector<std::string> files;
    int status;
    int errors_status;
  };
  const std::vector<Row> rows = {
      {{"clean.txt"}, 0, 0},
      {{"again.txt"}, 1, 0},
      {{"again.txt", "clean.txt", "again.txt"}, 1, 0},
      {{"bad.txt"}, 1, 1},
      {{"both.txt"}, 1, 1},
      {{"again.txt", "bad.txt"}, 1, 1},
      {{"bad.txt", "again.txt"}, 1, 1},
      {{"again.txt", "missing.txt"}, 2, 2},
  };
  for (const Row& row : rows) {
    std::string trace;
    for (const std::string& file : row.files) trace += file + " ";
    SCOPED_TRACE(trace);
    const ProcessResult plain = run_korvan_lint(dir.path(), row.files);
    EXPECT_EQ(plain.status, row.status);
    // The option before the files, after them and between them.
    std::vector<std::vector<std::string>> placed(3, row.files);
    placed[0].insert(placed[0].begin(), "--errors-status");
    placed[1].push_back("--errors-status");
    placed[2].insert(placed[2].end() - 1, "--errors-status");
    for (const std::vector<std::string>& args : placed) {
      const ProcessResult run = run_korvan_lint(dir.path(), args);
      EXPECT_EQ(run.status, row.errors_status);
      EXPECT_EQ(run.out, plain.out);
      EXPECT_EQ(run.err, plain.err);
    }
  }
  // After "--" it names a file.
  const ProcessResult named =
      run_korvan_lint(dir.path(), {"again.txt", "--", "--errors-status"});
  EXPECT_EQ(named.status, 2);
  EXPECT_EQ(named.err, console("korvan-lint: Datei --errors-status kann "
                               "nicht zum Lesen geoeffnet werden\n"));
}

#ifndef _WIN32
// Control bytes in a file name are printed as \xNN, so that a line feed
// cannot split a finding into one that an editor reads as another file's,
// nor an escape reach the terminal; in the findings, the counts, the
// messages and the conversion command alike. Other bytes stay as they are.
TEST(LintCommand, ControlBytesInFileNamesAreEscaped) {
  struct Row {
    std::string name;
    std::string label;
  };
  const std::vector<Row> rows = {
      {"a\nb.txt", "a\\x0Ab.txt"},
      {"\x1B[31mred.txt", "\\x1B[31mred.txt"},
      {"tab\there\x7F.txt", "tab\\x09here\\x7F.txt"},
      {"gr\xC3\xBCn\\x.txt", "gr\xC3\xBCn\\x.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir dir;
    write_file(dir / row.name, ".1\nA\n.1\nB\n");
    write_file(dir / ("u" + row.name), ".1\n\xC3\xA4\n");
    const ProcessResult run = run_korvan_lint(
        dir.path(), {row.name, "u" + row.name, "missing" + row.name});
    EXPECT_EQ(run.out, row.label + kAgain + row.label +
                           ": 0 Fehler, 1 Warnung, 0 Hinweise\n"
                           "u" +
                           row.label + ":2:1: " + kUtf8Warning +
                           kUtf8Conversion + "'u" + row.label +
                           "'\n"
                           "u" +
                           row.label + ": 0 Fehler, 1 Warnung, 0 Hinweise\n");
    EXPECT_EQ(run.err, "korvan-lint: Datei missing" + row.label +
                           " kann nicht zum Lesen geoeffnet werden\n");
    EXPECT_EQ(run.status, 2);
  }
}

TEST(LintCommand, OutputThatCannotBeWritten) {
  if (!fs::exists("/dev/full") || std::getenv("KORVAN_TEST_EMULATOR")) {
    GTEST_SKIP() << "needs /dev/full and a native build";
  }
  TempDir dir;
  write_file(dir / "again.txt", ".1\nA\n.1\nB\n");
  const std::string command = std::string("cd '") + dir.path().string() +
                              "' && '" KORVAN_LINT_BINARY
                              "' again.txt >/dev/full 2>err";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(read_file(dir / "err"),
            "korvan-lint: Standardausgabe kann nicht geschrieben werden\n");
}

// Runs korvan-lint on a FIFO that a thread fills with `source`.
ProcessResult lint_through_fifo(const std::string& source) {
  TempDir dir;
  const fs::path fifo = dir / "x.txt";
  if (mkfifo(fifo.c_str(), 0600) != 0) return {};
  std::thread feeder([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);  // waits for the reader
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < source.size()) {
      const ssize_t put = write(fd, source.data() + done, source.size() - done);
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    close(fd);
  });
  ProcessResult run = run_korvan_lint(dir.path(), {"x.txt"});
  feeder.join();
  return run;
}

TEST(LintCommand, SourceThatIsAPipeSaysWhatItCan) {
  // Behind the 0x1A within the reader's first block: nothing to count.
  const ProcessResult small = lint_through_fifo(
      ".1\nA\n\x1A"
      "B\n");
  EXPECT_EQ(small.out,
            "x.txt:3:1: Hinweis: 0x1A beendet hier die Eingabe; was dahinter "
            "steht, liest korvan nicht (aus dieser Quelle nicht zu zaehlen)\n"
            "x.txt: 0 Fehler, 0 Warnungen, 1 Hinweis\n");
  EXPECT_EQ(small.status, 0);

  // The same in UTF-16 (LE with its mark), the 0x1A the first byte of
  // U+011A: the note at the editor's column, and of the file no more than
  // the units up to the 0x1A, so that U+011A is not among the characters
  // that code page 437 lacks, nor help text 2 behind it among those korvan
  // does not see.
  std::string utf16 = "\xFF\xFE";
  for (const char16_t unit : std::u16string(u".1\r\nabc\u011Ax\r\n.2\r\n")) {
    utf16 += static_cast<char>(unit & 0xFF);
    utf16 += static_cast<char>(unit >> 8);
  }
  const ProcessResult small_utf16 = lint_through_fifo(utf16);
  EXPECT_EQ(small_utf16.out,
            "x.txt:2:4: Hinweis: 0x1A beendet hier die Eingabe; was dahinter "
            "steht, liest korvan nicht (aus dieser Quelle nicht zu zaehlen)\n"
            "x.txt:1:1: Warnung: Datei ist UTF-16 LE mit Byte-Order-Mark (FF "
            "FE); korvan liest jedes Zeichen als zwei Bytes und findet darin "
            "keine Markierungszeile mit Nummer; korvan sieht Hilfstext 1 "
            "nicht; die Quelle als Datei DATEI.txt speichern, dann "
            "umwandeln: korvan-lint --convert DATEI.txt\n"
            "x.txt: 0 Fehler, 1 Warnung, 1 Hinweis\n");
  EXPECT_EQ(small_utf16.status, 1);

  // Places behind CRs dropped inside a line come from the reader, so they
  // are exact from a pipe too.
  const ProcessResult crs =
      lint_through_fifo(std::string(".1\na\r\rb\0cd\n", 11));
  EXPECT_EQ(crs.out,
            "x.txt:2:5: Warnung: NUL in einer Textzeile; korvan verwirft die 2 "
            "Bytes dahinter\n"
            "x.txt:2:2: Warnung: CR ohne folgendes LF beendet keine Zeile, "
            "korvan ueberliest es (einmal je Zeile gemeldet)\n"
            "x.txt: 0 Fehler, 2 Warnungen, 0 Hinweise\n");
  EXPECT_EQ(crs.status, 1);

  // Behind the first block of 256 KiB, what the pipe still holds is counted.
  std::string large = ".1\nA\n\x1A";
  while (large.size() < 600000) large += "Zeile hinter dem Ende\n";
  large += "ohne Zeilenende";
  const std::size_t block = std::size_t{1} << 18;
  std::uint64_t lines = 1;  // the last one has no line feed
  for (std::size_t i = block; i < large.size(); ++i) lines += large[i] == '\n';
  const ProcessResult run = lint_through_fifo(large);
  EXPECT_EQ(run.out,
            "x.txt:3:1: Warnung: 0x1A beendet hier die Eingabe; "
            "mindestens " +
                std::to_string(lines) + " Zeilen (" +
                std::to_string(large.size() - block) +
                " Bytes) dahinter liest korvan nicht\n"
                "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n");
  EXPECT_EQ(run.status, 1);

  // The 0x1A at a line start, the first block ending inside a line: what
  // follows counts from the middle of that line, whose rest is no marker
  // line; the help texts named are those of whole lines behind it.
  std::string cut = ".1\nA\n\x1A.2\n";
  while (cut.size() < block - 30) cut += "Zeile hinter dem Ende\n";
  cut += std::string(block - cut.size(), 'y');
  cut += ".9 mitten in der Zeile\n.4 Text\nmehr";
  const ProcessResult in_line = lint_through_fifo(cut);
  EXPECT_EQ(in_line.out,
            "x.txt:3:1: Warnung: 0x1A beendet hier die Eingabe; "
            "mindestens 3 Zeilen (" +
                std::to_string(cut.size() - block) +
                " Bytes) dahinter liest korvan nicht, darunter Hilfstext 4\n"
                "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n");
  EXPECT_EQ(in_line.status, 1);
}

// The encodings and line ends that editors save help sources in.
enum class Saved {
  kCodePage437,
  kUtf8,
  kWindows1252,
  kUtf16LittleEndian,
  kUtf16BigEndian,
};

// `text` (UTF-8, lines ended by a line feed) as an editor saves it: in
// `saved`, with the encoding's byte-order mark if `mark`, each line feed
// replaced by `line_end`.
std::string saved_as(const std::string& text, Saved saved, bool mark,
                     const std::string& line_end) {
  std::string out;
  auto put_unit = [&](char32_t unit) {
    const auto low = static_cast<char>(unit & 0xFF);
    const auto high = static_cast<char>(unit >> 8);
    if (saved == Saved::kUtf16LittleEndian) {
      out += low;
      out += high;
    } else {
      out += high;
      out += low;
    }
  };
  auto put = [&](char32_t code_point) {
    switch (saved) {
      case Saved::kCodePage437:
        out += static_cast<char>(code_page_437_byte(code_point));
        break;
      case Saved::kUtf8: {
        char sequence[kMaxUtf8Sequence];
        out.append(sequence, encode_utf8(code_point, sequence));
        break;
      }
      case Saved::kWindows1252:
        out += static_cast<char>(windows_1252_byte(code_point));
        break;
      case Saved::kUtf16LittleEndian:
      case Saved::kUtf16BigEndian:
        put_unit(code_point);
        break;
    }
  };
  // A mark in front of Windows-1252 is UTF-8's, left by an editor that
  // saved the file in both at different times.
  if (mark && saved == Saved::kWindows1252) {
    out += "\xEF\xBB\xBF";
  } else if (mark) {
    put(0xFEFF);
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length =
        bytes[i] < 0x80 ? 1 : utf8_sequence_length(bytes + i, text.size() - i);
    const char32_t code_point =
        bytes[i] < 0x80 ? bytes[i] : decode_utf8(bytes + i, length);
    if (code_point == '\n') {
      for (const char byte : line_end) put(static_cast<unsigned char>(byte));
    } else {
      put(code_point);
    }
    i += length;
  }
  return out;
}

// Sources as editors save them, each run through korvan-lint and then
// through the advice it gives, as it stands, by a shell in the folder where
// korvan-lint ran, with the build's programs on the path: the file is named
// for what it is, the command writes a new .txt beside the name given and
// leaves the source as it was, korvan compiles the new file into the
// author's texts (with the replacements of characters that code page 437
// lacks), and korvan-lint finds nothing of its encoding or line ends.
TEST(LintCommand, AdviceRunAsItStandsGivesTheAuthorsTexts) {
  const std::string text =
      ".1 Gr\xC3\xBC\xC3\x9F"
      "e\n"
      "Men\xC3\xBC \xC3\xB6"
      "ffnen mit F1\n"
      "\n"
      ".2 Stra\xC3\x9F"
      "e\n"
      "\xC3\x84rger mit \xC3\x96l und \xC3\x9C"
      "bel\n"
      ".3 Ende\n"
      "Tsch\xC3\xBC\xC3\x9F\n";
  const std::string authors =
      compile_with_korvan(saved_as(text, Saved::kCodePage437, false, "\n"));
  // A root sign, whose UTF-16 units hold the byte 0x1A (1A 22 in LE), in a
  // file whose lines end in CR alone.
  const std::string root =
      ".1 Wurzel \xE2\x88\x9A"
      "2\nText eins\n.2 Zwei\nText zwei\n";
  // Typographic signs that code page 437 lacks, in one table for every
  // system and locale.
  const std::string signs =
      ".1 Preis\nPreis 5 \xE2\x82\xAC \xE2\x80\x93 \xE2\x80\x9E"
      "gut\xE2\x80\x9C \xE2\x80\xA6\n.2 \xC5\x81"
      "odz\nText\n";
  const std::string signs_meant =
      ".1 Preis\nPreis 5 EUR - \"gut\" ...\n.2 Lodz\nText\n";
  // UTF-8 up to its 0x1A, and bytes behind it that are not UTF-8, which
  // korvan never reads: copied as they stand.
  const std::string behind_end_byte =
      ".1 Gr\xC3\xBC\xC3\x9F"
      "e\r\nText\r\n\x1A\xFF\xFE alter Rest\r\n";
  const std::string behind_end_byte_meant =
      ".1 Gr\x81\xE1"
      "e\r\nText\r\n\x1A\xFF\xFE alter Rest\r\n";
  struct Row {
    const char* name;
    std::string given;  // the name korvan-lint is given
    std::string link;   // if not empty, `given` is a link to this file
    Saved saved;
    bool mark;
    const char* line_end;
    const char* named;   // what the finding names the file as
    std::string target;  // the file the command writes
    // If not empty: the source's text in place of `text`, and the code page
    // 437 source it means.
    std::string own_text = {};
    std::string meant = {};
    // If not empty: the source's bytes as they stand.
    std::string raw = {};
    // The locale the advice runs in.
    const char* locale = "C.UTF-8";
  };
  const std::vector<Row> rows = {
      {"UTF-8", "menue.txt", "", Saved::kUtf8, false, "\n", "Datei ist UTF-8",
       "menue-cp437.txt"},
      {"UTF-8 with its mark, CR LF", "menue.txt", "", Saved::kUtf8, true,
       "\r\n", "Datei ist UTF-8", "menue-cp437.txt"},
      {"Windows-1252, CR LF", "menue.txt", "", Saved::kWindows1252, false,
       "\r\n", "Datei sieht nach Windows-1252", "menue-cp437.txt"},
      {"Windows-1252 behind a UTF-8 byte-order mark", "menue.txt", "",
       Saved::kWindows1252, true, "\r\n", "Datei sieht nach Windows-1252",
       "menue-cp437.txt"},
      {"CR alone", "menue.txt", "", Saved::kCodePage437, false, "\r",
       "Zeilen mit CR allein", "menue-lf.txt"},
      {"CR alone in UTF-8", "menue.txt", "", Saved::kUtf8, false, "\r",
       "Zeilen mit CR allein", "menue-cp437.txt"},
      {"UTF-16 LE with its mark, CR LF (Notepad's Unicode)", "menue.txt", "",
       Saved::kUtf16LittleEndian, true, "\r\n",
       "Datei ist UTF-16 LE mit Byte-Order-Mark", "menue-cp437.txt"},
      {"UTF-16 BE with its mark, CR LF", "menue.txt", "",
       Saved::kUtf16BigEndian, true, "\r\n",
       "Datei ist UTF-16 BE mit Byte-Order-Mark", "menue-cp437.txt"},
      {"UTF-16 LE without a mark", "menue.txt", "", Saved::kUtf16LittleEndian,
       false, "\n", "Datei ist UTF-16 LE ohne Byte-Order-Mark",
       "menue-cp437.txt"},
      {"UTF-16 BE without a mark, CR LF", "menue.txt", "",
       Saved::kUtf16BigEndian, false, "\r\n",
       "Datei ist UTF-16 BE ohne Byte-Order-Mark", "menue-cp437.txt"},
      {"UTF-16 LE with its mark, CR alone", "menue.txt", "",
       Saved::kUtf16LittleEndian, true, "\r",
       "Datei ist UTF-16 LE mit Byte-Order-Mark", "menue-cp437.txt"},
      {"UTF-16 LE, CR alone, a 0x1A byte inside a character", "hilfe.txt", "",
       Saved::kUtf16LittleEndian, true, "\r",
       "Datei ist UTF-16 LE mit Byte-Order-Mark", "hilfe-cp437.txt", root,
       saved_as(root, Saved::kCodePage437, false, "\r\n")},
      {"UTF-16 BE without a mark, CR alone, a 0x1A inside a character",
       "hilfe.txt", "", Saved::kUtf16BigEndian, false, "\r",
       "Datei ist UTF-16 BE ohne Byte-Order-Mark", "hilfe-cp437.txt",
       ".1 Sch\xE1\xA8\x9A"
       "fe\nText eins\n.2 Zwei\nText zwei\n",
       ".1 Sch?fe\r\nText eins\r\n.2 Zwei\r\nText zwei\r\n"},
      {"Windows-1252 with signs that code page 437 lacks", "hilfe.txt", "",
       Saved::kWindows1252, false, "\r\n", "Datei sieht nach Windows-1252",
       "hilfe-cp437.txt",
       ".1 Stra\xC3\x9F"
       "e\nPreis 5 \xE2\x82\xAC \xE2\x80\x93 \xE2\x80\x9E"
       "gut\xE2\x80\x9C \xE2\x80\xA6\n",
       ".1 Stra\xE1"
       "e\r\nPreis 5 EUR - \"gut\" ...\r\n"},
      {"UTF-16 with signs that code page 437 lacks", "hilfe.txt", "",
       Saved::kUtf16LittleEndian, true, "\n",
       "Datei ist UTF-16 LE mit Byte-Order-Mark", "hilfe-cp437.txt", signs,
       signs_meant},
      {"UTF-8 with bytes behind its 0x1A that are not UTF-8", "hilfe.txt", "",
       Saved::kUtf8, false, "\r\n", "Datei ist UTF-8", "hilfe-cp437.txt", "",
       behind_end_byte_meant, behind_end_byte},
      {"the same replacements in the C locale", "hilfe.txt", "", Saved::kUtf8,
       false, "\n", "Datei ist UTF-8", "hilfe-cp437.txt", signs, signs_meant,
       "", "C"},
      {"a name with a blank, a quote and a shell character",
       "mein \xC3\xBC's $HOME.txt", "", Saved::kUtf8, false, "\n",
       "Datei ist UTF-8", "mein \xC3\xBC's $HOME-cp437.txt"},
      {"a link in another folder: the link's name, not its target's",
       "links/menue.txt", "../quellen/echt.txt", Saved::kUtf8, false, "\n",
       "Datei ist UTF-8", "links/menue-cp437.txt"},
  };
  // Under an emulator (qemu-user) the shell cannot start the build's
  // programs itself: the path holds one that starts it through the
  // emulator.
  TempDir wrapped;
  std::string programs = programs_folder().string();
  if (const char* emulator = std::getenv("KORVAN_TEST_EMULATOR")) {
    write_file(wrapped / "korvan-lint", std::string("#!/bin/sh\nexec ") +
                                            emulator + " '" +
                                            KORVAN_LINT_BINARY + "' \"$@\"\n");
    fs::permissions(wrapped / "korvan-lint", fs::perms::owner_all);
    programs = wrapped.path().string();
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string source =
        !row.raw.empty() ? row.raw
                         : saved_as(row.own_text.empty() ? text : row.own_text,
                                    row.saved, row.mark, row.line_end);
    fs::path file = dir / row.given;
    if (!row.link.empty()) {
      fs::create_directories(file.parent_path());
      file = file.parent_path() / row.link;
      fs::create_directories(file.parent_path());
      fs::create_symlink(row.link, dir / row.given);
    }
    write_file(file, source);
    const ProcessResult lint = run_korvan_lint(dir.path(), {row.given});
    EXPECT_EQ(lint.status, 1);
    EXPECT_NE(lint.out.find(row.named), std::string::npos) << lint.out;
    // One command for the whole file, in every finding that gives one.
    const std::vector<std::string> commands = conversion_commands(lint.out);
    ASSERT_FALSE(commands.empty()) << lint.out;
    const std::string& command = commands[0];
    for (const std::string& other : commands) EXPECT_EQ(other, command);
    const int status = std::system(
        ("cd '" + dir.path().string() + "' && PATH='" + programs +
         "':\"$PATH\" LC_ALL=" + row.locale + " " + command + " >/dev/null")
            .c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << command;
    EXPECT_EQ(read_file(file), source);
    ASSERT_TRUE(fs::exists(dir / row.target)) << command;
    if (!row.meant.empty()) {
      EXPECT_EQ(read_file(dir / row.target), row.meant) << command;
    }
    const std::string stem = row.target.substr(0, row.target.size() - 4);
    const ProcessResult compile = run_korvan(dir.path(), {stem});
    EXPECT_EQ(compile.status, 0) << compile.out;
    EXPECT_EQ(read_file(dir / (stem + ".hlp")),
              row.meant.empty() ? authors : compile_with_korvan(row.meant))
        << command;
    // Nothing of the encoding or the line ends is left to convert.
    const ProcessResult again = run_korvan_lint(dir.path(), {row.target});
    EXPECT_EQ(again.out.find("umwandeln"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("Byte-Order-Mark"), std::string::npos)
        << again.out;
    if (row.raw.empty()) {
      EXPECT_EQ(again.out, "");
      EXPECT_EQ(again.status, 0);
    }
  }
}

// "-" is standard input. Beside standard input, a stream's name or a pipe
// no converted file can be written: the conversion names DATEI instead.
TEST(LintCommand, StandardInputAndStreamsGetNoFileBesideThem) {
  TempDir dir;
  write_file(dir / "u.txt",
             ".1\nGr\xC3\xBC\xC3\x9F"
             "e\n");
  const std::string finding = std::string(":2:3: ") + kUtf8Warning;
  const std::string no_file =
      "die Quelle als Datei DATEI.txt speichern, dann umwandeln: korvan-lint "
      "--convert DATEI.txt\n";
  const std::string counts = ": 0 Fehler, 1 Warnung, 0 Hinweise\n";
  struct Row {
    const char* arguments;
    std::string out;
  };
  const std::vector<Row> rows = {
      {"- < u.txt", "-" + finding + no_file + "-" + counts},
      {"/dev/stdin < u.txt",
       "/dev/stdin" + finding + no_file + "/dev/stdin" + counts},
      {"u.txt - < u.txt",
       "u.txt" + finding + "umwandeln: korvan-lint --convert u.txt\n" +
           "u.txt" + counts + "-" + finding + no_file + "-" + counts},
      {"-- - < u.txt", "-" + finding + no_file + "-" + counts},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    const std::string command = "cd '" + dir.path().string() + "' && " +
                                shell_command(KORVAN_LINT_BINARY) + " " +
                                row.arguments + " >out 2>err";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_file(dir / "out"), row.out);
    EXPECT_EQ(read_file(dir / "err"), "");
  }
  const ProcessResult piped = lint_through_fifo(".1\n\xC3\xA4\n");
  EXPECT_EQ(piped.out,
            "x.txt:2:1" + finding.substr(4) + no_file + "x.txt" + counts);
}

// Standard input that was read into before korvan-lint starts: it is read
// from where it stands, held to the size from there, and what it finds
// behind a 0x1A is counted from where the input began for it, just as for
// the same bytes from the start of a file.
TEST(LintCommand, StandardInputReadIntoBeforeCountsFromWhereItStands) {
  struct Row {
    const char* name;
    std::string rest;
    const char* shows;  // a part of the findings expected
  };
  std::string beyond_a_block = ".1\n";
  while (beyond_a_block.size() < 300000) beyond_a_block += "Zeile\n";
  beyond_a_block += "Ende\r\r\n";
  const Row rows[] = {
      {"a 0x1A with markers behind it", ".1\nText\n\x1A.2\nmehr\n.3\n",
       "Hilfstexte 2, 3"},
      {"more than a read buffer and no 0x1A", beyond_a_block,
       "CR ohne folgendes LF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    write_file(dir / "rest.txt", row.rest);
    write_file(dir / "moved.txt", "Vorspann\n" + row.rest);
    const std::string lint = shell_command(KORVAN_LINT_BINARY);
    const std::string in_dir = "cd '" + dir.path().string() + "' && ";
    ASSERT_EQ(
        std::system((in_dir + lint + " - < rest.txt >expected 2>&1").c_str()),
        std::system((in_dir + "{ dd bs=9 count=1 of=/dev/null 2>/dev/null; " +
                     lint + " -; } < moved.txt >out 2>&1")
                        .c_str()));
    const std::string expected = read_file(dir / "expected");
    EXPECT_NE(expected.find(row.shows), std::string::npos) << expected;
    EXPECT_EQ(read_file(dir / "out"), expected);
  }
}

// Runs korvan-lint on a FIFO fed with a marker line, `lines` lines of 254
// bytes (records of 255) and `last`, so that no 4 GiB land on a disk.
ProcessResult lint_long_fifo(std::uint64_t lines, const std::string& last) {
  TempDir dir;
  const fs::path fifo = dir / "x.txt";
  if (mkfifo(fifo.c_str(), 0600) != 0) return {};
  constexpr std::uint64_t kBlockLines = 4096;
  std::thread feeder([&] {
    std::signal(SIGPIPE, SIG_IGN);
    const int fd = open(fifo.c_str(), O_WRONLY);  // waits for the reader
    if (fd < 0) return;
#ifdef F_SETPIPE_SZ
    (void)fcntl(fd, F_SETPIPE_SZ, 1 << 20);  // fewer, larger transfers
#endif
    std::string block;
    for (std::uint64_t i = 0; i < kBlockLines; ++i) {
      block += std::string(254, 'x') + "\n";
    }
    auto feed = [&](const char* bytes, std::size_t size) {
      for (std::size_t at = 0; at < size;) {
        const ssize_t put = write(fd, bytes + at, size - at);
        if (put <= 0) return false;
        at += static_cast<std::size_t>(put);
      }
      return true;
    };
    bool fed = feed(".1\n", 3);
    for (std::uint64_t done = 0; fed && done < lines; done += kBlockLines) {
      const std::uint64_t count = std::min(kBlockLines, lines - done);
      fed = feed(block.data(), static_cast<std::size_t>(count) * 255);
    }
    if (fed) feed(last.data(), last.size());
    close(fd);
  });
  ProcessResult run = run_korvan_lint(dir.path(), {"x.txt"});
  feeder.join();
  return run;
}

// A source whose help file would pass 2^32 bytes is an error, as it is for
// korvan, where korvan stops: at a text record, or at the terminator that
// ends the file.
TEST(LintCommand, HelpFileBeyond4GiBIsAnError) {
  if (std::getenv("KORVAN_TEST_EMULATOR") != nullptr) {
    GTEST_SKIP() << "4 GiB through an emulator take too long";
  }
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "4 GiB take too long sanitized";
#endif
  // Records of 255 bytes behind the index that still fit below 2^32; 252
  // bytes are left after them.
  constexpr std::uint64_t kFit = ((std::uint64_t{1} << 32) - 1024) / 255;
  const std::string error =
      ":1: Fehler: die Hilfedatei wuerde hier groesser als 4 GiB; korvan "
      "bricht ab (\"waere groesser als 4 GiB\")\n"
      "x.txt: 1 Fehler, 0 Warnungen, 0 Hinweise\n";
  // Line 1 is the marker; the record of line kFit + 2 does not fit. The bad
  // number behind it lies past where korvan stops, so it is no finding.
  const ProcessResult record = lint_long_fifo(kFit + 2, ".0\n");
  EXPECT_EQ(record.out, "x.txt:" + std::to_string(kFit + 2) + error);
  EXPECT_EQ(record.status, 1);
  // A last record of 252 bytes fills the file to 2^32 - 1: only the closing
  // 0xFF is refused, behind the last line.
  const ProcessResult terminator =
      lint_long_fifo(kFit, std::string(251, 'y') + "\n");
  EXPECT_EQ(terminator.out, "x.txt:" + std::to_string(kFit + 3) + error);
  EXPECT_EQ(terminator.status, 1);
  // One byte less, and it fits.
  const ProcessResult fits = lint_long_fifo(kFit, std::string(250, 'y') + "\n");
  EXPECT_EQ(fits.out, "");
  EXPECT_EQ(fits.status, 0);
}

// Runs korvan-lint on `name` with its standard output read through a pipe,
// for `seconds` and `max_out` bytes at most: past either it is killed and
// the result marked as timed out, so that an endless output neither hangs
// the test nor fills a disk.
ProcessResult lint_with_bounded_output(const fs::path& cwd,
                                       const std::string& name,
                                       std::size_t max_out, int seconds) {
  ProcessResult result;
  int out[2];
  if (pipe(out) != 0) return result;
  const fs::path err_path = cwd / "stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out[1], 1);
    dup2(err, 2);
    close(out[0]);
    execl(KORVAN_LINT_BINARY, KORVAN_LINT_BINARY, name.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  char block[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{out[0], POLLIN, 0};
    if (left.count() <= 0 ||
        poll(&ready, 1, static_cast<int>(left.count())) <= 0 ||
        result.out.size() > max_out) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    const ssize_t got = read(out[0], block, sizeof block);
    if (got <= 0) break;
    result.out.append(block, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && !result.timed_out &&
      WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  result.err = read_file(err_path);
  return result;
}

// /dev/zero never ends, and korvan would read a terabyte of it before its
// help file reached 4 GiB (a line of NULs is a record of one byte): the
// check stops at its bound of findings and says so. A time-out in place of
// a hang.
TEST(LintCommand, EndlessDeviceStopsAtTheBoundOfFindings) {
  if (!fs::exists("/dev/zero") || std::getenv("KORVAN_TEST_EMULATOR")) {
    GTEST_SKIP() << "needs /dev/zero and a native build";
  }
  TempDir dir;
  const ProcessResult run = lint_with_bounded_output(dir.path(), "/dev/zero",
                                                     std::size_t{4} << 20, 30);
  ASSERT_FALSE(run.timed_out) << "no end in 30 s or beyond 4 MiB of output";
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "korvan-lint: Datei /dev/zero: Pruefung nach 10000 Funden "
            "abgebrochen\n");
  // Two warnings for each piece of 255 NULs, then the counts.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 10001);
  EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1),
            "/dev/zero:1:1: Warnung: NUL in einer Textzeile; korvan verwirft "
            "die 254 Bytes dahinter\n");
  const std::string counts =
      "/dev/zero: 0 Fehler, 10000 Warnungen, 0 Hinweise\n";
  ASSERT_GE(run.out.size(), counts.size());
  EXPECT_EQ(run.out.substr(run.out.size() - counts.size()), counts);
}
#endif

#ifdef KORVAN_FAULT_INJECTION
TEST(LintCommand, ReadErrorPartWayKeepsTheFindingsSoFar) {
  // The first finding is in the first block, the read fails in the second.
  std::string source = ".1\nA\n.1\nB\n";
  while (source.size() < 700000) source += "Zeile\r\n";
  TempDir dir;
  write_file(dir / "again.txt", source);
  RunningProgram running =
      start_program(dir.path(), {"again.txt"},
                    {"LD_PRELOAD=" KORVAN_FAULT_INJECTION,
                     "KORVAN_FAULT_READ_AFTER=300000", kSanitizerOptions},
                    KORVAN_PRELOADABLE_KORVAN_LINT);
  const ProcessResult run = finish_program(running);
  EXPECT_EQ(run.out, std::string("again.txt") + kAgain +
                         "again.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n");
  EXPECT_EQ(run.err,
            "korvan-lint: Datei again.txt kann nicht gelesen werden\n");
  EXPECT_EQ(run.status, 2);
}
#endif

#ifdef _WIN32
// The Windows build's advice, run as it stands by cmd (from a batch file,
// with the build's programs on the path): double quotes that cmd takes for
// a name with blanks and '&', ".\" for one that begins with '-', and a
// UTF-16 source whose lines end in CR alone and whose characters hold the
// byte 0x1A, converted whole.
TEST(LintCommand, AdviceRunInCmdGivesTheAuthorsTexts) {
  const std::string german =
      ".1 Gr\xC3\xBC\xC3\x9F"
      "e\r\nMen\xC3\xBC \xC3\xB6"
      "ffnen\r\n.2 Ende\r\nTsch\xC3\xBC\xC3\x9F\r\n";
  const std::string german_meant =
      ".1 Gr\x81\xE1"
      "e\r\nMen\x81 \x94"
      "ffnen\r\n.2 Ende\r\nTsch\x81\xE1\r\n";
  // .1 Wurzel (root sign) 2, CR, Text eins, CR, .2 Zwei, CR, Text zwei, CR
  // in UTF-16 LE with its mark: the root sign is 1A 22.
  std::string root = "\xFF\xFE";
  for (const char c : std::string(".1 Wurzel \x01"
                                  "2\rText eins\r.2 Zwei\rText zwei\r")) {
    if (c == '\x01') {
      root += "\x1A\x22";
    } else {
      root += c;
      root += '\0';
    }
  }
  const std::string root_meant =
      ".1 Wurzel \xFB"
      "2\r\nText eins\r\n.2 Zwei\r\nText zwei\r\n";
  struct Row {
    const char* name;
    std::string source;
    const char* target;
    std::string meant;
  };
  const std::vector<Row> rows = {
      {"menue.txt", german, "menue-cp437.txt", german_meant},
      {"mein menue & mehr.txt", german, "mein menue & mehr-cp437.txt",
       german_meant},
      {"-u.txt", german, "-u-cp437.txt", german_meant},
      {"hilfe.txt", root, "hilfe-cp437.txt", root_meant},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    write_file(dir / row.name, row.source);
    const ProcessResult lint = run_korvan_lint(dir.path(), {"--", row.name});
    const std::vector<std::string> commands = conversion_commands(lint.out);
    ASSERT_FALSE(commands.empty()) << lint.out;
    std::string command = commands[0];
    if (!command.empty() && command.back() == '\r') command.pop_back();
    write_file(dir / "advice.bat",
               "@echo off\r\nset \"PATH=" + programs_folder().string() +
                   ";%PATH%\"\r\ncd /d \"" + dir.path().string() + "\"\r\n" +
                   command + " >nul\r\nexit /b %errorlevel%\r\n");
    const int status =
        std::system(("\"" + (dir / "advice.bat").string() + "\"").c_str());
    EXPECT_EQ(status, 0) << command;
    EXPECT_EQ(read_file(dir / row.name), row.source);
    ASSERT_TRUE(fs::exists(dir / row.target)) << command;
    EXPECT_EQ(read_file(dir / row.target), row.meant) << command;
  }
}
#endif

}  // namespace
}  // namespace korvan::test
