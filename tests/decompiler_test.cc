// Decompiling help files into sources that compile back to the same texts.
#include "dump/decompiler.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/in_process_compile.h"
#include "tests/source_generator.h"
#include "tests/test_support.h"

namespace korvan {
namespace {

// Every help text 1 to 256 as its records, "-" for an undefined one.
std::vector<std::vector<std::string>> texts_of(const std::string& file) {
  std::vector<std::vector<std::string>> texts;
  HelpFileSource help_file = help_file_source(file);
  for (int number = 1; number <= 256; ++number) {
    const HelpText text = read_help_text(help_file, number);
    EXPECT_NE(text.state, HelpTextState::kBroken) << number;
    if (text.state == HelpTextState::kUndefined) {
      texts.push_back({"-"});
    } else {
      texts.emplace_back(text.records.begin(), text.records.end());
    }
  }
  return texts;
}

std::string compiled(const std::string& source) {
  const test::Compiled result = test::compile_in_process(source);
  EXPECT_TRUE(result.finished) << source;
  return result.file;
}

// The file compiled from the decompiled source; its size is what the plan
// said it would be.
std::string recompiled(const std::string& file) {
  const DecompileResult decompiled = decompile_help_file(file);
  EXPECT_TRUE(decompiled.ok) << decompiled.plan.reason;
  const std::string again = compiled(decompiled.source);
  EXPECT_EQ(decompiled.plan.recompiled_size, again.size());
  return again;
}

TEST(Decompiler, SourcesComeBackByteForByte) {
  struct Row {
    const char* name;
    std::string source;  // ascending markers, each once, no text before
    std::string decompiled;
  };
  const std::string x255(255, 'x');
  const std::vector<Row> rows = {
      {"worked example", ".1\n1234567\n\n.3\nA\n",
       ".1\r\n1234567\r\n\r\n.3\r\nA\r\n"},
      {"shared first offset", ".5\n.6\nT\n", ".5\r\n.6\r\nT\r\n"},
      {"empty text in the middle", ".1\nA\n.2\n.3\nB\n",
       ".1\r\nA\r\n.2\r\n.3\r\nB\r\n"},
      {"empty text at the end", ".1\nA\n.2\n", ".1\r\nA\r\n.2\r\n"},
      {"255-byte line", ".1\n" + x255 + "\n.2\nB\n",
       ".1\r\n" + x255 + "\r\n.2\r\nB\r\n"},
      {"cut line", ".1\n" + x255 + "tail\n", ".1\r\n" + x255 + "tail\r\n"},
      {"cut line ending a text", ".1\n" + x255 + ".2\nB\n",
       ".1\r\n" + x255 + ".2\r\nB\r\n"},
      {"255 bytes at the very end", ".1\n" + x255, ".1\r\n" + x255},
      {"0xFF and blanks kept", ".7\nz\xFF\n .a\n", ".7\r\nz\xFF\r\n .a\r\n"},
      {"only empty texts", ".5\n.6\n", ".5\r\n.6\r\n"},
      {"no help text at all", ";nur Kommentar\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = compiled(row.source);
    const DecompileResult decompiled = decompile_help_file(file);
    ASSERT_TRUE(decompiled.ok) << decompiled.plan.reason;
    EXPECT_EQ(decompiled.source, row.decompiled);
    EXPECT_EQ(recompiled(file), file);
  }
}

TEST(Decompiler, OtherSourcesComeBackWithTheSameTexts) {
  const std::vector<std::string> sources = {
      "Vorwort\n.1\nA\n",        // text before the first marker
      ".7\nA\n.7\nB\n",          // a number given twice
      ".9\nA\n.2\nB\n.5\n",      // out of order
      "x\n.1\n.2\nB\n",          // empty first text after text
      ".4\nA\n.4\n.1\n.2\nB\n",  // shared offset after text, empty
  };
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    const std::string file = compiled(source);
    EXPECT_EQ(texts_of(recompiled(file)), texts_of(file));
  }
}

TEST(Decompiler, HandMadeFilesThatOnlyTheFormatAllows) {
  // Entries the compiler never writes: an empty first text at 1024 and two
  // texts sharing an offset behind other text.
  // Text 1 is empty: it points at the first terminator.
  const std::string file = test::help_file_bytes(
      {{1, 1024}, {2, 1025}, {3, 1025}}, std::string("\xFF"
                                                     "A\0\xFF",
                                                     4));
  EXPECT_EQ(texts_of(recompiled(file)), texts_of(file));
}

TEST(Decompiler, RecordsNoSourceCanExpressAreErrorsWithTheirOffset) {
  struct Row {
    const char* name;
    std::string text;
    std::uint64_t offset;
    const char* reason;
  };
  const char* const kStart = "beginnt mit ';' oder '.'";
  const char* const kBreak = "enthaelt CR, LF oder 0x1A";
  const char* const kLong = "laenger als 255 Bytes";
  const std::vector<Row> rows = {
      {"starts with ;", std::string("ok\0;x\0\xFF", 7), 1027, kStart},
      {"starts with .", std::string(".x\0\xFF", 4), 1024, kStart},
      {"holds CR", std::string("a\rb\0\xFF", 5), 1024, kBreak},
      {"holds LF", std::string("ok\0a\nb\0\xFF", 8), 1027, kBreak},
      {"holds 0x1A", std::string("a\x1A\0\xFF", 4), 1024, kBreak},
      {"longer than 255", std::string(256, 'l') + std::string("\0\xFF", 2),
       1024, kLong},
      {"length goes before the other faults",
       ";\r" + std::string(256, 'l') + std::string("\0\xFF", 2), 1024, kLong},
      {"the first bad record of the text", std::string("ok\0.a\0;b\0\xFF", 10),
       1027, kStart},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const DecompileResult result =
        decompile_help_file(test::help_file_bytes({{1, 1024}}, row.text));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.plan.problem, DecompileProblem::kInexpressible);
    EXPECT_EQ(result.plan.bad_offset, row.offset);
    EXPECT_EQ(result.plan.reason, std::string(row.reason));
    EXPECT_EQ(result.source, "");
  }
}

// A record that crosses the end of the reader's first block (the entry
// plus kReadBlockSize) comes in two pieces; a CR, LF or 0x1A in the piece
// before the boundary must still make the record inexpressible, though the
// piece behind it is clean.
TEST(Decompiler, LineBreakBeforeABlockBoundaryCountsForTheWholeRecord) {
  // Records of 100 bytes, then one that fills up to 100 bytes before the
  // boundary, where the crossing record starts.
  const std::size_t start = kReadBlockSize - 100;
  std::string filler;
  while (filler.size() + 100 <= start) {
    filler += std::string(99, 'f') + std::string(1, '\0');
  }
  filler += std::string(start - filler.size() - 1, 'g') + std::string(1, '\0');
  ASSERT_EQ(filler.size(), start);
  for (const char byte : {'\r', '\n', '\x1A'}) {
    SCOPED_TRACE(static_cast<int>(byte));
    // 10 bytes, the line break, 89 bytes up to the boundary, 50 behind it.
    const std::string record = std::string(10, 'a') + byte +
                               std::string(89, 'b') + std::string(50, 'c');
    const std::string text = filler + record + std::string("\0\xFF", 2);
    const DecompileResult result =
        decompile_help_file(test::help_file_bytes({{1, 1024}}, text));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.plan.problem, DecompileProblem::kInexpressible);
    EXPECT_EQ(result.plan.bad_offset, 1024 + start);
    EXPECT_EQ(result.plan.reason, std::string("enthaelt CR, LF oder 0x1A"));
    EXPECT_EQ(result.source, "");
  }
}

TEST(Decompiler, OverlappingAndNestedEntriesComeBackWithTheSameTexts) {
  const std::vector<std::string> files = {
      // Entries into the middle of a record and at a NUL.
      test::help_file_bytes({{1, 1024}, {2, 1026}, {3, 1028}, {4, 1029}},
                            std::string("ABCD\0EF\0\xFF", 9)),
      // An entry at a 0xFF inside another text's record: an empty text.
      test::help_file_bytes({{1, 1024}, {2, 1025}, {3, 1030}},
                            std::string("A\xFF"
                                        "B\0\xFF"
                                        "C\0\xFF",
                                        8)),
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(::testing::PrintToString(file.substr(1024)));
    EXPECT_EQ(texts_of(recompiled(file)), texts_of(file));
  }
}

// The decompiler reads the file in blocks; the same file gives the same
// source, or the same bad record, whatever the size of the blocks, with
// runs of empty records, records and a text's entry cut at every place.
TEST(Decompiler, EveryBlockSizeGivesTheSameResult) {
  const char* const kStart = "beginnt mit ';' oder '.'";
  const char* const kBreak = "enthaelt CR, LF oder 0x1A";
  const char* const kLong = "laenger als 255 Bytes";
  auto line_ends = [](std::size_t count) {
    std::string ends;
    for (std::size_t i = 0; i < count; ++i) ends += "\r\n";
    return ends;
  };
  struct Row {
    const char* name;
    std::string file;
    std::string source;    // if decompiled
    std::uint64_t offset;  // of the bad record otherwise
    const char* reason;
  };
  const std::string x255(255, 'x');
  const std::vector<Row> rows = {
      {"entries inside runs of empty records",
       test::help_file_bytes({{1, 1024}, {2, 1025}, {3, 1026}, {4, 1030}},
                             std::string(10, '\0') + std::string("ab\0", 3) +
                                 std::string(5, '\0') + "\xFF"),
       ".1\r\n" + line_ends(10) + "ab\r\n" + line_ends(5) + ".2\r\n" +
           line_ends(9) + "ab\r\n" + line_ends(5) + ".3\r\n" + line_ends(8) +
           "ab\r\n" + line_ends(5) + ".4\r\n" + line_ends(4) + "ab\r\n" +
           line_ends(5),
       0, nullptr},
      {"255-byte records",
       test::help_file_bytes(
           {{1, 1024}}, x255 + '\0' + x255 + std::string("\0y\0\0\xFF", 5)),
       ".1\r\n" + x255 + x255 + "y\r\n\r\n", 0, nullptr},
      {"entries into the middle of a record and at a NUL",
       test::help_file_bytes({{1, 1024}, {2, 1026}, {3, 1028}, {4, 1029}},
                             std::string("ABCD\0EF\0\xFF", 9)),
       ".1\r\nABCD\r\nEF\r\n.2\r\nCD\r\nEF\r\n.3\r\n\r\nEF\r\n.4\r\nEF\r\n", 0,
       nullptr},
      {"bad record behind a run of empty records",
       test::help_file_bytes(
           {{1, 1024}}, std::string(100, '\0') + std::string(";x\0\xFF", 4)),
       "", 1124, kStart},
      {"a text begun in a record holds only its rest",
       test::help_file_bytes({{2, 1024}, {1, 1026}},
                             std::string(";a\rb\0\xFF", 6)),
       "", 1026, kBreak},
      {"a break before the entry is not in the text",
       test::help_file_bytes({{2, 1024}, {1, 1027}},
                             std::string("a\rbc\0ok\0\xFF", 9)),
       "", 1024, kBreak},
      {"long record",
       test::help_file_bytes({{1, 1024}},
                             std::string(300, 'l') + std::string("\0\xFF", 2)),
       "", 1024, kLong},
      {"break far into a record",
       test::help_file_bytes({{1, 1024}}, std::string("ok\0", 3) +
                                              std::string(100, 'a') +
                                              std::string("\n\0\xFF", 3)),
       "", 1027, kBreak},
  };
  for (const Row& row : rows) {
    for (const std::size_t block_size :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
          std::size_t{64}, kDecompileBlockSize}) {
      SCOPED_TRACE(std::string(row.name) + ", blocks of " +
                   std::to_string(block_size));
      const DecompileResult result = decompile_help_file(row.file, block_size);
      if (row.reason == nullptr) {
        ASSERT_TRUE(result.ok) << result.plan.reason;
        EXPECT_EQ(result.source, row.source);
      } else {
        EXPECT_EQ(result.plan.problem, DecompileProblem::kInexpressible);
        EXPECT_EQ(result.plan.bad_offset, row.offset);
        EXPECT_EQ(result.plan.reason, std::string(row.reason));
        EXPECT_EQ(result.source, "");
      }
    }
  }
}

TEST(Decompiler, ReportsTheFirstBadRecordOfTheLowestNumber) {
  // Text 2 comes first in the file, but text 1 is the one reported.
  const std::string file =
      test::help_file_bytes({{2, 1024}, {1, 1028}}, std::string(";x\0\xFF"
                                                                "ok\0.y\0\xFF",
                                                                11));
  const DecompileResult result = decompile_help_file(file);
  EXPECT_EQ(result.plan.problem, DecompileProblem::kInexpressible);
  EXPECT_EQ(result.plan.bad_offset, 1031u);
}

TEST(Decompiler, FilesWithErrorsAreNotDecompiled) {
  const DecompileResult result = decompile_help_file(
      test::help_file_bytes({{1, 1024}, {2, 1027}}, std::string("A\0\xFF", 3)));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.plan.problem, DecompileProblem::kBrokenText);
  EXPECT_EQ(result.plan.bad_offset, 1027u);
  EXPECT_EQ(result.source, "");
}

// 256 texts that each run from one of the first records to the end: the
// source needs a copy of each, and the file compiled from it would pass
// 2^32 bytes. The plan says so before any text is read for the source.
TEST(Decompiler, RecompiledFileOver4GiBIsRefusedUpFront) {
  const std::string record = std::string(100, 'x') + '\0';
  auto overlapping = [&](std::size_t records) {
    std::map<int, std::uint32_t> entries;
    for (int number = 1; number <= 256; ++number) {
      entries[number] = static_cast<std::uint32_t>(
          1024 + record.size() * static_cast<std::size_t>(number - 1));
    }
    std::string text;
    text.reserve(records * record.size() + 1);
    for (std::size_t i = 0; i < records; ++i) text += record;
    return test::help_file_bytes(entries, text + '\xFF');
  };
  // The recompiled size grows by the same step with each record; two small
  // files give the line, compiled for real.
  const std::uint64_t size_300 = recompiled(overlapping(300)).size();
  const std::uint64_t step = recompiled(overlapping(301)).size() - size_300;
  const std::uint64_t base = size_300 - 300 * step;
  const std::uint64_t over = (kMaxHelpFileSize - base) / step + 1;
  ASSERT_GT(base + over * step, kMaxHelpFileSize);

  const std::string big = overlapping(static_cast<std::size_t>(over));
  HelpFileSource help_file = help_file_source(big);
  const HelpFileCheck check = check_help_file(help_file);
  ASSERT_FALSE(has_errors(check));
  const DecompilePlan plan = plan_decompile(help_file, check);
  EXPECT_EQ(plan.problem, DecompileProblem::kTooLarge);
  EXPECT_EQ(plan.recompiled_size, base + over * step);
}

// Compile, decompile, compile again: every help text is the same, and for
// ascending sources the whole file is.
TEST(Decompiler, RoundTripOnRandomSources) {
  std::mt19937 random(1234);
  for (int round = 0; round < 1000; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string ascending =
        compiled(test::random_ascending_source(random));
    ASSERT_EQ(recompiled(ascending), ascending);

    const test::Compiled any =
        test::compile_in_process(test::random_source(random));
    if (!any.finished) continue;
    ASSERT_EQ(texts_of(recompiled(any.file)), texts_of(any.file));
  }
}

}  // namespace
}  // namespace korvan
