// Reading a help source into line pieces: CR, LF, 0x1A and the 255-byte cut,
// for every scan path built and through each of the reader's functions.
#include "formats/source_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "formats/line_scan.h"
#include "tests/in_process_compile.h"
#include "tests/reference_compiler.h"
#include "tests/test_support.h"

namespace korvan {
namespace {

using test::reference_pieces;
using test::temp_file_with;

using test::built_scan_paths;
using test::scan_path_name;

// Which of the reader's functions a test reads with: read_line_piece alone;
// take_clean_pieces and read_line_piece where it takes none, as the compiler
// does; or both in turns, so that pieces found by one are handed out by the
// other.
enum class Interface { kPieces, kBatches, kMixed };

struct ReadWay {
  ScanPath path = ScanPath::kPortable;
  Interface interface = Interface::kPieces;
};

std::string name_of(const ReadWay& way) {
  const char* const interfaces[] = {"Pieces", "Batches", "Mixed"};
  return scan_path_name(way.path) + "_" +
         interfaces[static_cast<std::size_t>(way.interface)];
}

std::vector<ReadWay> all_read_ways() {
  std::vector<ReadWay> ways;
  for (ScanPath path : built_scan_paths()) {
    for (Interface interface :
         {Interface::kPieces, Interface::kBatches, Interface::kMixed}) {
      ways.push_back({path, interface});
    }
  }
  return ways;
}

// Each piece as a string, with its line feed if it has one, and what the
// reader told of it and of the end of the input.
struct Pieces {
  std::vector<std::string> pieces;
  ReadStatus last = ReadStatus::kEnd;
  test::ReferenceReading reading;
  // The source, where known, to check where the reader says each byte of a
  // piece stood.
  const std::string* source = nullptr;
};

// Each byte of `piece` stands in the source where the reader says, in
// order, between where the piece begins and where it ends.
bool bytes_stand_where_told(const std::string& source, const LinePiece& piece,
                            std::uint64_t start, std::uint64_t end) {
  std::uint64_t after_last = start;
  for (std::size_t i = 0; i < piece.length; ++i) {
    const std::uint64_t at =
        piece.byte_offsets != nullptr ? piece.byte_offsets[i] : start + i;
    if (at < after_last || at >= end || at >= source.size() ||
        static_cast<unsigned char>(source[static_cast<std::size_t>(at)]) !=
            piece.bytes[i]) {
      return false;
    }
    after_last = at + 1;
  }
  return true;
}

void add_piece(Pieces& result, const LinePiece& piece, std::uint64_t end) {
  EXPECT_LE(piece.length + piece.has_line_feed, kMaxLinePiece);
  if (result.source != nullptr) {
    const std::uint64_t start =
        result.reading.pieces.empty() ? 0 : result.reading.pieces.back().end;
    EXPECT_TRUE(bytes_stand_where_told(*result.source, piece, start, end))
        << "piece " << result.pieces.size() << " from offset " << start;
  }
  if (piece.nul_free) {
    EXPECT_EQ(std::memchr(piece.bytes, '\0', piece.length), nullptr);
  }
  std::string bytes(reinterpret_cast<const char*>(piece.bytes), piece.length);
  if (piece.has_line_feed) bytes += '\n';
  result.pieces.push_back(bytes);
  result.reading.pieces.push_back({bytes, end, piece.stray_cr});
}

// Adds the pieces of a batch, walked as the compiler walks them; each ends
// where the next starts, the last where the reader stands now.
void add_clean_pieces(Pieces& result, const SourceReader& reader,
                      const CleanPieces& batch) {
  EXPECT_LE(batch.end - batch.start, kCleanBatchBytes);
  EXPECT_EQ(batch.buffer + batch.end, reader.buffer + reader.begin);
  std::vector<LinePiece> pieces;
  std::size_t line_feeds = 0;
  CleanPieces walked = batch;
  EXPECT_TRUE(for_each_clean_piece(
      walked,
      [&](const unsigned char* bytes, std::size_t length, bool has_line_feed) {
        pieces.push_back(clean_line_piece(bytes, length, has_line_feed));
        line_feeds += has_line_feed;
        return true;
      }));
  EXPECT_EQ(line_feeds, batch.line_end_count);
  // A walk to the end leaves none.
  EXPECT_EQ(walked.start, walked.end);
  EXPECT_EQ(walked.line_end_count, 0u);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const LinePiece& piece = pieces[i];
    EXPECT_EQ(std::memchr(piece.bytes, '\r', piece.length), nullptr);
    // The promised bytes behind a piece are readable (the sanitizer build
    // checks the reads).
    unsigned char readable[kPieceReadable];
    std::memcpy(readable, piece.bytes, kPieceReadable);
    const std::uint64_t end =
        i + 1 < pieces.size()
            ? reader.buffer_offset +
                  static_cast<std::uint64_t>(pieces[i + 1].bytes - batch.buffer)
            : source_offset(reader);
    add_piece(result, piece, end);
  }
}

Pieces read_pieces(std::FILE* file, std::size_t buffer_size, const ReadWay& way,
                   const std::string* source = nullptr) {
  Pieces result;
  result.source = source;
  SourceReader reader;
  if (!begin_source(reader, file, buffer_size, way.path)) {
    result.last = ReadStatus::kError;
    return result;
  }
  LinePiece piece;
  for (std::size_t turn = 0;; ++turn) {
    const bool take = way.interface == Interface::kBatches ||
                      (way.interface == Interface::kMixed && turn % 3 != 0);
    if (take) {
      CleanPieces batch = take_clean_pieces(reader);
      if (batch.start != batch.end) {
        add_clean_pieces(result, reader, batch);
        continue;
      }
    }
    result.last = read_line_piece(reader, piece);
    if (result.last != ReadStatus::kPiece) break;
    add_piece(result, piece, source_offset(reader));
  }
  result.reading.end = source_offset(reader);
  result.reading.ended_by_0x1a = reader.end_byte_offset != kNoOffset;
  if (result.reading.ended_by_0x1a) {
    EXPECT_EQ(reader.end_byte_offset, result.reading.end);
  }
  return result;
}

// The whole reading of `source` by the reader, with `buffer_size`.
test::ReferenceReading reading_of(const std::string& source,
                                  std::size_t buffer_size, const ReadWay& way) {
  std::FILE* file = temp_file_with(source);
  Pieces result = read_pieces(file, buffer_size, way, &source);
  std::fclose(file);
  EXPECT_EQ(result.last, ReadStatus::kEnd);
  return result.reading;
}

// Where a reading first differs from the reference, for failure messages.
std::string first_difference(const test::ReferenceReading& got,
                             const test::ReferenceReading& want) {
  const std::size_t common = std::min(got.pieces.size(), want.pieces.size());
  for (std::size_t i = 0; i < common; ++i) {
    const test::ReferencePiece& a = got.pieces[i];
    const test::ReferencePiece& b = want.pieces[i];
    if (!(a == b)) {
      return "piece " + std::to_string(i) + ": got " +
             std::to_string(a.bytes.size()) + " bytes ending at " +
             std::to_string(a.end) + ", stray CR " +
             std::to_string(static_cast<long long>(a.stray_cr)) + "; want " +
             std::to_string(b.bytes.size()) + " bytes ending at " +
             std::to_string(b.end) + ", stray CR " +
             std::to_string(static_cast<long long>(b.stray_cr));
    }
  }
  return "piece counts " + std::to_string(got.pieces.size()) + " and " +
         std::to_string(want.pieces.size()) + ", input ends at " +
         std::to_string(got.end) + " and " + std::to_string(want.end);
}

// `want` is the reading of `source` from `shift` on; `filler`, if given, is
// the reading of the bytes before, which end a line.
void expect_reading(const std::string& source, std::size_t buffer_size,
                    const ReadWay& way, test::ReferenceReading want,
                    std::uint64_t shift = 0,
                    const test::ReferenceReading* filler = nullptr) {
  const test::ReferenceReading got = reading_of(source, buffer_size, way);
  const std::size_t skip = filler ? filler->pieces.size() : 0;
  bool same = got.pieces.size() == skip + want.pieces.size() &&
              got.end == want.end + shift &&
              got.ended_by_0x1a == want.ended_by_0x1a;
  for (std::size_t i = 0; same && i < skip; ++i) {
    same = got.pieces[i] == filler->pieces[i];
  }
  for (test::ReferencePiece& piece : want.pieces) piece.end += shift;
  for (std::size_t i = 0; same && i < want.pieces.size(); ++i) {
    same = got.pieces[skip + i] == want.pieces[i];
  }
  if (same) return;
  if (filler != nullptr) {
    want.pieces.insert(want.pieces.begin(), filler->pieces.begin(),
                       filler->pieces.end());
  }
  want.end += shift;
  ADD_FAILURE() << first_difference(got, want);
}

void expect_reading_as_reference(const std::string& source,
                                 std::size_t buffer_size, const ReadWay& way) {
  expect_reading(source, buffer_size, way, test::reference_reading(source));
}

std::vector<std::string> pieces_of(const std::string& source,
                                   std::size_t buffer_size,
                                   const ReadWay& way) {
  std::FILE* file = temp_file_with(source);
  Pieces result = read_pieces(file, buffer_size, way);
  std::fclose(file);
  EXPECT_EQ(result.last, ReadStatus::kEnd);
  return result.pieces;
}

std::string line(std::size_t length, char fill = 'x') {
  return std::string(length, fill);
}

// The scan on its own, each path against the rule of its header spelt out
// byte by byte: whole blocks with the byte behind each, the first NUL or CR
// without a line feed behind it, room for another block's line feeds.
LineEnds plain_line_ends(const std::string& bytes, std::size_t capacity,
                         std::vector<std::uint32_t>& positions) {
  LineEnds ends;
  std::size_t at = 0;
  for (; at + kScanBlock < bytes.size() && ends.count + kScanBlock <= capacity;
       at += kScanBlock) {
    for (std::size_t k = at; k < at + kScanBlock; ++k) {
      if (bytes[k] == '\0' || (bytes[k] == '\r' && bytes[k + 1] != '\n')) {
        ends.clean = k;
        return ends;
      }
      if (bytes[k] == '\n') {
        positions.push_back(static_cast<std::uint32_t>(k));
        ++ends.count;
      }
    }
  }
  ends.clean = at;
  return ends;
}

// The per-path tests compare each built path with the portable one, so a
// build whose vector paths fell away would pass them all: this says which
// paths a build must hold. SSE2 is the baseline of x86-64, AVX2 is taken
// where the CPU has it, NEON on little-endian 64-bit ARM; the tool reads
// with the fastest unless the build asks for the portable scan.
// A walk of clean pieces stopped after every n-th piece and taken up again
// from what it hands back gives the pieces of one whole walk: stops inside a
// cut line, right after its last cut piece, at the empty piece behind a
// line of exactly 255 bytes, and among the cut pieces behind the batch's
// last line feed.
TEST(CleanPieces, AWalkStoppedAndTakenUpAgainGivesThePiecesOfOneWalk) {
  std::string source = ".1\n";
  const std::size_t lengths[] = {0, 1, 253, 254, 255, 256, 509, 510, 511};
  for (const std::size_t length : lengths) {
    source += std::string(length, 'a') + (length % 2 ? "\r\n" : "\n");
  }
  // A line longer than a batch's scan: the batch ends among its pieces.
  source += std::string(kCleanBatchBytes + 1000, 'z') + "\n";
  source += std::string(kCleanBatchBytes, 'b');
  std::FILE* file = temp_file_with(source);
  SourceReader reader;
  ASSERT_TRUE(begin_source(reader, file));
  struct Piece {
    const unsigned char* bytes;
    std::size_t length;
    bool has_line_feed;
    bool operator==(const Piece& other) const {
      return bytes == other.bytes && length == other.length &&
             has_line_feed == other.has_line_feed;
    }
  };
  for (int batches = 0; batches < 2; ++batches) {
    const CleanPieces batch = take_clean_pieces(reader);
    ASSERT_NE(batch.start, batch.end);
    std::vector<Piece> whole;
    CleanPieces once = batch;
    EXPECT_TRUE(for_each_clean_piece(
        once, [&](const unsigned char* bytes, std::size_t length, bool lf) {
          whole.push_back({bytes, length, lf});
          return true;
        }));
    ASSERT_GT(whole.size(), 5u);
    EXPECT_FALSE(whole.back().has_line_feed);  // the batch ends in a line
    for (std::size_t every = 1; every <= 3; ++every) {
      SCOPED_TRACE(every);
      std::vector<Piece> resumed;
      CleanPieces rest = batch;
      std::size_t walks = 0;
      bool done = false;
      while (!done && walks <= whole.size()) {
        ++walks;
        std::size_t taken = 0;
        done = for_each_clean_piece(
            rest, [&](const unsigned char* bytes, std::size_t length, bool lf) {
              resumed.push_back({bytes, length, lf});
              return ++taken < every;
            });
      }
      EXPECT_TRUE(resumed == whole);
      EXPECT_EQ(rest.start, rest.end);
      EXPECT_EQ(rest.line_end_count, 0u);
    }
  }
  std::fclose(file);
}

TEST(LineScan, BuildHoldsThePathsOfItsTarget) {
  bool fast_path_expected = false;
  ScanPath fastest = ScanPath::kPortable;
#if defined(__x86_64__) || defined(_M_X64)
  EXPECT_TRUE(scan_path_built(ScanPath::kSse2));
  fast_path_expected = true;
  fastest = ScanPath::kSse2;
#if defined(__GNUC__)
  const bool cpu_has_avx2 = __builtin_cpu_supports("avx2") != 0;
  EXPECT_EQ(scan_path_built(ScanPath::kAvx2), cpu_has_avx2);
  if (cpu_has_avx2) fastest = ScanPath::kAvx2;
#endif
#endif
#if defined(__aarch64__) && !defined(__ARM_BIG_ENDIAN)
  EXPECT_TRUE(scan_path_built(ScanPath::kNeon));
  fast_path_expected = true;
  fastest = ScanPath::kNeon;
#endif
#if defined(KORVAN_PORTABLE_SCAN)
  EXPECT_EQ(default_scan_path(), ScanPath::kPortable);
  (void)fast_path_expected;
  (void)fastest;
#else
  if (fast_path_expected) {
    EXPECT_EQ(default_scan_path(), fastest);
  }
#endif
  EXPECT_TRUE(scan_path_built(ScanPath::kPortable));
}

TEST(LineScan, EveryPathFindsTheLineEndsOfThePlainRule) {
  std::mt19937 random(1402);
  const std::string special = std::string("\n\n\r\r\0", 5);
  constexpr std::uint32_t kUntouched = 0xDEADBEEF;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const std::size_t size = random() % 700;
    if (round % 2 == 0) {
      // From lines of text to runs of nothing but CR and LF.
      bytes.assign(size, 'a');
      const std::size_t density = 1 + random() % 40;
      for (char& byte : bytes) {
        if (random() % density == 0) byte = special[random() % special.size()];
      }
    } else {
      // Short clean lines, so that CR LF often straddles two blocks, and now
      // and then a stray CR or NUL.
      while (bytes.size() < size) {
        bytes += line(random() % 12, 'b');
        const std::size_t kind = random() % 40;
        bytes += kind == 0   ? std::string("\r", 1)
                 : kind == 1 ? std::string("\0", 1)
                 : kind < 20 ? "\r\n"
                             : "\n";
      }
    }
    const std::size_t capacities[] = {kScanBlock, 100, 200, 1000};
    const std::size_t capacity = capacities[random() % 4];
    std::vector<std::uint32_t> want;
    const LineEnds plain = plain_line_ends(bytes, capacity, want);
    for (ScanPath path : built_scan_paths()) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " +
                   scan_path_name(path));
      std::vector<std::uint32_t> positions(capacity + 16, kUntouched);
      const LineEnds ends =
          find_line_ends(reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size(), positions.data(), capacity, path);
      ASSERT_EQ(ends.clean, plain.clean);
      ASSERT_EQ(ends.count, plain.count);
      ASSERT_TRUE(std::equal(want.begin(), want.end(), positions.begin()));
      for (std::size_t i = capacity; i < positions.size(); ++i) {
        ASSERT_EQ(positions[i], kUntouched) << "written past the capacity";
      }
    }
  }
}

// The blocks with a byte at or above 0x80, as the scan counts them where
// asked, on every path: exact for each block that holds a clean byte, with
// such bytes at the edges of blocks, beside 0x7F, and behind the byte where
// the scan stops; and the scan's other results as without the count.
TEST(LineScan, EveryPathCountsTheBlocksWithHighBytes) {
  std::mt19937 random(2312);
  const unsigned char high_bytes[] = {0x80, 0xC3, 0xFF};
  constexpr std::uint32_t kUntouched = 0xDEADBEEF;
  for (int round = 0; round < 3000; ++round) {
    const std::size_t size = random() % 700;
    std::string bytes;
    while (bytes.size() < size) {
      bytes += line(random() % 50, 'a');
      bytes += random() % 2 ? "\r\n" : "\n";
    }
    bytes.resize(size);
    const std::size_t highs = random() % 4;
    for (std::size_t i = 0; i < highs && size != 0; ++i) {
      // At the first or last byte of a block, or anywhere.
      const std::size_t block = random() % (size / kScanBlock + 1);
      const std::size_t where = random() % 3;
      std::size_t at = where == 0   ? block * kScanBlock
                       : where == 1 ? block * kScanBlock + kScanBlock - 1
                                    : random() % size;
      if (at >= size) at = size - 1;
      bytes[at] = static_cast<char>(high_bytes[random() % 3]);
    }
    if (size != 0 && random() % 2 == 0) bytes[random() % size] = '\x7F';
    if (size != 0 && random() % 4 == 0) {
      // A NUL or a stray CR where the scan stops, often at a block's first
      // byte, with the block's high byte in front of it or behind it.
      const std::size_t block = random() % (size / kScanBlock + 1);
      std::size_t at = random() % 2 ? block * kScanBlock : random() % size;
      if (at >= size) at = size - 1;
      bytes[at] = random() % 2 ? '\0' : '\r';
      if (at + 1 < size && bytes[at + 1] == '\n') bytes[at + 1] = 'c';
    }
    std::vector<std::uint32_t> unused;
    const LineEnds plain = plain_line_ends(bytes, 1000, unused);
    const std::size_t counted = (plain.clean + kScanBlock - 1) / kScanBlock;
    std::vector<std::uint32_t> want(counted + 1, 0);
    for (std::size_t k = 0; k < counted; ++k) {
      bool high = false;
      for (std::size_t i = k * kScanBlock; i < (k + 1) * kScanBlock; ++i) {
        high = high || static_cast<unsigned char>(bytes[i]) >= 0x80;
      }
      want[k + 1] = want[k] + (high ? 1 : 0);
    }
    const auto* const data =
        reinterpret_cast<const unsigned char*>(bytes.data());
    for (ScanPath path : built_scan_paths()) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " +
                   scan_path_name(path));
      std::vector<std::uint32_t> positions(1000);
      const LineEnds alone =
          find_line_ends(data, size, positions.data(), 1000, path);
      std::vector<std::uint32_t> counted_positions(1000);
      // One entry more than the scan may write, to see that it does not.
      const std::size_t entries = size / kScanBlock + 1;
      std::vector<std::uint32_t> high_before(entries + 1, kUntouched);
      const LineEnds ends = find_line_ends(data, size, counted_positions.data(),
                                           1000, path, high_before.data());
      ASSERT_EQ(ends.clean, alone.clean);
      ASSERT_EQ(ends.count, alone.count);
      ASSERT_TRUE(std::equal(
          positions.begin(),
          positions.begin() + static_cast<std::ptrdiff_t>(alone.count),
          counted_positions.begin()));
      ASSERT_EQ(ends.clean, plain.clean);
      for (std::size_t k = 0; k <= counted; ++k) {
        ASSERT_EQ(high_before[k], want[k]) << "entry " << k;
      }
      ASSERT_EQ(high_before[entries], kUntouched) << "written past the end";
    }
  }
}

// The reader's tests, once for each scan path and function: the fixture is
// named after the reader, and lives in a namespace of its own so that it
// does not hide the reader's type.
namespace by_way {

class SourceReader : public ::testing::TestWithParam<ReadWay> {};

TEST_P(SourceReader, SplitsBytesIntoPieces) {
  const ReadWay& way = GetParam();
  struct Row {
    const char* name;
    std::string source;
    std::vector<std::string> pieces;
  };
  const std::vector<Row> rows = {
      {"empty file", "", {}},
      {"LF line ends", "ab\ncd\n", {"ab\n", "cd\n"}},
      {"CR LF line ends", "ab\r\ncd\r\n", {"ab\n", "cd\n"}},
      {"CR inside a line vanishes", "a\rb\r\r\n\rc\n", {"ab\n", "c\n"}},
      {"CR alone at the end is no piece", "ab\n\r\r", {"ab\n"}},
      {"last line without line feed", "ab\ncd", {"ab\n", "cd"}},
      {"empty lines", "\n\r\n\n", {"\n", "\n", "\n"}},
      // A clean stretch at the start of the buffer whose first byte is a
      // line feed: the piece before it is empty, its CR test looks in
      // front of the buffer.
      {"line feed first in a clean stretch",
       "\n" + line(100) + "\n" + line(100) + "\r\n",
       {"\n", line(100) + "\n", line(100) + "\n"}},
      {"0x1A ends the input",
       "ab\n\x1A"
       "cd\n",
       {"ab\n"}},
      {"0x1A mid-line cuts the last piece",
       "ab\ncd\x1A"
       "ef\n",
       {"ab\n", "cd"}},
      {"0x1A first",
       "\x1A"
       "ab\n",
       {}},
      {"NUL and 0xFF are bytes like others",
       std::string("a\0b\xFF\n", 5),
       {std::string("a\0b\xFF\n", 5)}},
      {"254 bytes and line feed are one piece",
       line(254) + "\n",
       {line(254) + "\n"}},
      {"254 bytes, CR LF", line(254) + "\r\n", {line(254) + "\n"}},
      {"255 bytes give an empty piece after them",
       line(255) + "\n",
       {line(255), "\n"}},
      {"255 bytes, CR LF", line(255) + "\r\n", {line(255), "\n"}},
      {"256 bytes", line(256) + "\n", {line(255), "x\n"}},
      {"300 bytes", line(300) + "\r\n", {line(255), line(45) + "\n"}},
      {"600 bytes without line feed",
       line(600),
       {line(255), line(255), line(90)}},
      {"CRs do not count towards 255",
       line(100) + "\r\r" + line(155) + "\n",
       {line(255), "\n"}},
      {"cut piece may start with a marker",
       line(255) + ".12 Titel\n",
       {line(255), ".12 Titel\n"}},
  };
  // Small sources are read by the general path; inside a large one, the
  // same bytes are read by the path for clean stretches where they allow it.
  std::string prefix;
  std::vector<std::string> prefix_pieces;
  for (int i = 0; i < 300; ++i) {
    prefix += "p\r\n";
    prefix_pieces.push_back("p\n");
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(pieces_of(row.source, kReadBufferSize, way), row.pieces);
    EXPECT_EQ(reference_pieces(row.source), row.pieces) << "reference";
    if (row.source.empty() || row.source.back() != '\n' ||
        row.source.find('\x1A') != std::string::npos) {
      continue;
    }
    std::vector<std::string> embedded = prefix_pieces;
    embedded.insert(embedded.end(), row.pieces.begin(), row.pieces.end());
    embedded.insert(embedded.end(), prefix_pieces.begin(), prefix_pieces.end());
    EXPECT_EQ(pieces_of(prefix + row.source + prefix, kReadBufferSize, way),
              embedded)
        << "embedded";
  }
}

// The reader's fast paths and buffer refills against the plain rules, on
// random sources rich in the bytes that matter and in lines near 255 bytes.
// "Clean" sources hold no NUL and CRs only before line feeds, the common case
// that the reader takes without a copy; the others mix in stray CRs and NULs.
TEST_P(SourceReader, AgreesWithThePlainRulesOnRandomSources) {
  const ReadWay& way = GetParam();
  std::mt19937 random(20261222);
  const std::string dirty_alphabet = std::string("\r\r\n\n\nab.;\0\xFF", 11);
  const std::string clean_alphabet = "\n\n .;\xFF\t";
  for (int round = 0; round < 400; ++round) {
    const bool clean = round % 2 == 0;
    const std::string& alphabet = clean ? clean_alphabet : dirty_alphabet;
    std::string source;
    const std::size_t target = random() % 20000;
    while (source.size() < target) {
      const std::size_t run =
          random() % 3 == 0 ? 240 + random() % 30 : random() % 80;
      for (std::size_t i = 0; i < run; ++i) {
        source += random() % 4 == 0 ? alphabet[random() % alphabet.size()]
                                    : static_cast<char>('A' + random() % 26);
      }
      source += random() % 2 ? "\r\n" : "\n";
    }
    if (random() % 10 == 0) {
      source.insert(random() % (source.size() + 1), "\x1A");
    }
    // The smallest buffer makes refills happen inside pieces.
    const std::size_t buffer_size = random() % 2 ? 2048 : kReadBufferSize;
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(pieces_of(source, buffer_size, way), reference_pieces(source));
    expect_reading_as_reference(source, buffer_size, way);
  }
}

// A reader asked which clean pieces hold only ASCII: what it says holds,
// every clean piece whose blocks can hold no byte at or above 0x80 (none
// within 63 bytes of it) is said to, and the pieces are those of the rules.
TEST_P(SourceReader, TellsWhichCleanPiecesHoldOnlyAscii) {
  const ReadWay& way = GetParam();
  std::mt19937 random(1712);
  const std::string odd_bytes = std::string("\x80\xC3\xA4\xFF\x7F\0\r", 7);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string source;
    const std::size_t target = random() % 30000;
    while (source.size() < target) {
      source += line(random() % 3 == 0 ? 240 + random() % 30 : random() % 80,
                     static_cast<char>('A' + random() % 26));
      if (random() % 8 == 0) {
        source.insert(source.size() - random() % 20, 1,
                      odd_bytes[random() % odd_bytes.size()]);
      }
      source += random() % 2 ? "\r\n" : "\n";
    }
    // high_upto[i]: the bytes at or above 0x80 among source[0, i).
    std::vector<std::size_t> high_upto(source.size() + 1, 0);
    for (std::size_t i = 0; i < source.size(); ++i) {
      high_upto[i + 1] =
          high_upto[i] + (static_cast<unsigned char>(source[i]) >= 0x80);
    }
    std::size_t said_ascii = 0;
    std::vector<std::string> pieces;
    // `clean` for a piece of a scanned stretch, whose bytes stand together
    // in the source from `offset` on.
    const auto check = [&](std::uint64_t offset, const unsigned char* bytes,
                           std::size_t length, bool has_line_feed, bool clean,
                           bool ascii) {
      std::string piece(reinterpret_cast<const char*>(bytes), length);
      if (ascii) {
        ++said_ascii;
        EXPECT_TRUE(std::none_of(
            piece.begin(), piece.end(),
            [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; }))
            << "piece " << pieces.size() << " at " << offset;
      }
      const std::size_t at = static_cast<std::size_t>(offset);
      const std::size_t from = at < 63 ? 0 : at - 63;
      const std::size_t to = std::min(at + length + 63, source.size());
      if (clean && high_upto[to] == high_upto[from]) {
        EXPECT_TRUE(ascii) << "piece " << pieces.size() << " at " << offset;
      }
      if (has_line_feed) piece += '\n';
      pieces.push_back(piece);
    };
    std::FILE* file = temp_file_with(source);
    korvan::SourceReader reader;
    reader.find_high_bytes = true;
    ASSERT_TRUE(begin_source(
        reader, file, random() % 2 ? 2048 : std::size_t{1} << 16, way.path));
    LinePiece piece;
    for (std::size_t turn = 0;; ++turn) {
      if (way.interface == Interface::kBatches ||
          (way.interface == Interface::kMixed && turn % 3 != 0)) {
        CleanPieces batch = take_clean_pieces(reader);
        if (batch.start != batch.end) {
          for_each_clean_piece(
              batch, [&](const unsigned char* bytes, std::size_t length,
                         bool has_line_feed) {
                const auto at = static_cast<std::size_t>(bytes - batch.buffer);
                check(reader.buffer_offset + at, bytes, length, has_line_feed,
                      true, clean_bytes_ascii(batch, bytes, length));
                return true;
              });
          continue;
        }
      }
      const std::uint64_t offset = source_offset(reader);
      if (read_line_piece(reader, piece) != ReadStatus::kPiece) break;
      check(offset, piece.bytes, piece.length, piece.has_line_feed,
            piece.nul_free, piece.ascii_only);
    }
    std::fclose(file);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(pieces, reference_pieces(source));
    if (source.size() > 4096) {
      EXPECT_NE(said_ascii, 0U);
    }
  }
}

}  // namespace by_way

// Where the reader's first block ends, every kind of byte and line that
// matters, placed at each offset from 300 bytes before the end to a few
// bytes after it, for the smallest and for the default buffer; and the same
// where the reader's first scan for clean pieces stops.
struct BlockSeamCase {
  const char* name;
  std::string bytes;
};

void PrintTo(const BlockSeamCase& seam_case, std::ostream* out) {
  *out << seam_case.name;
}

class SourceReaderAtTheBlockEnd
    : public ::testing::TestWithParam<std::tuple<BlockSeamCase, ScanPath>> {};

// Lines of up to `width` bytes with CR LF, `size` bytes in all, the last
// byte a line feed, so that what follows starts a line.
std::string lines_of_size(std::size_t size, std::size_t width) {
  std::string bytes;
  while (bytes.size() + width + 2 <= size) bytes += line(width, 'f') + "\r\n";
  if (bytes.size() < size) bytes += line(size - bytes.size() - 1, 'g') + "\n";
  return bytes;
}

TEST_P(SourceReaderAtTheBlockEnd, ReadsAsTheReference) {
  const std::string& bytes = std::get<0>(GetParam()).bytes;
  const ScanPath path = std::get<1>(GetParam());
  struct Seam {
    std::size_t buffer_size;
    std::size_t block_end;
    std::size_t line_width;
  };
  const Seam seams[] = {
      // The first read takes the buffer rounded down to whole 4 KiB pages:
      // 4096 bytes for the smallest buffer.
      {2048, 4096, 40},
      // Longer lines keep the count of filler pieces down.
      {kReadBufferSize, kReadBufferSize, 200},
      // The first scan takes whole blocks, each with the byte behind it,
      // within its kCleanBatchBytes; lines of 100 bytes keep its line
      // feeds below what one scan lists, so it stops there.
      {kReadBufferSize, kCleanBatchBytes - kScanBlock, 100},
  };
  for (const Seam& seam : seams) {
    const std::size_t buffer_size = seam.buffer_size;
    const std::size_t block_end = seam.block_end;
    const std::string before = lines_of_size(block_end - 300, seam.line_width);
    const std::string after = "tail\r\n" + line(300, 't') + "\r\n.2\r\n";
    // `before` ends a line, so the reading of what follows it starts afresh:
    // the reference reads the long filler once.
    const test::ReferenceReading filler = test::reference_reading(before);
    for (std::size_t at = block_end - 300; at <= block_end + 8; ++at) {
      // The filler before the case keeps its lines short and ends in a line
      // feed, except that the case may also start inside a line.
      std::string source = before;
      source += line(at - before.size(), 'k');
      source += bytes;
      source += after;
      const test::ReferenceReading want =
          test::reference_reading(source.substr(before.size()));
      for (const Interface interface :
           {Interface::kPieces, Interface::kBatches}) {
        const ReadWay way{path, interface};
        SCOPED_TRACE("buffer " + std::to_string(buffer_size) + ", seam " +
                     std::to_string(block_end) + ", at " + std::to_string(at) +
                     ", " + name_of(way));
        expect_reading(source, buffer_size, way, want, before.size(), &filler);
        if (HasFailure()) return;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceReaderAtTheBlockEnd,
    ::testing::Combine(
        ::testing::Values(
            BlockSeamCase{"LineFeed", "\n"}, BlockSeamCase{"CrLf", "\r\n"},
            BlockSeamCase{"CrCrLf", "a\r\r\nb\n"},
            BlockSeamCase{"LoneCr", "a\rb\n"},
            BlockSeamCase{"LoneCrThenComment", "a\r;b\n\n"},
            BlockSeamCase{"Nul", std::string("a\0b\r\n", 5)},
            BlockSeamCase{"Eof1A",
                          "ab\x1A"
                          "cd\n"},
            BlockSeamCase{"Marker", "\n.12 Titel\r\n"},
            BlockSeamCase{"Comment", "\n; Kommentar\r\n"},
            BlockSeamCase{"Line254", "\n" + line(254) + "\r\n"},
            BlockSeamCase{"Line255", "\n" + line(255) + "\r\n"},
            BlockSeamCase{"Line256", "\n" + line(256) + "\n"},
            BlockSeamCase{"Line300CutIntoMarker",
                          "\n" + line(255) + ".5" + line(43) + "\r\n"},
            BlockSeamCase{"Line600", "\n" + line(600) + "\r\n"},
            BlockSeamCase{"Line255ThenCr", "\n" + line(255) + "\rx\n"}),
        ::testing::ValuesIn(built_scan_paths())),
    [](const ::testing::TestParamInfo<std::tuple<BlockSeamCase, ScanPath>>&
           case_info) {
      return std::string(std::get<0>(case_info.param).name) + "_" +
             scan_path_name(std::get<1>(case_info.param));
    });

#if defined(__GLIBC__)
// A stream that yields `good` bytes of text and then fails, as a disk or a
// network file system can.
struct FailingSource {
  std::string bytes;
  std::size_t offset = 0;
};

ssize_t read_then_fail(void* cookie, char* out, size_t size) {
  auto* source = static_cast<FailingSource*>(cookie);
  if (source->offset == source->bytes.size()) {
    errno = EIO;
    return -1;
  }
  const std::size_t n = std::min(size, source->bytes.size() - source->offset);
  std::memcpy(out, source->bytes.data() + source->offset, n);
  source->offset += n;
  return static_cast<ssize_t>(n);
}

std::FILE* failing_file(FailingSource& source) {
  cookie_io_functions_t functions{};
  functions.read = read_then_fail;
  std::FILE* file = fopencookie(&source, "rb", functions);
  std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

namespace by_way {

TEST_P(SourceReader, ReadErrorIsNotTheEndOfTheInput) {
  struct Row {
    const char* name;
    std::string good;
    ReadStatus last;
  };
  const std::string block(5000, 'a');
  const std::vector<Row> rows = {
      {"at the first read", "", ReadStatus::kError},
      {"after some lines", block + "\n" + block + "\n", ReadStatus::kError},
      // Behind a 0x1A nothing counts, not even an error.
      {"behind 0x1A", block + "\n\x1A", ReadStatus::kEnd},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FailingSource source{row.good};
    std::FILE* file = failing_file(source);
    const Pieces result = read_pieces(file, 2048, GetParam());
    std::fclose(file);
    EXPECT_EQ(result.last, row.last);
    // What was handed out before the error is what the file holds.
    const std::vector<std::string> all = reference_pieces(row.good);
    ASSERT_LE(result.pieces.size(), all.size());
    EXPECT_TRUE(
        std::equal(result.pieces.begin(), result.pieces.end(), all.begin()));
    if (row.last == ReadStatus::kEnd) {
      EXPECT_EQ(result.pieces, all);
    }
  }
}

}  // namespace by_way
#endif

namespace by_way {

INSTANTIATE_TEST_SUITE_P(, SourceReader, ::testing::ValuesIn(all_read_ways()),
                         [](const ::testing::TestParamInfo<ReadWay>& way) {
                           return name_of(way.param);
                         });

}  // namespace by_way

}  // namespace
}  // namespace korvan
