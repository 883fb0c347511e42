// korvan-dump end to end: its three modes, its messages on standard error
// and its exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_support.h"

namespace korvan::test {
namespace {

// The worked example: texts 1 and 3.
const char kExample[] = ".1\r\n1234567\r\n\r\n.3\r\nA\r\n";

struct Fixture {
  TempDir dir;
  Fixture() {
    write_file(dir / "help.txt", kExample);
    EXPECT_EQ(run_korvan(dir.path(), {"help"}).status, 0);
  }
};

TEST(DumpCommand, ListsDefinedHelpTexts) {
  Fixture fixture;
  const ProcessResult run = run_korvan_dump(fixture.dir.path(), {"help.hlp"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "Hilfetext     Offset  Zeilen   Bytes\n"
            "        1       1024       2       7\n"
            "        3       1034       1       1\n");
}

TEST(DumpCommand, ReportsProblemsOnStandardError) {
  struct Row {
    const char* name;
    std::string file;
    int status;
    std::string err;
  };
  const std::vector<Row> rows = {
      {"too short", "abc", 1,
       "Fehler: Datei ist nur 3 Bytes lang, mindestens 1025 noetig\n"},
      {"entry past the end",
       help_file_bytes({{1, 1024}, {2, 2000}}, std::string("T\0\xFF", 3)), 1,
       "Fehler: Eintrag fuer Hilfetext 2 zeigt hinter das Dateiende (Offset "
       "2000)\n"},
      {"unreached text is a note only",
       help_file_bytes({}, std::string("T\0\xFF", 3)), 0,
       "Hinweis: Text ab Offset 1024 gehoert zu keinem Hilfetext\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    write_file(dir / "x.hlp", row.file);
    const ProcessResult run = run_korvan_dump(dir.path(), {"x.hlp"});
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.err, console(row.err));
  }
}

TEST(DumpCommand, ShowsOneHelpText) {
  Fixture fixture;
  struct Row {
    std::string number;
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<Row> rows = {
      {"1", 0, "1234567\n\n", ""},
      {"3", 0, "A\n", ""},
      {"2", 1, "", "Hilfetext 2 ist nicht vorhanden\n"},
      {"0", 1, "", "Hilfetextnummer 0 ist nicht 1 bis 256\n"},
      {"257", 1, "", "Hilfetextnummer 257 ist nicht 1 bis 256\n"},
      {"x", 1, "", "Hilfetextnummer x ist nicht 1 bis 256\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    const ProcessResult run =
        run_korvan_dump(fixture.dir.path(), {"help.hlp", row.number});
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, console(row.err));
  }
}

TEST(DumpCommand, SourceCompilesBackToTheSameFile) {
  Fixture fixture;
  const ProcessResult run =
      run_korvan_dump(fixture.dir.path(), {"--source", "help.hlp"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, kExample);
  write_file(fixture.dir / "again.txt", run.out);
  ASSERT_EQ(run_korvan(fixture.dir.path(), {"again"}).status, 0);
  EXPECT_EQ(read_file(fixture.dir / "again.hlp"),
            read_file(fixture.dir / "help.hlp"));
}

TEST(DumpCommand, SourceOfABrokenFileIsAnError) {
  TempDir dir;
  write_file(dir / "x.hlp",
             help_file_bytes({{1, 1024}}, std::string(";x\0\xFF", 4)));
  const ProcessResult run = run_korvan_dump(dir.path(), {"--source", "x.hlp"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            console("Fehler: Zeile bei Offset 1024 laesst sich nicht als "
                    "Hilfetextquelle schreiben (beginnt mit ';' oder '.')\n"));
}

TEST(DumpCommand, UsageAndUnreadableFiles) {
  TempDir dir;
  const std::vector<std::vector<std::string>> usage_rows = {
      {}, {"a", "b", "c"}, {"--source"}, {"--bogus", "x"}};
  for (const auto& args : usage_rows) {
    SCOPED_TRACE(std::to_string(args.size()) + " arguments");
    const ProcessResult run = run_korvan_dump(dir.path(), args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("Aufruf: korvan-dump DATEI", 0), 0u) << run.err;
  }
  const ProcessResult missing = run_korvan_dump(dir.path(), {"missing.hlp"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            console("Datei missing.hlp kann nicht gelesen werden\n"));
}

}  // namespace
}  // namespace korvan::test
