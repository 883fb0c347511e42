// The line compiler on help sources given as strings: exact output bytes, and
// the failures it reports to the run sequence.
#include "compiler/line_compiler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/in_process_compile.h"
#include "tests/reference_compiler.h"
#include "tests/source_generator.h"
#include "tests/test_support.h"

namespace korvan {
namespace {

using test::bytes;
using test::help_file_bytes;
using test::temp_file_with;

using test::Compiled;

Compiled compile(const std::string& source,
                 std::uint64_t start = kFirstTextOffset,
                 ScanPath path = default_scan_path()) {
  // A small read buffer makes refills happen inside the sources below.
  Compiled compiled = test::compile_in_process(source, start, 2048, path);
  if (compiled.result.failure == CompileFailure::kNone) {
    EXPECT_TRUE(compiled.finished);
  }
  return compiled;
}

TEST(LineCompiler, CompilesSourcesToExactBytes) {
  struct Row {
    const char* name;
    std::string source;
    std::string file;
  };
  const std::string x254(254, 'x');
  const std::string x255(255, 'x');
  const std::vector<Row> rows = {
      {"worked example with offsets", ".1\n1234567\n\n.3\nA\n",
       help_file_bytes({{1, 1024}, {3, 1034}}, bytes("1234567\0\0\xFF"
                                                     "A\0\xFF"))},
      {"comment first, CR LF",
       "; Kommentar\r\n.1\r\nZeile\r\n\r\n.3\r\nEnde\r\n",
       help_file_bytes({{1, 1024}, {3, 1032}}, bytes("Zeile\0\0\xFF"
                                                     "Ende\0\xFF"))},
      {"two markers first share the text", ".5\n.6\nT\n",
       help_file_bytes({{5, 1024}, {6, 1024}}, bytes("T\0\xFF"))},
      {"two markers after text: the first is empty", "T\n.5\n.6\nU\n",
       help_file_bytes({{5, 1027}, {6, 1028}}, bytes("T\0\xFF\xFFU\0\xFF"))},
      {"comments between markers change nothing", ".5\n;x\n;y\n.6\nT\n",
       help_file_bytes({{5, 1024}, {6, 1024}}, bytes("T\0\xFF"))},
      {"marker at the very end", ".1\nT\n.2\n",
       help_file_bytes({{1, 1024}, {2, 1027}}, bytes("T\0\xFF\xFF"))},
      {"duplicate number keeps the last", ".7\nA\n.7\nB\n",
       help_file_bytes({{7, 1027}}, bytes("A\0\xFF"
                                          "B\0\xFF"))},
      {"numbers out of order", ".9\nA\n.2 Titel\nB\n",
       help_file_bytes({{9, 1024}, {2, 1027}}, bytes("A\0\xFF"
                                                     "B\0\xFF"))},
      {"number 256 fills the last entry", ".256\nX\n",
       help_file_bytes({{256, 1024}}, bytes("X\0\xFF"))},
      {"last line without line feed", ".1\nEnde",
       help_file_bytes({{1, 1024}}, bytes("Ende\0\xFF"))},
      {"0x1A in mid-file", ".1\nA\n\x1A.2\nB\n",
       help_file_bytes({{1, 1024}}, bytes("A\0\xFF"))},
      {"0x1A in mid-line",
       ".1\nAB\x1A"
       "CD\n",
       help_file_bytes({{1, 1024}}, bytes("AB\0\xFF"))},
      {"NUL cuts the text, 0xFF is kept", bytes(".1\nA\0B\n\xFFZ\n"),
       help_file_bytes({{1, 1024}}, bytes("A\0\xFFZ\0\xFF"))},
      // The NUL is the last byte of the text: the record ends there all the
      // same, with no second NUL.
      {"text line ending in NUL", bytes(".1\nAB\0\nCD\0\r\nE\0"),
       help_file_bytes({{1, 1024}}, bytes("AB\0CD\0E\0\xFF"))},
      {"cut piece ending in NUL",
       ".1\n" + std::string(254, 'x') + bytes("\0y\n"),
       help_file_bytes({{1, 1024}},
                       std::string(254, 'x') + bytes("\0y\0\xFF"))},
      // A lone CR makes the reader copy the piece; the empty line after it
      // is a text line, whether it comes straight from the buffer or is
      // copied too (CR CR LF).
      {"empty lines after a copied comment", ";a\rb\n\n;c\rd\n\r\r\n.1\nT\n",
       help_file_bytes({{1, 1027}}, bytes("\0\0\xFFT\0\xFF"))},
      {"empty lines after a copied marker", ".\r1\n\n.\r2\n\r\r\n",
       help_file_bytes({{1, 1024}, {2, 1026}}, bytes("\0\xFF\0\xFF"))},
      {"blank before . or ; is text", ".1\n .2\n ;x\n",
       help_file_bytes({{1, 1024}}, bytes(" .2\0 ;x\0\xFF"))},
      {"254-byte line", ".1\n" + x254 + "\n",
       help_file_bytes({{1, 1024}}, x254 + bytes("\0\xFF"))},
      {"255-byte line gives an empty record", ".1\n" + x255 + "\r\n",
       help_file_bytes({{1, 1024}}, x255 + bytes("\0\0\xFF"))},
      {"256-byte line", ".1\n" + x255 + "y\n",
       help_file_bytes({{1, 1024}}, x255 + bytes("\0y\0\xFF"))},
      {"cut line continues as a marker", ".1\n" + x255 + ".2\nB\n",
       help_file_bytes({{1, 1024}, {2, 1281}}, x255 + bytes("\0\xFF"
                                                            "B\0\xFF"))},
      {"cut line continues as a comment", ".1\n" + x255 + ";rest\nB\n",
       help_file_bytes({{1, 1024}}, x255 + bytes("\0B\0\xFF"))},
      {"255-byte comment is followed by an empty line",
       ".1\n;" + std::string(254, 'c') + "\n",
       help_file_bytes({{1, 1024}}, bytes("\0\xFF"))},
      {"text before the first marker belongs to no help text",
       "Vorwort\n.1\nA\n",
       help_file_bytes({{1, 1033}}, bytes("Vorwort\0\xFF"
                                          "A\0\xFF"))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Compiled compiled = compile(row.source);
    EXPECT_EQ(compiled.result.failure, CompileFailure::kNone);
    EXPECT_EQ(compiled.file, row.file);
  }
}

TEST(LineCompiler, LfAndCrLfSourcesGiveIdenticalFiles) {
  const std::string lf =
      "; Hilfen\n.1 Start\nErste Zeile\n\n  eingerueckt\n.2\n.3\nDrei\n";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const Compiled from_lf = compile(lf);
  const Compiled from_crlf = compile(crlf);
  EXPECT_EQ(from_lf.result.failure, CompileFailure::kNone);
  EXPECT_EQ(from_lf.file, from_crlf.file);
  EXPECT_GT(from_lf.file.size(), 1025u);
}

using test::built_scan_paths;

// The compiler against the plain reference on random sources, with each
// scan path.
TEST(LineCompiler, AgreesWithTheReferenceOnRandomSources) {
  std::mt19937 random(4711);
  for (int round = 0; round < 2000; ++round) {
    const std::string source = test::random_source(random);
    const test::ReferenceResult expected = test::reference_compile(source);
    for (ScanPath path : built_scan_paths()) {
      SCOPED_TRACE("round " + std::to_string(round) + ", path " +
                   test::scan_path_name(path));
      const Compiled compiled = compile(source, kFirstTextOffset, path);
      if (expected.ok) {
        ASSERT_EQ(compiled.result.failure, CompileFailure::kNone);
        ASSERT_EQ(compiled.file, expected.file);
      } else {
        ASSERT_EQ(compiled.result.failure, CompileFailure::kBadHelpTextNumber);
        ASSERT_EQ(compiled.result.line_number, expected.bad_line);
      }
    }
  }
}

// Every length of a line, each way it can end, through the batch path: the
// record copies come in fixed sizes, and a byte past the end of one size
// must come from the source all the same.
TEST(LineCompiler, EveryLineLengthGivesItsExactRecord) {
  for (const char* line_end : {"\n", "\r\n"}) {
    std::string source = ".1\r\n";
    for (std::size_t length = 0; length <= 600; ++length) {
      for (std::size_t i = 0; i < length; ++i) {
        source += static_cast<char>('A' + (length * 7 + i) % 26);
      }
      source += line_end;
      // A comment and a marker now and then, which the batch walk sets
      // apart from text lines.
      if (length % 37 == 0) source += "; Kommentar\r\n";
      if (length % 101 == 0)
        source += "." + std::to_string(length / 101 + 2) + "\n";
    }
    const test::ReferenceResult expected = test::reference_compile(source);
    ASSERT_TRUE(expected.ok);
    for (ScanPath path : built_scan_paths()) {
      for (std::size_t buffer : {std::size_t{2048}, kReadBufferSize}) {
        SCOPED_TRACE(std::string(line_end[0] == '\r' ? "CR LF" : "LF") +
                     ", path " + test::scan_path_name(path) + ", buffer " +
                     std::to_string(buffer));
        const Compiled compiled =
            test::compile_in_process(source, kFirstTextOffset, buffer, path);
        ASSERT_EQ(compiled.result.failure, CompileFailure::kNone);
        EXPECT_EQ(compiled.file, expected.file);
      }
    }
  }
}

// After a refill the unread bytes may start with an empty line, whose piece
// the batch walk measures by the byte in front of it: a CR left there from
// the buffer's earlier bytes must not count as that line's own. A NUL line
// after some CR LF lines shifts where the scan's blocks fall, and so where
// the unread bytes land in the buffer.
TEST(LineCompiler, EmptyLinesRightBehindARefill) {
  for (const char* lead : {"", "\n"}) {
    for (std::size_t shift = 0; shift < 64; ++shift) {
      std::string source = lead;
      for (int i = 0; i < 32; ++i) source += "\r\n";
      source += std::string(shift, 'a');
      source += std::string(1, '\0') + "\n";
      source += std::string(8000, '\n');
      source += ".1 Titel\nText\n";
      const test::ReferenceResult expected = test::reference_compile(source);
      ASSERT_TRUE(expected.ok);
      for (ScanPath path : built_scan_paths()) {
        SCOPED_TRACE(std::string("lead ") + (lead[0] == 0 ? "none" : "LF") +
                     ", shift " + std::to_string(shift) + ", path " +
                     test::scan_path_name(path));
        const Compiled compiled =
            test::compile_in_process(source, kFirstTextOffset, 2048, path);
        ASSERT_EQ(compiled.result.failure, CompileFailure::kNone);
        EXPECT_EQ(compiled.file, expected.file);
      }
    }
  }
}

TEST(LineCompiler, BadHelpTextNumberNamesItsLinePiece) {
  struct Row {
    const char* name;
    std::string source;
    std::uint64_t line;
  };
  const std::vector<Row> rows = {
      {"no number", ".\n", 1},
      {"zero after comments", ";a\n;b\n.1\nText\n.0\n", 5},
      {"257", ".257\n", 1},
      {"negative", ".1\nA\n.-3\n", 3},
      {"letters", ".1\n\n.Titel\n", 3},
      {"huge", ".18446744073709551617\n", 1},
      {"cut pieces count", std::string(300, 'x') + "\n.999\n", 3},
      {"255-byte line counts its empty piece", std::string(255, 'x') + "\n.0\n",
       3},
      {"CR LF lines", ";a\r\n.1\r\n.x\r\n", 3},
      {"the first of two bad numbers", ".0\n.1\nText\n.300\n", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Compiled compiled = compile(row.source);
    EXPECT_EQ(compiled.result.failure, CompileFailure::kBadHelpTextNumber);
    EXPECT_EQ(compiled.result.line_number, row.line);
  }
}

TEST(LineCompiler, RefusesAnyByteAtOffset2To32) {
  struct Row {
    const char* name;
    std::string source;
    std::uint64_t start;
    CompileFailure failure;
  };
  const std::uint64_t limit = kMaxHelpFileSize;
  const std::vector<Row> rows = {
      // "abc" and its NUL end at limit - 2; the last terminator fits.
      {"record just fits", "abc\n", limit - 5, CompileFailure::kNone},
      {"record one byte too long", "abcde\n", limit - 5,
       CompileFailure::kTooLarge},
      {"terminator at a marker", "abc\n.1\n", limit - 4,
       CompileFailure::kTooLarge},
      {"marker entry would be 2^32", "abc\n.1\n", limit - 5,
       CompileFailure::kTooLarge},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(compile(row.source, row.start).result.failure, row.failure);
  }
}

// The same limit where the lines come in batches of clean pieces, whose room
// is made for the whole batch at once: near 2^32 each record is checked on
// its own, so the first one that does not fit fails, wherever it stands in
// its batch.
TEST(LineCompiler, RefusesTheFirstRecordPast2To32InABatch) {
  // 2000 records of 30 bytes: 29 bytes of text and the NUL.
  std::string source;
  for (int i = 0; i < 2000; ++i) source += std::string(29, 'r') + "\r\n";
  const std::uint64_t limit = kMaxHelpFileSize;
  for (ScanPath path : built_scan_paths()) {
    for (const std::uint64_t fitting : {0u, 7u, 300u, 1999u}) {
      for (const std::uint64_t spare : {0u, 29u}) {
        SCOPED_TRACE("path " + test::scan_path_name(path) + ", " +
                     std::to_string(fitting) + " records fit, " +
                     std::to_string(spare) + " bytes spare");
        const Compiled compiled =
            compile(source, limit - 30 * fitting - spare, path);
        EXPECT_EQ(compiled.result.failure, CompileFailure::kTooLarge);
        EXPECT_EQ(compiled.result.line_number, fitting + 1);
      }
    }
    // All records fit; the last terminator needs one byte more.
    const Compiled all_fit = compile(source, limit - 30 * 2000 - 1, path);
    EXPECT_EQ(all_fit.result.failure, CompileFailure::kNone);
    EXPECT_TRUE(all_fit.finished);
    const Compiled no_room_for_the_end =
        test::compile_in_process(source, limit - 30 * 2000, 2048, path);
    EXPECT_EQ(no_room_for_the_end.result.failure, CompileFailure::kNone);
    EXPECT_FALSE(no_room_for_the_end.finished);
  }
}

// Lines cut into pieces of 255 bytes write one byte more than they read
// (each cut piece gets a NUL of its own), so a batch of them near 2^32 needs
// more room than its bytes: the first record that does not fit fails, at
// every distance from the limit.
TEST(LineCompiler, RefusesTheFirstCutPiecePast2To32InABatch) {
  std::string source;
  for (int i = 0; i < 40; ++i) source += std::string(600, 'c') + "\n";
  // What each line piece writes, in order: 256, 256 and 91 bytes a line.
  std::vector<std::uint64_t> writes;
  for (const std::string& piece : test::reference_pieces(source)) {
    writes.push_back(piece.back() == '\n' ? piece.size() : piece.size() + 1);
  }
  const std::uint64_t limit = kMaxHelpFileSize;
  for (ScanPath path : built_scan_paths()) {
    for (std::uint64_t distance = 1; distance <= 40 * 603 + 1;
         distance += distance < 1200 ? 1 : 97) {
      SCOPED_TRACE("path " + test::scan_path_name(path) + ", start " +
                   std::to_string(distance) + " bytes below 2^32");
      std::uint64_t position = limit - distance;
      std::uint64_t refused = 0;  // the line piece that does not fit, or 0
      for (std::size_t i = 0; i < writes.size() && refused == 0; ++i) {
        if (position + writes[i] > limit) refused = i + 1;
        position += writes[i];
      }
      const Compiled compiled =
          test::compile_in_process(source, limit - distance, 2048, path);
      if (refused != 0) {
        ASSERT_EQ(compiled.result.failure, CompileFailure::kTooLarge);
        ASSERT_EQ(compiled.result.line_number, refused);
      } else {
        ASSERT_EQ(compiled.result.failure, CompileFailure::kNone);
        // The last terminator needs one byte more.
        ASSERT_EQ(compiled.finished, position + 1 <= limit);
      }
    }
  }
}

TEST(LineCompiler, WriteErrorStopsTheCompiler) {
  // A stream opened for reading refuses every write.
  test::TempDir dir;
  test::write_file(dir / "out", "");
  std::FILE* in = temp_file_with(".1\n" + std::string(300000, 'x') + "\n");
  std::FILE* out = std::fopen((dir / "out").string().c_str(), "rb");
  ASSERT_NE(out, nullptr);
  std::setvbuf(out, nullptr, _IONBF, 0);
  SourceReader reader;
  HelpFileWriter writer;
  Index index{};
  ASSERT_TRUE(begin_source(reader, in));
  begin_help_file(writer, out);
  const CompileResult result = compile_source(reader, writer, index);
  EXPECT_EQ(result.failure, CompileFailure::kWriteError);
  EXPECT_EQ(writer.status, WriteStatus::kWriteError);
  EXPECT_FALSE(finish_help_file(writer, index));
  std::fclose(in);
  std::fclose(out);
}

}  // namespace
}  // namespace korvan
