// Reading compiled help files through the reader API, and the check of a
// whole file's structure.
#include "formats/help_file_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/in_memory_compile.h"
#include "tests/source_generator.h"
#include "tests/test_support.h"

namespace korvan {
namespace {

using test::help_file_bytes;

std::vector<std::string> records_of(const HelpText& text) {
  return {text.records.begin(), text.records.end()};
}

TEST(HelpFileReader, ReadsHelpTextsRecordByRecord) {
  // The worked example: .1, 7 bytes, an empty line, .3, 1 byte.
  const std::string file =
      help_file_bytes({{1, 1024}, {3, 1034}}, std::string("1234567\0\0\xFF"
                                                          "A\0\xFF",
                                                          13));
  const HelpText one = read_help_text(file, 1);
  EXPECT_EQ(one.state, HelpTextState::kDefined);
  EXPECT_EQ(one.offset, 1024u);
  EXPECT_EQ(one.end, 1033u);
  EXPECT_EQ(records_of(one), (std::vector<std::string>{"1234567", ""}));
  EXPECT_EQ(records_of(read_help_text(file, 3)), std::vector<std::string>{"A"});
  EXPECT_EQ(read_help_text(file, 2).state, HelpTextState::kUndefined);
  EXPECT_EQ(read_help_text(file, 256).state, HelpTextState::kUndefined);
  EXPECT_TRUE(check_help_file(file).empty());
}

TEST(HelpFileReader, ZeroOrFFInsideALineStaysInItsRecord) {
  // "\xFF" inside a record is text; at a record's start it ends the text.
  const std::string file =
      help_file_bytes({{1, 1024}, {2, 1030}}, std::string("A\xFF"
                                                          "B\0\xFF\xFF",
                                                          6) +
                                                  std::string("C\0\xFF", 3));
  EXPECT_EQ(records_of(read_help_text(file, 1)),
            std::vector<std::string>{"A\xFF"
                                     "B"});
  EXPECT_EQ(read_help_text(file, 2).state, HelpTextState::kDefined);
}

TEST(HelpFileReader, CheckNamesEachProblemWithItsOffset) {
  struct Row {
    const char* name;
    std::string file;
    std::vector<Finding> findings;
  };
  const std::string ok_text("T\0\xFF", 3);
  const std::vector<Row> rows = {
      {"empty file", "", {{FindingKind::kTooShort, 0, 0}}},
      {"index only",
       std::string(1024, '\0'),
       {{FindingKind::kTooShort, 1024, 0}}},
      {"last byte not 0xFF",
       help_file_bytes({{1, 1024}}, std::string("T\0", 2)),
       {{FindingKind::kLastByteNotEnd, 1025, 0},
        {FindingKind::kTextNotClosed, 1024, 1}}},
      {"entry before the text area",
       help_file_bytes({{4, 1000}}, ok_text),
       {{FindingKind::kEntryBeforeText, 1000, 4}}},
      {"entry past the end",
       help_file_bytes({{1, 1024}, {9, 1027}}, ok_text),
       {{FindingKind::kEntryPastEnd, 1027, 9}}},
      {"text not closed",
       help_file_bytes({{1, 1024}, {2, 1027}},
                       ok_text + std::string("U\xFF", 2)),
       {{FindingKind::kTextNotClosed, 1027, 2}}},
      {"entry inside a record",
       help_file_bytes({{1, 1024}, {2, 1025}}, "TU" + ok_text.substr(1)),
       {{FindingKind::kEntryNotAtTextStart, 1025, 2}}},
      {"text before the first marker",
       help_file_bytes({{1, 1027}}, ok_text + ok_text),
       {{FindingKind::kTextUnreached, 1024, 0}}},
      {"several unreached stretches",
       help_file_bytes({{1, 1027}}, ok_text + ok_text + ok_text),
       {{FindingKind::kTextUnreached, 1024, 0},
        {FindingKind::kTextUnreached, 1030, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<Finding> findings = check_help_file(row.file);
    ASSERT_EQ(findings.size(), row.findings.size());
    for (std::size_t i = 0; i < findings.size(); ++i) {
      EXPECT_EQ(findings[i].kind, row.findings[i].kind) << i;
      EXPECT_EQ(findings[i].offset, row.findings[i].offset) << i;
      EXPECT_EQ(findings[i].number, row.findings[i].number) << i;
    }
  }
}

TEST(HelpFileReader, CompiledFilesHaveNoErrorsAndEntriesAtTextStarts) {
  std::mt19937 random(99);
  for (int round = 0; round < 500; ++round) {
    const test::Compiled compiled =
        test::compile_in_memory(test::random_source(random));
    if (!compiled.finished) continue;
    SCOPED_TRACE("round " + std::to_string(round));
    for (const Finding& finding : check_help_file(compiled.file)) {
      // Only text that no entry reaches is possible, from text before the
      // first marker or from a number given twice.
      EXPECT_EQ(finding.kind, FindingKind::kTextUnreached);
    }
  }
}

}  // namespace
}  // namespace korvan
