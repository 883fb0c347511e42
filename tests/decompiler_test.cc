// Decompiling help files into sources that compile back to the same texts.
#include "dump/decompiler.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/in_memory_compile.h"
#include "tests/source_generator.h"
#include "tests/test_support.h"

namespace korvan {
namespace {

// Every help text 1 to 256 as its records, "-" for an undefined one.
std::vector<std::vector<std::string>> texts_of(const std::string& file) {
  std::vector<std::vector<std::string>> texts;
  for (int number = 1; number <= 256; ++number) {
    const HelpText text = read_help_text(file, number);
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
  const test::Compiled result = test::compile_in_memory(source);
  EXPECT_TRUE(result.finished) << source;
  return result.file;
}

std::string recompiled(const std::string& file) {
  const DecompileResult decompiled = decompile_help_file(file);
  EXPECT_TRUE(decompiled.ok) << decompiled.reason;
  return compiled(decompiled.source);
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
    ASSERT_TRUE(decompiled.ok) << decompiled.reason;
    EXPECT_EQ(decompiled.source, row.decompiled);
    EXPECT_EQ(compiled(decompiled.source), file);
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
  };
  const std::vector<Row> rows = {
      {"starts with ;", std::string("ok\0;x\0\xFF", 8), 1027},
      {"starts with .", std::string(".x\0\xFF", 4), 1024},
      {"holds CR", std::string("a\rb\0\xFF", 5), 1024},
      {"holds LF", std::string("ok\0a\nb\0\xFF", 9), 1027},
      {"holds 0x1A", std::string("a\x1A\0\xFF", 4), 1024},
      {"longer than 255", std::string(256, 'l') + std::string("\0\xFF", 2),
       1024},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const DecompileResult result =
        decompile_help_file(test::help_file_bytes({{1, 1024}}, row.text));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.bad_offset, row.offset);
  }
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
        test::compile_in_memory(test::random_source(random));
    if (!any.finished) continue;
    ASSERT_EQ(texts_of(recompiled(any.file)), texts_of(any.file));
  }
}

}  // namespace
}  // namespace korvan
