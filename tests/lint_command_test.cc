// korvan-lint's command line end to end: several files in one run, files
// that cannot be read among readable ones, the options, the status, and
// sources that are pipes or fail part way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace korvan::test {
namespace {

const char kUsage[] =
    "Aufruf: korvan-lint DATEI...\n"
    "        korvan-lint --help | --version\n"
    "\n"
    "Prueft Hilfetextquellen nach den Leseregeln von korvan und meldet jeden\n"
    "Fund als DATEI:ZEILE:SPALTE: Fehler|Warnung|Hinweis: Text, mit Zeilen\n"
    "und Spalten wie im Editor gezaehlt. Status 0: nichts oder nur Hinweise,\n"
    "1: Fehler oder Warnungen, 2: eine Datei ist nicht lesbar oder der "
    "Aufruf\n"
    "falsch.\n";

const char kAgain[] =
    ":3:1: Warnung: Hilfstextnummer 1 schon in Zeile 1 vergeben; der Text ab "
    "dort geht fuer Nummer 1 verloren\n";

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

// The suggested iconv command is meant to be pasted into a shell: a name
// that holds shell syntax must come out quoted, never as syntax.
TEST(LintCommand, ConversionCommandQuotesTheFileName) {
  struct Row {
    const char* name;
    const char* shown;
  };
  const std::vector<Row> rows = {
      {"plain.txt", "plain.txt > plain.txt.cp437"},
      {"a b$(x).txt", "'a b$(x).txt' > 'a b$(x).txt.cp437'"},
      {"it's.txt", "'it'\\''s.txt' > 'it'\\''s.txt.cp437'"},
  };
  TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(dir / row.name, ".1\nGr\xC3\xBC\xC3\x9F\n");
    const ProcessResult run = run_korvan_lint(dir.path(), {row.name});
    EXPECT_NE(run.out.find(std::string("iconv -f UTF-8 -t CP437 ") + row.shown +
                           console("\n")),
              std::string::npos)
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

#ifndef _WIN32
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
}
#endif

#ifdef KORVAN_FAULT_INJECTION
TEST(LintCommand, ReadErrorPartWayKeepsTheFindingsSoFar) {
  // The first finding is in the first block, the read fails in the second.
  std::string source = ".1\nA\n.1\nB\n";
  while (source.size() < 700000) source += "Zeile\r\n";
  TempDir dir;
  write_file(dir / "again.txt", source);
  RunningKorvan running = start_korvan(
      dir.path(), {"again.txt"},
      {"LD_PRELOAD=" KORVAN_FAULT_INJECTION, "KORVAN_FAULT_READ_AFTER=300000",
       "ASAN_OPTIONS=verify_asan_link_order=0:abort_on_error=1"},
      KORVAN_LINT_BINARY);
  const ProcessResult run = finish_korvan(running);
  EXPECT_EQ(run.out, std::string("again.txt") + kAgain +
                         "again.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n");
  EXPECT_EQ(run.err,
            "korvan-lint: Datei again.txt kann nicht gelesen werden\n");
  EXPECT_EQ(run.status, 2);
}
#endif

}  // namespace
}  // namespace korvan::test
