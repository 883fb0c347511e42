// korvan-dump end to end: its three modes, its messages on standard error
// and its exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/test_support.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace korvan::test {
namespace {

// The worked example: texts 1 and 3.
const char kExample[] = ".1\r\n1234567\r\n\r\n.3\r\nA\r\n";
// The columns are 9, 11, 8 and 8 characters wide and right-aligned, and the expected rows below
// are padded to the same widths. For the worked example, text 1 holds the records "1234567" and
// "", so its row says 2 lines and 7 bytes: record ends and the closing 0xFF are not counted.
const char kHeader[] = "Hilfstext     Offset  Zeilen   Bytes\n";

// Compiles the worked example into help.hlp in its own directory. It is a plain local object
// rather than a gtest fixture class, and the check is EXPECT because the ASSERT macros cannot
// return from a constructor: a failed compile is recorded and the test body still runs.
struct Fixture {
  TempDir dir;
  Fixture() {
    write_file(dir / "help.txt", kExample);
    EXPECT_EQ(run_korvan(dir.path(), {"help"}).status, 0);
  }
};

struct Expected {
  int status;
  std::string out;
  std::string err;
};

// All three checks are non-fatal, so one wrong run reports its status and both streams together.
// Standard output is compared byte for byte; only the expected standard error goes through
// console(), because that stream is a text stream on Windows.
void expect_run(const ProcessResult& run, const Expected& expected) {
  EXPECT_EQ(run.status, expected.status);
  EXPECT_EQ(run.out, expected.out);
  EXPECT_EQ(run.err, console(expected.err));
}

// korvan-dump started in `dir` with `args` refuses the command line: the
// usage on standard error, nothing on standard output, status 1.
void expect_usage_error(const TempDir& dir,
                        const std::vector<std::string>& args) {
  std::string trace;
  for (const std::string& arg : args) trace += arg + " ";
  SCOPED_TRACE(trace);
  const ProcessResult run = run_korvan_dump(dir.path(), args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("Aufruf: korvan-dump DATEI", 0), 0u) << run.err;
}

// The offsets follow from the file layout: the text area starts at 1024, each record ends in a NUL
// and each text in 0xFF. Text 1 takes 8 + 1 + 1 = 10 bytes, so text 3 starts at 1034. Number 2 is
// not defined and gets no row.
TEST(DumpCommand, ListsDefinedHelpTexts) {
  Fixture fixture;
  const ProcessResult run = run_korvan_dump(fixture.dir.path(), {"help.hlp"});
  expect_run(run,
             {0,
              std::string(kHeader) + "        1       1024       2       7\n"
                                     "        3       1034       1       1\n",
              ""});
}

TEST(DumpCommand, ReportsProblemsOnStandardError) {
  struct Row {
    const char* name;
    std::string file;
    Expected list;
  };
  // A bad entry does not stop the list. In the second row the file has 1027 bytes, so offset 2000
  // is refused, yet text 1 is still listed, and the status is 1. The third row shows the other
  // class of message: a "Hinweis" alone leaves the status at 0.
  const std::vector<Row> rows = {
      {"too short",
       "abc",
       {1, "",
        "x.hlp: Fehler: Datei ist nur 3 Bytes lang, mindestens 1025 "
        "noetig\n"}},
      {"entry past the end",
       help_file_bytes({{1, 1024}, {2, 2000}}, bytes("T\0\xFF")),
       {1, std::string(kHeader) + "        1       1024       1       1\n",
        "x.hlp: Fehler: Eintrag fuer Hilfstext 2 zeigt hinter das Dateiende "
        "(Offset 2000)\n"}},
      {"unreached text is a note only",
       help_file_bytes({}, bytes("T\0\xFF")),
       {0, kHeader,
        "x.hlp: Hinweis: Text ab Offset 1024 gehoert zu keinem "
        "Hilfstext\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    write_file(dir / "x.hlp", row.file);
    expect_run(run_korvan_dump(dir.path(), {"x.hlp"}), row.list);
  }
}

// Crafted files in all three modes: what each prints on standard output and
// standard error, and its status.
TEST(DumpCommand, CraftedFilesInEveryMode) {
  // One file and its result in each mode: `list` for FILE, `show` for FILE with `number` as the
  // second argument, and `source` for --source FILE. The number is chosen per row to hit the entry
  // that the file makes interesting.
  struct Row {
    const char* name;
    std::string file;
    Expected list;
    std::string number;
    Expected show;
    Expected source;
  };
  const std::string not_closed_1 =
      "x.hlp: Fehler: Hilfstext 1 ab Offset 1024 ist nicht mit 0xFF "
      "abgeschlossen\n";
  // Showing a single text gives this one message for both causes. The rows below use it for an
  // entry at offset 1000, before the text area, and for a text without a closing 0xFF, while the
  // list and --source report these two cases with separate messages.
  const std::string unreadable_2 =
      "x.hlp: Fehler: Hilfstext 2 ist beschaedigt (Eintrag ausserhalb des "
      "Textbereichs oder kein abschliessendes 0xFF)\n";
  // In the overlap row text 3 starts at 1024 ("ABCD", "EF": 6 bytes), text 1 at 1026 ("CD", "EF":
  // 4) and text 2 at 1029 ("EF": 2). The list is ordered by number, 1, 2, 3, but the source is
  // ordered by offset, 3, 1, 2. In the row after it, 0xFF ends a text only where a record would
  // begin: text 1 reads it as a byte of its record, while text 2 starts on it and is empty.
  // Wherever --source reports a "Fehler", standard output stays empty.
  const std::vector<Row> rows = {
      {"shorter than the index",
       std::string(1000, '\0'),
       {1, "",
        "x.hlp: Fehler: Datei ist nur 1000 Bytes lang, mindestens 1025 "
        "noetig\n"},
       "1",
       {1, "", "x.hlp: Fehler: Datei ist kuerzer als der Index\n"},
       {1, "",
        "x.hlp: Fehler: Datei ist nur 1000 Bytes lang, mindestens 1025 "
        "noetig\n"}},
      {"no last 0xFF",
       help_file_bytes({{1, 1024}}, bytes("T\0")),
       {1, kHeader,
        "x.hlp: Fehler: letztes Byte (Offset 1025) ist nicht 0xFF\n" +
            not_closed_1},
       "1",
       {1, "",
        "x.hlp: Fehler: Hilfstext 1 ist beschaedigt (Eintrag ausserhalb des "
        "Textbereichs oder kein abschliessendes 0xFF)\n"},
       {1, "",
        "x.hlp: Fehler: letztes Byte (Offset 1025) ist nicht 0xFF\n" +
            not_closed_1}},
      {"entries outside the text area",
       help_file_bytes({{1, 1024}, {2, 1000}, {3, 5000}}, bytes("T\0\xFF")),
       {1, std::string(kHeader) + "        1       1024       1       1\n",
        "x.hlp: Fehler: Eintrag fuer Hilfstext 2 zeigt vor den Textbereich "
        "(Offset 1000)\n"
        "x.hlp: Fehler: Eintrag fuer Hilfstext 3 zeigt hinter das Dateiende "
        "(Offset 5000)\n"},
       "2",
       {1, "", unreadable_2},
       {1, "",
        "x.hlp: Fehler: Eintrag fuer Hilfstext 2 zeigt vor den Textbereich "
        "(Offset 1000)\n"
        "x.hlp: Fehler: Eintrag fuer Hilfstext 3 zeigt hinter das Dateiende "
        "(Offset 5000)\n"}},
      {"unterminated texts near the start",
       help_file_bytes({{1, 1024}, {2, 1025}}, bytes("ABC\0D")),
       {1, kHeader,
        "x.hlp: Fehler: letztes Byte (Offset 1028) ist nicht 0xFF\n" +
            not_closed_1 +
            "x.hlp: Fehler: Hilfstext 2 ab Offset 1025 ist nicht mit 0xFF "
            "abgeschlossen\n"},
       "2",
       {1, "", unreadable_2},
       {1, "",
        "x.hlp: Fehler: letztes Byte (Offset 1028) ist nicht 0xFF\n" +
            not_closed_1 +
            "x.hlp: Fehler: Hilfstext 2 ab Offset 1025 ist nicht mit 0xFF "
            "abgeschlossen\n"}},
      {"overlapping entries, one in the middle of a record: notes only",
       help_file_bytes({{3, 1024}, {1, 1026}, {2, 1029}},
                       bytes("ABCD\0EF\0\xFF")),
       {0,
        std::string(kHeader) + "        1       1026       2       4\n" +
            "        2       1029       1       2\n" +
            "        3       1024       2       6\n",
        "x.hlp: Hinweis: Eintrag fuer Hilfstext 1 zeigt weder auf 1024 noch "
        "hinter ein 0xFF (Offset 1026)\n"
        "x.hlp: Hinweis: Eintrag fuer Hilfstext 2 zeigt weder auf 1024 noch "
        "hinter ein 0xFF (Offset 1029)\n"},
       "1",
       {0, "CD\nEF\n", ""},
       {0, ".3\r\nABCD\r\nEF\r\n.1\r\nCD\r\nEF\r\n.2\r\nEF\r\n",
        "x.hlp: Hinweis: Eintrag fuer Hilfstext 1 zeigt weder auf 1024 noch "
        "hinter ein 0xFF (Offset 1026)\n"
        "x.hlp: Hinweis: Eintrag fuer Hilfstext 2 zeigt weder auf 1024 noch "
        "hinter ein 0xFF (Offset 1029)\n"}},
      {"entry at a 0xFF inside another text's record",
       help_file_bytes({{1, 1024}, {2, 1025}}, bytes("A\xFF"
                                                     "B\0\xFF")),
       {0,
        std::string(kHeader) + "        1       1024       1       3\n" +
            "        2       1025       0       0\n",
        "x.hlp: Hinweis: Eintrag fuer Hilfstext 2 zeigt weder auf 1024 noch "
        "hinter ein 0xFF (Offset 1025)\n"},
       "2",
       {0, "", ""},
       {0,
        ".1\r\nA\xFF"
        "B\r\n.2\r\n",
        "x.hlp: Hinweis: Eintrag fuer Hilfstext 2 zeigt weder auf 1024 noch "
        "hinter ein 0xFF (Offset 1025)\n"}},
      {"only unreached text",
       help_file_bytes({}, bytes("T\0\xFF")),
       {0, kHeader,
        "x.hlp: Hinweis: Text ab Offset 1024 gehoert zu keinem Hilfstext\n"},
       "1",
       {1, "", "x.hlp: Hilfstext 1 ist nicht vorhanden\n"},
       {0, "",
        "x.hlp: Hinweis: Text ab Offset 1024 gehoert zu keinem "
        "Hilfstext\n"}},
      {"a record no source can carry",
       help_file_bytes({{1, 1024}}, bytes("ok\0;x\0\xFF")),
       {0, std::string(kHeader) + "        1       1024       2       4\n", ""},
       "1",
       {0, "ok\n;x\n", ""},
       {1, "",
        "x.hlp: Fehler: Zeile bei Offset 1027 laesst sich nicht als "
        "Hilfstextquelle schreiben (beginnt mit ';' oder '.')\n"}},
  };
  // Each row gets a new directory, so x.hlp is not shared between rows. The inner blocks limit
  // each trace to its own mode, so a failure names the row and the mode.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    write_file(dir / "x.hlp", row.file);
    {
      SCOPED_TRACE("list");
      expect_run(run_korvan_dump(dir.path(), {"x.hlp"}), row.list);
    }
    {
      SCOPED_TRACE("help text " + row.number);
      expect_run(run_korvan_dump(dir.path(), {"x.hlp", row.number}), row.show);
    }
    {
      SCOPED_TRACE("source");
      expect_run(run_korvan_dump(dir.path(), {"--source", "x.hlp"}),
                 row.source);
    }
  }
}

TEST(DumpCommand, ShowsOneHelpText) {
  Fixture fixture;
  write_file(fixture.dir / "last.txt", ".256\r\nL\r\n");
  ASSERT_EQ(run_korvan(fixture.dir.path(), {"last"}).status, 0);
  struct Row {
    const char* file;
    std::string number;
    Expected expected;
  };
  const std::vector<Row> rows = {
      {"help.hlp", "1", {0, "1234567\n\n", ""}},
      {"help.hlp", "3", {0, "A\n", ""}},
      {"help.hlp", "0001", {0, "1234567\n\n", ""}},
      {"help.hlp", "+3", {0, "A\n", ""}},
      {"last.hlp", "256", {0, "L\n", ""}},
      {"last.hlp", "000256", {0, "L\n", ""}},
      {"help.hlp", "2", {1, "", "help.hlp: Hilfstext 2 ist nicht vorhanden\n"}},
      {"help.hlp", "0", {1, "", "Hilfstextnummer 0 ist nicht 1 bis 256\n"}},
      {"help.hlp", "257", {1, "", "Hilfstextnummer 257 ist nicht 1 bis 256\n"}},
      {"help.hlp",
       "4294967297",
       {1, "", "Hilfstextnummer 4294967297 ist nicht 1 bis 256\n"}},
      {"help.hlp", "-1", {1, "", "Hilfstextnummer -1 ist nicht 1 bis 256\n"}},
      {"help.hlp", "++3", {1, "", "Hilfstextnummer ++3 ist nicht 1 bis 256\n"}},
      {"help.hlp", "3 ", {1, "", "Hilfstextnummer 3  ist nicht 1 bis 256\n"}},
      {"help.hlp", "", {1, "", "Hilfstextnummer  ist nicht 1 bis 256\n"}},
      {"help.hlp", "x", {1, "", "Hilfstextnummer x ist nicht 1 bis 256\n"}},
      // The number is checked before the file is opened.
      {"missing.hlp",
       "999",
       {1, "", "Hilfstextnummer 999 ist nicht 1 bis 256\n"}},
      {"missing.hlp",
       "1",
       {1, "", "Datei missing.hlp kann nicht zum Lesen geoeffnet werden\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.file) + " " + row.number);
    expect_run(run_korvan_dump(fixture.dir.path(), {row.file, row.number}),
               row.expected);
  }
}

// --screen shows a help text as a code page 437 screen does, in UTF-8, one
// line per record; FILE N gives the same record bytes unchanged.
TEST(DumpCommand, ShowsAHelpTextAsTheScreenDoes) {
  TempDir dir;
  write_file(
      dir / "s.txt",
      ".1\r\n\x01 Men\x81\r\n\xC9\xCD\xBB\r\n\r\n\x1B\t\x7F\r\n.2\r\nx\r\n");
  ASSERT_EQ(run_korvan(dir.path(), {"s"}).status, 0);
  struct Row {
    std::vector<std::string> args;
    Expected expected;
  };
  const std::vector<Row> rows = {
      {{"--screen", "s.hlp", "1"}, {0, "☺ Menü\n╔═╗\n\n←○⌂\n", ""}},
      {{"s.hlp", "1"}, {0, "\x01 Men\x81\n\xC9\xCD\xBB\n\n\x1B\t\x7F\n", ""}},
      {{"--screen", "s.hlp", "2"}, {0, "x\n", ""}},
      {{"--screen", "s.hlp", "3"},
       {1, "", "s.hlp: Hilfstext 3 ist nicht vorhanden\n"}},
      {{"--screen", "s.hlp", "x"},
       {1, "", "Hilfstextnummer x ist nicht 1 bis 256\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0] + " " + row.args[1]);
    expect_run(run_korvan_dump(dir.path(), row.args), row.expected);
  }
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--screen", "s.hlp"},
                                             {"--screen", "s.hlp", "1", "2"}}) {
    expect_usage_error(dir, args);
  }
}

// A help source given by mistake is named so in one line, in every mode;
// a file that only has text at its start is checked as a help file.
TEST(DumpCommand, RecognisesAHelpSource) {
  TempDir dir;
  struct Row {
    const char* name;
    std::string bytes;
  };
  // A source is recognised by a marker or a comment on its first line, also after a UTF-8 byte
  // order mark. The first three files are shorter than 1025 bytes, so recognition must come before
  // the length check or they would be reported as too short. The last has 3004 bytes and would
  // pass that check, so length alone cannot reveal it.
  const std::vector<Row> sources = {
      {"marker.txt", ".1 Titel\r\nText\r\n"},
      {"comment.txt", ";Kommentar\n.1\nText\n"},
      {"mark.txt", "\xEF\xBB\xBF.1\nText\n"},
      {"long.txt", ".1\n" + std::string(3000, 'x') + "\n"},
  };
  const std::string said =
      ": Fehler: Datei ist eine Hilfstextquelle, keine uebersetzte Hilfedatei "
      "(uebersetzen mit korvan)\n";
  for (const Row& row : sources) {
    write_file(dir / row.name, row.bytes);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{row.name},
                                               {row.name, "1"},
                                               {"--source", row.name},
                                               {"--screen", row.name, "1"}}) {
      SCOPED_TRACE(args[0] + " " + args.back());
      expect_run(run_korvan_dump(dir.path(), args),
                 {1, "", std::string(row.name) + said});
    }
  }
  // Text first, or a NUL among the first 1024 bytes: a help file, checked.
  // (Not "nul.txt": on Windows that name is the null device.)
  write_file(dir / "text.txt", "Text\n.1\n");
  expect_run(run_korvan_dump(dir.path(), {"text.txt"}),
             {1, "",
              "text.txt: Fehler: Datei ist nur 8 Bytes lang, mindestens 1025 "
              "noetig\n"});
  // The explicit length keeps the bytes after the embedded NUL. It counts the seven written
  // characters and the literal's own closing NUL, hence the 8 bytes in the expected message. The
  // file begins like a source, and only the NUL makes it count as a help file.
  write_file(dir / "zero.txt", std::string(".1\nA\0B\n", 8));
  expect_run(run_korvan_dump(dir.path(), {"zero.txt"}),
             {1, "",
              "zero.txt: Fehler: Datei ist nur 8 Bytes lang, mindestens 1025 "
              "noetig\n"});
}

TEST(DumpCommand, SourceCompilesBackToTheSameFile) {
  Fixture fixture;
  // The example uses "\r\n" and has its texts in offset order, which is the form --source writes,
  // so its output can be compared with the original source byte for byte.
  const ProcessResult run =
      run_korvan_dump(fixture.dir.path(), {"--source", "help.hlp"});
  expect_run(run, {0, kExample, ""});
  write_file(fixture.dir / "again.txt", run.out);
  ASSERT_EQ(run_korvan(fixture.dir.path(), {"again"}).status, 0);
  EXPECT_EQ(read_file(fixture.dir / "again.hlp"),
            read_file(fixture.dir / "help.hlp"));
}

// Texts of long runs of empty records go out as runs of line ends, across
// the output's blocks at odd and even places; a 255-byte record between
// them has no line end.
TEST(DumpCommand, SourceOfLongRunsOfEmptyRecords) {
  // Each empty record is a single NUL in the file and two bytes in the source. The odd count lets
  // texts 2 and 3 start inside the run, and the 259 bytes between the two runs change the parity:
  // in text 1 the first run starts at output offset 4 and the second at 300265, so line ends meet
  // block borders in both phases.
  const std::size_t first_run = 150001;
  const std::size_t second_run = 70000;
  const std::string x255(255, 'x');
  const std::string text = std::string(first_run, '\0') + x255 +
                           std::string("\0xy\0", 4) +
                           std::string(second_run, '\0') + "\xFF";
  TempDir dir;
  write_file(dir / "x.hlp",
             help_file_bytes({{1, 1024}, {2, 1025}, {3, 1027}}, text));
  auto line_ends = [](std::size_t count) {
    std::string ends;
    ends.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) ends += "\r\n";
    return ends;
  };
  std::string expected;
  // Text k + 1 skips the empty records before its entry: offsets 1024, 1025 and 1027 skip 0, 1 and
  // 3, which leaves 150001, 150000 and 149998 line ends. x255 and "xy" are two records in the file
  // but share one source line, because the full 255-byte record is written without a line end.
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t skipped = k == 2 ? 3 : k;
    expected += "." + std::to_string(k + 1) + "\r\n" +
                line_ends(first_run - skipped) + x255 + "xy\r\n" +
                line_ends(second_run);
  }
  const ProcessResult run = run_korvan_dump(dir.path(), {"--source", "x.hlp"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The size is compared first because it gives a readable number on failure. The contents are
  // compared inside EXPECT_TRUE, since EXPECT_EQ would print both strings, each more than a
  // million bytes long.
  EXPECT_EQ(run.out.size(), expected.size());
  EXPECT_TRUE(run.out == expected);
}

// A help text of long runs of empty records is shown as runs of line ends,
// across the output's blocks (a run longer than one, one that begins in a
// block already begun), the same with --screen; an entry inside a run starts
// the text there, and an unclosed run shows nothing.
TEST(DumpCommand, ShowsLongRunsOfEmptyRecords) {
  const std::size_t long_run = 600001;  // more than two output blocks
  const std::string text = "a" + std::string(long_run, '\0') + "bc" +
                           std::string(2, '\0') + "\xFF" +
                           std::string(70000, '\0');
  TempDir dir;
  write_file(
      dir / "x.hlp",
      help_file_bytes({{1, 1024}, {2, 1030}, {3, 1030 + long_run}}, text));
  // "bc" is followed by one empty record, a run of one.
  const std::string first =
      "a\n" + std::string(long_run - 1, '\n') + "bc\n" + "\n";
  const std::string second = std::string(long_run - 5, '\n') + "bc\n" + "\n";
  for (const char* screen : {"", "--screen"}) {
    SCOPED_TRACE(screen);
    std::vector<std::string> args;
    if (*screen != '\0') args.push_back(screen);
    args.push_back("x.hlp");
    for (const auto& [number, expected] :
         std::vector<std::pair<std::string, std::string>>{{"1", first},
                                                          {"2", second}}) {
      args.push_back(number);
      const ProcessResult run = run_korvan_dump(dir.path(), args);
      args.pop_back();
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out.size(), expected.size());
      EXPECT_TRUE(run.out == expected) << number;
    }
    args.push_back("3");
    expect_run(run_korvan_dump(dir.path(), args),
               {1, "",
                "x.hlp: Fehler: Hilfstext 3 ist beschaedigt (Eintrag "
                "ausserhalb des Textbereichs oder kein abschliessendes "
                "0xFF)\n"});
  }
}

// 256 distinct texts that each run from one of the first records to the
// end of a 17 MiB file: their source would compile into more than 4 GiB.
TEST(DumpCommand, SourceThatWouldCompileToOver4GiBIsRefusedUpFront) {
  // With its NUL a record has 101 bytes, so the entries lie at 1024, 1125 and so on up to 26779
  // for text 256. Each entry is the start of a record, and each text runs on to the single 0xFF at
  // the end of the file.
  const std::string record = std::string(100, 'x') + '\0';
  std::map<int, std::uint32_t> entries;
  for (int number = 1; number <= 256; ++number) {
    entries[number] = static_cast<std::uint32_t>(
        1024 + record.size() * static_cast<std::size_t>(number - 1));
  }
  std::string text;
  // The count puts the sum just over the limit. Text 1 has 166500 * 101 + 1 = 16816501 bytes and
  // each later one 101 fewer, together 4301727616; with the 1024-byte index that exceeds
  // 4294967296 by about 6.8 million. Some 300 records fewer would bring it below 4 GiB and the
  // test would no longer reach the refusal.
  const std::size_t records = 166500;
  text.reserve(records * record.size() + 1);
  for (std::size_t i = 0; i < records; ++i) text += record;
  TempDir dir;
  write_file(dir / "x.hlp", help_file_bytes(entries, text + '\xFF'));
  const ProcessResult run = run_korvan_dump(dir.path(), {"--source", "x.hlp"});
  EXPECT_EQ(run.status, 1);
  // Empty output shows that the size is worked out before the first byte of source is written.
  EXPECT_EQ(run.out, "");
  // After the notes on the entries, the one error.
  EXPECT_NE(run.err.find(console("\nx.hlp: Fehler: aus der Hilfstextquelle "
                                 "uebersetzt waere die Datei groesser als "
                                 "4 GiB (")),
            std::string::npos)
      << run.err;
}

TEST(DumpCommand, UsageHelpAndVersion) {
  TempDir dir;
  const std::vector<std::vector<std::string>> usage_rows = {
      {}, {"a", "b", "c"}, {"--source"}, {"--bogus", "x"}, {"--help", "x"}};
  for (const auto& args : usage_rows) {
    expect_usage_error(dir, args);
  }
  const ProcessResult help = run_korvan_dump(dir.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out,
            "Aufruf: korvan-dump DATEI            Datei pruefen, Hilfstexte "
            "auflisten\n"
            "        korvan-dump DATEI N          Hilfstext N ausgeben\n"
            "        korvan-dump --screen DATEI N Hilfstext N wie auf dem "
            "Bildschirm,\n"
            "                                     in UTF-8\n"
            "        korvan-dump --source DATEI   Hilfstextquelle ausgeben\n"
            "        korvan-dump --help           diese Hilfe\n"
            "        korvan-dump --version        Version ausgeben\n");
  // The same text; standard error is a text stream on Windows.
  EXPECT_EQ(console(help.out), run_korvan_dump(dir.path(), {}).err);
  const ProcessResult version = run_korvan_dump(dir.path(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out, "korvan-dump 1.0.0\n");
}

// "--" ends the options, as in korvan-lint: a file whose name begins with
// '-' can be named in every mode, and is the same file as "./-x.hlp".
TEST(DumpCommand, DashDashEndsTheOptions) {
  TempDir dir;
  write_file(dir / "-x.hlp", compile_with_korvan(".1\nHallo\n.2\nWelt\n"));
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> same_as;
  };
  const std::vector<Row> rows = {
      {{"--", "-x.hlp"}, {"./-x.hlp"}},
      {{"--", "-x.hlp", "2"}, {"./-x.hlp", "2"}},
      {{"--source", "--", "-x.hlp"}, {"--source", "./-x.hlp"}},
      // The word after an option is the file, whatever it begins with.
      {{"--source", "-x.hlp"}, {"--source", "./-x.hlp"}},
      {{"--", "--source"}, {"./--source"}},
  };
  write_file(dir / "--source", read_file(dir / "-x.hlp"));
  for (const Row& row : rows) {
    std::string trace;
    for (const std::string& arg : row.args) trace += arg + " ";
    SCOPED_TRACE(trace);
    const ProcessResult run = run_korvan_dump(dir.path(), row.args);
    const ProcessResult same = run_korvan_dump(dir.path(), row.same_as);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out, "");
    EXPECT_EQ(run.out, same.out);
  }
  // Still one file at most, and a number only outside --source; "-" is no
  // name of a file, nor is a second "--".
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--"},
                                             {"--", "-x.hlp", "1", "2"},
                                             {"--source", "--", "-x.hlp", "1"},
                                             {"-x.hlp", "--"},
                                             {"--source", "-x.hlp", "--"},
                                             {"-"}}) {
    expect_usage_error(dir, args);
  }
}

TEST(DumpCommand, FilesThatCannotBeReadInEveryMode) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  struct Row {
    const char* name;
    std::string file;
    std::string text;
  };
  const std::string cannot_open = " kann nicht zum Lesen geoeffnet werden\n";
  const std::string cannot_read = " kann nicht gelesen werden\n";
  // A file that cannot be opened is said so; one that opens and cannot be
  // read (a folder opens on some systems) gets the text of a failed read.
  std::FILE* const folder = std::fopen((dir / "folder").string().c_str(), "rb");
  const bool folder_opens = folder != nullptr;
  if (folder_opens) (void)std::fclose(folder);
  std::vector<Row> rows = {
      {"missing", "missing.hlp", cannot_open},
      {"a folder", "folder", folder_opens ? cannot_read : cannot_open}};
  // Opens, but reading fails at offset 0.
  if (fs::exists("/proc/self/mem"))
    rows.push_back({"no read", "/proc/self/mem", cannot_read});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Expected expected = {1, "", "Datei " + row.file + row.text};
    expect_run(run_korvan_dump(dir.path(), {row.file}), expected);
    expect_run(run_korvan_dump(dir.path(), {row.file, "1"}), expected);
    expect_run(run_korvan_dump(dir.path(), {"--source", row.file}), expected);
  }
}

#ifndef _WIN32
// Control bytes in a file name (and in the number given) are printed as
// \xNN, so that a line feed cannot split a message nor an escape reach the
// terminal; the bytes on either side of the control range stay as they are.
TEST(DumpCommand, ControlBytesInNamesAreEscaped) {
  struct Row {
    std::string name;
    std::string shown;
  };
  const std::vector<Row> rows = {
      {"a\nb.hlp", "a\\x0Ab.hlp"},
      {"\x1B[31mred.hlp", "\\x1B[31mred.hlp"},
      {"\x1F \x7F~\x80.hlp", "\\x1F \\x7F~\x80.hlp"},
      {"gr\xC3\xBCn\\x.hlp", "gr\xC3\xBCn\\x.hlp"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    TempDir dir;
    write_file(dir / row.name, help_file_bytes({}, bytes("T\0\xFF")));
    write_file(dir / ("s" + row.name), ".1\r\nA\r\n");
    expect_run(run_korvan_dump(dir.path(), {row.name}),
               {0, kHeader,
                row.shown + ": Hinweis: Text ab Offset 1024 gehoert zu keinem "
                            "Hilfstext\n"});
    expect_run(run_korvan_dump(dir.path(), {row.name, "1"}),
               {1, "", row.shown + ": Hilfstext 1 ist nicht vorhanden\n"});
    expect_run(run_korvan_dump(dir.path(), {"--source", "s" + row.name}),
               {1, "",
                "s" + row.shown +
                    ": Fehler: Datei ist eine Hilfstextquelle, keine "
                    "uebersetzte Hilfedatei (uebersetzen mit korvan)\n"});
    expect_run(run_korvan_dump(dir.path(), {"missing" + row.name}),
               {1, "",
                "Datei missing" + row.shown +
                    " kann nicht zum Lesen geoeffnet "
                    "werden\n"});
  }
  expect_run(run_korvan_dump(TempDir().path(), {"x.hlp", "1\x1B"}),
             {1, "", "Hilfstextnummer 1\\x1B ist nicht 1 bis 256\n"});
}
#endif

#ifdef KORVAN_FAULT_INJECTION
// A read that fails part way through the file is never taken for its end.
TEST(DumpCommand, ReadErrorPartWayInEveryMode) {
  TempDir dir;
  std::string source = ".1\r\n";
  while (source.size() < (1u << 20)) source += std::string(50, 'r') + "\r\n";
  write_file(dir / "x.txt", source);
  ASSERT_EQ(run_korvan(dir.path(), {"x"}).status, 0);
  const std::vector<std::vector<std::string>> rows = {
      {"x.hlp"}, {"x.hlp", "1"}, {"--source", "x.hlp"}};
  for (const auto& args : rows) {
    SCOPED_TRACE(args[0] + " " + args.back());
    for (const char* fault :
         {"KORVAN_FAULT_READ_AFTER=300000", "KORVAN_FAULT_READ_AFTER=1000"}) {
      RunningProgram running = start_program(
          dir.path(), args,
          {"LD_PRELOAD=" KORVAN_FAULT_INJECTION, fault, kSanitizerOptions},
          KORVAN_PRELOADABLE_KORVAN_DUMP);
      const ProcessResult run = finish_program(running);
      EXPECT_EQ(run.status, 1) << fault;
      EXPECT_EQ(run.err, "Datei x.hlp kann nicht gelesen werden\n") << fault;
    }
    // Without the fault the same runs succeed.
    RunningProgram healthy =
        start_program(dir.path(), args,
                      {"LD_PRELOAD=" KORVAN_FAULT_INJECTION,
                       "KORVAN_FAULT_READ_AFTER=99999999", kSanitizerOptions},
                      KORVAN_PRELOADABLE_KORVAN_DUMP);
    EXPECT_EQ(finish_program(healthy).status, 0);
  }
}
#endif

#ifndef _WIN32

// Runs korvan-dump in `cwd` with its standard output on /dev/full.
ProcessResult run_on_full_device(const fs::path& cwd,
                                 const std::vector<std::string>& args) {
  // /dev/full opens normally and fails each write with "no space left", so the program can notice
  // the error only when it writes or flushes.
  RunningProgram running =
      start_program(cwd, args, {}, KORVAN_DUMP_BINARY, "/dev/full");
  return finish_program(running);
}

TEST(DumpCommand, FullStandardOutputInEveryMode) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  Fixture fixture;
  // Small outputs, which fit any buffer, and one of several blocks.
  std::string big = ".1\r\n";
  // 20000 lines make "big.hlp 1" and its source more than 200 KB long, so writes fail while output
  // is still being produced. The small outputs may sit in a buffer until the end, where a failure
  // is seen only if the final flush is checked.
  for (int i = 0; i < 20000; ++i) big += "Zeile " + std::to_string(i) + "\r\n";
  write_file(fixture.dir / "big.txt", big);
  ASSERT_EQ(run_korvan(fixture.dir.path(), {"big"}).status, 0);
  const std::vector<std::vector<std::string>> rows = {
      {"help.hlp"}, {"help.hlp", "1"}, {"--source", "help.hlp"},
      {"big.hlp"},  {"big.hlp", "1"},  {"--source", "big.hlp"},
  };
  for (const auto& args : rows) {
    // The message names the file, which is the first argument when a number follows and the last
    // argument otherwise, also after --source.
    const std::string name = args.back() == "1" ? args[0] : args.back();
    SCOPED_TRACE(args[0] + " " + args.back());
    const ProcessResult run = run_on_full_device(fixture.dir.path(), args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              name + ": Standardausgabe kann nicht geschrieben werden\n");
  }
}

// A pipe is read once from its start: the list works; a help text and the
// source, which go back and forth, say that a file is needed.
TEST(DumpCommand, APipeIsListedAndOtherwiseNeedsAFile) {
  Fixture fixture;
  struct Row {
    const char* arguments;
    int status;
    std::string out;
    std::string err;
  };
  const std::string needs_file =
      "Datei /dev/stdin kann nicht positioniert werden (eine Pipe?); "
      "Hilfstext N und --source brauchen eine Datei\n";
  // The listing must equal the one made from the file itself, so reading from a pipe loses
  // nothing. The other three modes must refuse with an empty standard output.
  const std::vector<Row> rows = {
      {"/dev/stdin", 0,
       std::string(kHeader) + "        1       1024       2       7\n"
                              "        3       1034       1       1\n",
       ""},
      {"/dev/stdin 3", 1, "", needs_file},
      {"--screen /dev/stdin 3", 1, "", needs_file},
      {"--source /dev/stdin", 1, "", needs_file},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    // The arguments are left unquoted so that the shell splits "--screen /dev/stdin 3" into three.
    // A pipeline's status is that of its last command, so the value returned is korvan-dump's and
    // not cat's. Both output files land in the fixture's directory because of the cd.
    const std::string command =
        "cd '" + fixture.dir.path().string() + "' && cat help.hlp | " +
        shell_command(KORVAN_DUMP_BINARY) + " " + row.arguments + " >out 2>err";
    const int status = std::system(command.c_str());
    // WEXITSTATUS means something only after a normal exit, so a run ended by a signal stops the
    // test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), row.status);
    EXPECT_EQ(read_file(fixture.dir / "out"), row.out);
    EXPECT_EQ(read_file(fixture.dir / "err"), row.err);
  }
}

// A pipe of many blocks: the list reads every block at its offset, as from
// the file itself; a help text and the source, even the one text that
// starts where the index ends and so reads forwards once, print nothing.
TEST(DumpCommand, APipeOfManyBlocksIsReadAtItsOffsetsOnly) {
  TempDir dir;
  std::string source;
  const auto add_lines = [&source](int count) {
    for (int i = 0; i < count; ++i) {
      source += "Zeile " + std::to_string(i) + "\r\n";
    }
  };
  // Text 1 runs over several of the reader's blocks, text 2 begins in the
  // second block of the check.
  source += ".1\r\n";
  add_lines(30000);
  source += ".2\r\n";
  add_lines(20000);
  source += ".3\r\nEnde\r\n";
  write_file(dir / "big.txt", source);
  ASSERT_EQ(run_korvan(dir.path(), {"big"}).status, 0);
  ASSERT_GT(fs::file_size(dir / "big.hlp"), std::uintmax_t{1} << 19);
  const ProcessResult from_file = run_korvan_dump(dir.path(), {"big.hlp"});
  ASSERT_EQ(from_file.status, 0);
  ASSERT_EQ(std::count(from_file.out.begin(), from_file.out.end(), '\n'), 4);
  const std::string needs_file =
      "Datei /dev/stdin kann nicht positioniert werden (eine Pipe?); "
      "Hilfstext N und --source brauchen eine Datei\n";
  struct Row {
    const char* arguments;
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<Row> rows = {
      {"/dev/stdin", 0, from_file.out, ""},
      {"/dev/stdin 1", 1, "", needs_file},
      {"/dev/stdin 2", 1, "", needs_file},
      {"/dev/stdin 3", 1, "", needs_file},
      {"--screen /dev/stdin 1", 1, "", needs_file},
      {"--source /dev/stdin", 1, "", needs_file},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    const std::string command =
        "cd '" + dir.path().string() + "' && cat big.hlp | " +
        shell_command(KORVAN_DUMP_BINARY) + " " + row.arguments + " >out 2>err";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), row.status);
    EXPECT_TRUE(read_file(dir / "out") == row.out);
    EXPECT_EQ(read_file(dir / "err"), row.err);
  }
}

// A file of more than 2^32 bytes, sparse where the file system allows it:
// the check reads it to its limit and stops there.
TEST(DumpCommand, FileLargerThan4GiBIsRefused) {
  if (std::getenv("KORVAN_TEST_EMULATOR") != nullptr) {
    GTEST_SKIP() << "4 GiB of reading is too slow under an emulator";
  }
  TempDir dir;
  // The file starts with 1025 bytes and is then extended to 2^32 + 1, one byte over the limit. The
  // added bytes read as zeros, so the last byte is not 0xFF either, yet the length error is the
  // only message expected.
  write_file(dir / "x.hlp", help_file_bytes({}, "T"));
  std::error_code error;
  // The shift is done in uintmax_t because 1 << 32 does not fit an int. The overload with an error
  // code reports a refusal by the file system without throwing, so the test can be skipped instead
  // of failing.
  fs::resize_file(dir / "x.hlp", (std::uintmax_t{1} << 32) + 1, error);
  if (error) GTEST_SKIP() << "no room for a sparse 4 GiB file";
  expect_run(
      run_korvan_dump(dir.path(), {"x.hlp"}),
      {1, "", "x.hlp: Fehler: Datei ist laenger als 4294967296 Bytes\n"});
}

#endif

}  // namespace
}  // namespace korvan::test
