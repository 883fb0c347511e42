// The example of the reader's C interface, show_help FILE N, beside
// korvan-dump FILE N on a table of help files: the same bytes on standard
// output, the same message on standard error and the same status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_support.h"

namespace korvan::test {
namespace {

// What stands at x.hlp.
enum class Kind { kFile, kNothing, kFolder };

struct Row {
  const char* name;
  std::string file;
  // Kept as text and handed to both programs unparsed, so that spellings such as "+003" or " 5"
  // reach the programs' own number parsing.
  std::vector<const char*> numbers;
  Kind kind = Kind::kFile;
};

// Offsets given to help_file_bytes count from the start of the file, whose index takes the first
// 1024 bytes. In the empty-text row the body is 0xFF, a, b, NUL, 0xFF from 1024 on, so entry 3 at
// 1026 starts at the b and entry 2 at 1027 at the NUL.
std::vector<Row> rows() {
  const std::string long_line(70000, 'L');  // crosses korvan-dump's block
  // The first of the 5000 NULs ends "vorher", the other 4999 are empty records.
  std::string many_empty = "vorher";
  many_empty.append(5000, '\0');
  many_empty += bytes("nachher\0\xFF");
  return {
      {"compiled texts 1 and 3",
       compile_with_korvan(".1\r\n1234567\r\n\r\n.3\r\nA\r\n"),
       {"1", "2", "3", "256", "+003", "0001"}},
      {"0xFF inside and at the end of lines, control bytes",
       help_file_bytes({{1, 1024}}, bytes("A\xFF"
                                          "B\0\x1B[2J\r\0\x7F\xFF\0\xFF")),
       {"1"}},
      {"empty text, entry inside a record",
       help_file_bytes({{1, 1024}, {2, 1027}, {3, 1026}}, bytes("\xFF"
                                                                "ab\0\xFF")),
       {"1", "2", "3"}},
      {"a long line and many empty records",
       help_file_bytes({{1, 1024}, {2, 1024 + 70001}},
                       long_line + bytes("\0") + many_empty),
       {"1", "2"}},
      {"broken: entry past the end, text not closed",
       help_file_bytes({{1, 5000}, {2, 1024}}, bytes("offen\0")),
       {"1", "2"}},
      {"shorter than the index", std::string(1023, '\0'), {"1"}},
      {"numbers that are none",
       compile_with_korvan(".1\r\nText\r\n"),
       {"0", "257", "0001000", "-1", "x", "99999999999", " 5", "++1"}},
      {"no file", "", {"1", "0"}, Kind::kNothing},
      {"a folder", "", {"1"}, Kind::kFolder},
  };
}

TEST(ShowHelp, PrintsAsKorvanDumpDoes) {
  for (const Row& row : rows()) {
    // A fresh folder for each row, so no x.hlp is left from the row before; for kNothing neither
    // branch below runs and the name stays missing.
    TempDir dir;
    if (row.kind == Kind::kFile) write_file(dir / "x.hlp", row.file);
    if (row.kind == Kind::kFolder) fs::create_directory(dir / "x.hlp");
    for (const char* number : row.numbers) {
      SCOPED_TRACE(std::string(row.name) + ", help text " + number);
      const ProcessResult dump = run_korvan_dump(dir.path(), {"x.hlp", number});
      const ProcessResult shown = run_show_help(dir.path(), {"x.hlp", number});
      EXPECT_EQ(shown.status, dump.status);
      EXPECT_EQ(shown.out, dump.out);
      EXPECT_EQ(shown.err, dump.err);
    }
  }
}

// Fixed statuses, since the comparison above also passes where both programs are wrong alike. Only
// text 2 is defined, with undefined numbers on both sides of it.
TEST(ShowHelp, StatusOneForTextsNotDefined) {
  TempDir dir;
  write_file(dir / "x.hlp", compile_with_korvan(".2\r\nzwei\r\n"));
  struct Case {
    const char* number;
    int status;
  };
  for (const Case& c :
       {Case{"1", 1}, Case{"2", 0}, Case{"3", 1}, Case{"256", 1}}) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(run_show_help(dir.path(), {"x.hlp", c.number}).status, c.status);
  }
  // y.hlp was never written; the call after it leaves out the number.
  EXPECT_EQ(run_show_help(dir.path(), {"y.hlp", "1"}).status, 1);
  EXPECT_EQ(run_show_help(dir.path(), {"x.hlp"}).status, 1);
}

}  // namespace
}  // namespace korvan::test
