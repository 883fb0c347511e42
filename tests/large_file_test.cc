// Files past 2 GiB, where a 32-bit long or a 32-bit file offset would stop
// the programs: the one seek, korvan reading and replacing such files and
// writing up to 4 GiB, korvan-dump reading them and korvan-lint counting
// behind a 0x1A that stands past 2^31 or in a stream that stands past 4 GiB.
// Sparse files keep the big ones cheap where the file system has them.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "formats/file_seek.h"
#include "formats/source_reader.h"
#include "korvan/help_file.h"
#include "korvan/help_file_reader.h"
#include "lint/checker.h"
#include "lint/findings.h"
#include "tests/test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace korvan::test {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// Writes `bytes` at `offset` of the file at `path`, creating it; the bytes
// before stay a hole where never written. Through the C++ streams, whose
// offsets have 64 bits everywhere: another route than the one tested.
bool write_at(const fs::path& path, std::uint64_t offset,
              const std::string& bytes) {
  if (!fs::exists(path)) std::ofstream(path, std::ios::binary);
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

// A file of `size` bytes, all zeros but `parts` (offset, bytes); false
// where there is no room for it.
bool sparse_file(
    const fs::path& path, std::uint64_t size,
    const std::vector<std::pair<std::uint64_t, std::string>>& parts) {
  std::error_code error;
  fs::resize_file(path, 0, error);
  if (!write_at(path, size - 1, std::string(1, '\0'))) return false;
  for (const auto& [offset, bytes] : parts) {
    if (!write_at(path, offset, bytes)) return false;
  }
  return fs::file_size(path) == size;
}

bool slow_here() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return std::getenv("KORVAN_TEST_EMULATOR") != nullptr;
}

TEST(LargeFiles, SeekReachesEveryOffsetTo4GiB) {
  TempDir dir;
  const fs::path path = dir / "big";
  const std::vector<std::uint64_t> offsets = {
      0,
      (std::uint64_t{1} << 31) - 1,
      std::uint64_t{1} << 31,
      3 * kGiB + 5,
      (std::uint64_t{1} << 32) - 1,
      std::uint64_t{1} << 32,
  };
  std::vector<std::pair<std::uint64_t, std::string>> parts;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    parts.emplace_back(offsets[i], std::string(1, static_cast<char>('a' + i)));
  }
  if (!sparse_file(path, (std::uint64_t{1} << 32) + 16, parts)) {
    GTEST_SKIP() << "no room for a sparse file past 4 GiB";
  }
  std::FILE* file = std::fopen(path.string().c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // Out of order, so that each seek comes from elsewhere.
  for (std::size_t k = offsets.size(); k-- > 0;) {
    for (const std::size_t i : {k, offsets.size() - 1 - k}) {
      SCOPED_TRACE(offsets[i]);
      ASSERT_TRUE(seek_to(file, offsets[i]));
      std::uint64_t told = 0;
      EXPECT_TRUE(tell_position(file, told));
      EXPECT_EQ(told, offsets[i]);
      EXPECT_EQ(std::fgetc(file), 'a' + static_cast<int>(i));
    }
  }
  std::fclose(file);
}

// A source read from where its stream stands past 4 GiB is measured there
// and held to its size: cut while it is read, it fails to read.
TEST(LargeFiles, SourcePast4GiBIsHeldToItsSize) {
  constexpr std::uint64_t kStart = (std::uint64_t{1} << 32) + 8;
  constexpr std::size_t kBuffer = 16384;
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut while read" : "left alone");
    TempDir dir;
    const fs::path path = dir / "big.txt";
    std::string tail;
    while (tail.size() < 4 * kBuffer) tail += ".1 Text\n";
    if (!sparse_file(path, kStart + tail.size(), {{kStart, tail}})) {
      GTEST_SKIP() << "no room for a sparse file past 4 GiB";
    }
    std::FILE* file = std::fopen(path.string().c_str(), "rb");
    ASSERT_NE(file, nullptr);
    (void)std::setvbuf(file, nullptr, _IONBF, 0);
    ASSERT_TRUE(seek_to(file, kStart));
    SourceReader reader;
    ASSERT_TRUE(begin_source(reader, file, kBuffer));
    EXPECT_EQ(reader.expected_size, tail.size());
    if (cut) fs::resize_file(path, kStart + 2 * kBuffer);
    LinePiece piece;
    ReadStatus status = ReadStatus::kPiece;
    std::uint64_t pieces = 0;
    while ((status = read_line_piece(reader, piece)) == ReadStatus::kPiece) {
      ++pieces;
    }
    std::fclose(file);
    EXPECT_EQ(status, cut ? ReadStatus::kError : ReadStatus::kEnd);
    if (!cut) {
      EXPECT_EQ(pieces, tail.size() / 8);
    }
  }
}

// The help file that a source compiles to when its one text line is `zeros`
// NUL bytes and "Ende" follows: each piece of 255 NULs is an empty record.
std::uint64_t size_of_zero_line_file(std::uint64_t zeros) {
  return kFirstTextOffset + (zeros + 254) / 255 + 5 + 1;
}

// A source of 3 GiB, mostly a hole of NUL bytes: read to its end, and an
// existing help file of 3 GiB replaced.
TEST(LargeFiles, KorvanReadsAndReplacesFilesPast2GiB) {
  if (slow_here()) GTEST_SKIP() << "3 GiB take too long here";
  TempDir dir;
  const std::uint64_t size = 3 * kGiB;
  const std::uint64_t zeros = size - 3 - 6;  // not a multiple of 255
  ASSERT_NE(zeros % 255, 0u);
  if (!sparse_file(dir / "big.txt", size,
                   {{0, ".1\n"}, {size - 6, "\nEnde\n"}}) ||
      !sparse_file(dir / "big.hlp", size, {})) {
    GTEST_SKIP() << "no room for sparse files of 3 GiB";
  }
  const ProcessResult run = run_korvan(dir.path(), {"big"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "");
  const std::uint64_t expected = size_of_zero_line_file(zeros);
  ASSERT_EQ(fs::file_size(dir / "big.hlp"), expected);
  const std::string file = read_file(dir / "big.hlp");
  EXPECT_EQ(decode_index_entry(
                reinterpret_cast<const unsigned char*>(file.data()), 0),
            kFirstTextOffset);
  EXPECT_EQ(file.substr(file.size() - 7), std::string("\0Ende\0\xFF", 7));
}

// A help file of 3 GiB whose texts stand past 2^31 and past 3 GiB.
TEST(LargeFiles, DumpReadsTextsPast2GiB) {
  if (slow_here()) GTEST_SKIP() << "3 GiB take too long here";
  TempDir dir;
  const std::uint64_t size = 3 * kGiB;
  const std::uint64_t middle = (std::uint64_t{1} << 31) + 10;
  const std::uint64_t last = size - 6;
  Index index{};
  index[0] = static_cast<std::uint32_t>(last);
  index[1] = static_cast<std::uint32_t>(middle);
  const EncodedIndex encoded = encode_index(index);
  if (!sparse_file(dir / "x.hlp", size,
                   {{0, std::string(encoded.begin(), encoded.end())},
                    {middle - 1, std::string("\xFFMitte\0\xFF", 8)},
                    {last - 1, std::string("\xFF"
                                           "Ende\0\xFF",
                                           7)}})) {
    GTEST_SKIP() << "no room for a sparse file of 3 GiB";
  }
  ProcessResult run = run_korvan_dump(dir.path(), {"x.hlp", "1"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Ende\n");
  run = run_korvan_dump(dir.path(), {"x.hlp", "2"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Mitte\n");
  run = run_korvan_dump(dir.path(), {"x.hlp"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Hilfstext     Offset  Zeilen   Bytes\n"
            "        1 " +
                std::to_string(last) +
                "       1       4\n"
                "        2 " +
                std::to_string(middle) + "       1       5\n");
}

// A 0x1A past 2^31 bytes: the bytes behind it are counted from the file,
// as for any other 0x1A.
TEST(LargeFiles, LintCountsBehindAnEndBytePast2GiB) {
  if (slow_here()) GTEST_SKIP() << "2 GiB take too long here";
  TempDir dir;
  // Lines of 254 bytes, which give no finding, up to past 2^31.
  const std::string line = std::string(254, 'x') + "\n";
  std::string block;
  while (block.size() < (std::size_t{1} << 20)) block += line;
  const std::uint64_t lines_per_block = block.size() / line.size();
  {
    std::ofstream out(dir / "x.txt", std::ios::binary);
    out << ".1\n";
    for (std::uint64_t done = 0; done < (std::uint64_t{1} << 31);
         done += block.size()) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    out << "\x1A"
           "Rest\nund mehr";
    ASSERT_TRUE(static_cast<bool>(out)) << "no room for 2 GiB";
  }
  const std::uint64_t blocks =
      ((std::uint64_t{1} << 31) + block.size() - 1) / block.size();
  const std::uint64_t end_line = 2 + blocks * lines_per_block;
  const ProcessResult run = run_korvan_lint(dir.path(), {"x.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, console("x.txt:" + std::to_string(end_line) +
                             ":1: Warnung: 0x1A beendet hier die Eingabe; 2 "
                             "Zeilen (13 Bytes) dahinter liest korvan nicht\n"
                             "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n"));
  EXPECT_EQ(run.err, "");
}

// A stream read into past 4 GiB before the check: what stands behind its
// 0x1A is read from the file at the 0x1A's place counted from there, which
// a position cut to 32 bits or one a long cannot hold would miss.
TEST(LargeFiles, LintReadsBehindAnEndByteOfAStreamStandingPast4GiB) {
  constexpr std::uint64_t kStart = (std::uint64_t{1} << 32) + 8;
  const std::string rest = ".2 versteckt\n";
  const std::string tail = ".1\nText\n\x1A" + rest;
  TempDir dir;
  const fs::path path = dir / "big.txt";
  if (!sparse_file(path, kStart + tail.size(), {{kStart, tail}})) {
    GTEST_SKIP() << "no room for a sparse file past 4 GiB";
  }
  std::FILE* file = std::fopen(path.string().c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(seek_to(file, kStart));
  // The hidden texts are the finding's only while it is reported.
  struct Seen {
    SourceFinding finding;
    std::uint64_t first_hidden = 0;
  };
  std::vector<Seen> seen;
  const FindingSink sink = {
      [](void* context, const SourceFinding& finding) {
        static_cast<std::vector<Seen>*>(context)->push_back(
            {finding,
             finding.hidden_texts != nullptr ? finding.hidden_texts[0] : 0});
      },
      &seen};
  EXPECT_EQ(check_source(file, sink), CheckStatus::kChecked);
  std::fclose(file);
  ASSERT_EQ(seen.size(), 1u);
  const SourceFinding& end = seen[0].finding;
  EXPECT_EQ(end.kind, SourceFindingKind::kEndByteWithMore);
  EXPECT_EQ(end.line, 3u);
  EXPECT_FALSE(end.behind.at_least);
  EXPECT_EQ(end.behind.bytes, rest.size());
  // Help text 2 stands behind the 0x1A.
  EXPECT_EQ(seen[0].first_hidden, std::uint64_t{1} << 1);
}

// The reader itself on files at the format's end: a limit above 2^32 counts
// as 2^32, so the last byte a help file may hold is at 2^32 - 1, and a file
// with one byte more is too large and its text that reaches that byte is
// not closed, whatever limit the caller set.
TEST(LargeFiles, ReaderHoldsFilesTo4GiBWhateverTheLimit) {
  if (slow_here()) GTEST_SKIP() << "4 GiB take too long here";
  TempDir dir;
  const fs::path path = dir / "x.hlp";
  constexpr std::uint64_t kEnd = kMaxHelpFileSize;
  struct Row {
    const char* name;
    std::uint64_t shift;  // of the last bytes, past the format's end
    std::vector<Finding> findings;
    HelpTextState last_text;
  };
  const std::vector<Row> rows = {
      {"the last terminator at 2^32 - 1",
       0,
       {{FindingKind::kTextUnreached, kFirstTextOffset, 0}},
       HelpTextState::kDefined},
      {"the last terminator at 2^32",
       1,
       {{FindingKind::kTooLarge, kEnd, 0}},
       HelpTextState::kBroken},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Empty records from 1024 on that no text reaches, then "Ende" and "Z",
    // each a help text, the file's last byte the terminator of "Z".
    const std::uint64_t ende = kEnd - 9 + row.shift;
    const std::uint64_t z = kEnd - 3 + row.shift;
    Index index{};
    index[0] = static_cast<std::uint32_t>(ende);
    index[1] = static_cast<std::uint32_t>(z);
    const EncodedIndex encoded = encode_index(index);
    if (!sparse_file(path, kEnd + row.shift,
                     {{0, std::string(encoded.begin(), encoded.end())},
                      {ende - 1, std::string("\xFF"
                                             "Ende\0\xFFZ\0\xFF",
                                             10)}})) {
      GTEST_SKIP() << "no room for a sparse file of 4 GiB";
    }
    std::FILE* file = std::fopen(path.string().c_str(), "rb");
    ASSERT_NE(file, nullptr);
    (void)std::setvbuf(file, nullptr, _IONBF, 0);
    for (const std::uint64_t limit :
         {std::numeric_limits<std::uint64_t>::max(), kEnd + 1}) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      HelpFileSource source = help_file_source(file);
      source.limit = limit;
      const HelpFileCheck check = check_help_file(source);
      EXPECT_FALSE(check.read_failed);
      EXPECT_EQ(check.size, kEnd + row.shift);
      ASSERT_EQ(check.findings.size(), row.findings.size());
      for (std::size_t i = 0; i < row.findings.size(); ++i) {
        EXPECT_EQ(check.findings[i].kind, row.findings[i].kind);
        EXPECT_EQ(check.findings[i].offset, row.findings[i].offset);
      }
      const HelpText first = read_help_text(source, 1);
      EXPECT_EQ(first.state, HelpTextState::kDefined);
      EXPECT_EQ(first.records, std::vector<std::string>{"Ende"});
      const HelpText last = read_help_text(source, 2);
      EXPECT_EQ(last.state, row.last_text);
      if (row.last_text == HelpTextState::kDefined) {
        EXPECT_EQ(last.records, std::vector<std::string>{"Z"});
        EXPECT_EQ(last.end, kEnd - 1);
      }
    }
    std::fclose(file);
  }
}

#ifndef _WIN32
// An output that fills the format to its last byte, on disk: the source
// comes through a FIFO, lines of 254 bytes each a record of 255.
TEST(LargeFiles, OutputUpTo4GiB) {
  if (slow_here()) GTEST_SKIP() << "4 GiB take too long here";
  TempDir dir;
  const fs::path fifo = dir / "help.txt";
  if (mkfifo(fifo.c_str(), 0600) != 0) GTEST_SKIP() << "no FIFOs here";
  constexpr std::uint64_t kRecords =
      (kMaxHelpFileSize - kFirstTextOffset) / 255;
  const std::uint64_t room = kMaxHelpFileSize - kFirstTextOffset -
                             kRecords * 255 - 1;  // the last terminator
  // The last record fills what is left to the byte.
  const std::string last = std::string(room - 1, 'y') + "\n";
  std::signal(SIGPIPE, SIG_IGN);
  std::thread feeder([&] {
    std::ofstream out(fifo, std::ios::binary);
    const std::string line = std::string(254, 'x') + "\n";
    std::string block;
    for (int i = 0; i < 4096; ++i) block += line;
    out << ".1\n";
    for (std::uint64_t done = 0; out && done < kRecords; done += 4096) {
      const std::uint64_t count =
          std::min<std::uint64_t>(4096, kRecords - done);
      out.write(block.data(), static_cast<std::streamsize>(count * 255));
    }
    out << last;
  });
  ProcessResult run = run_korvan(dir.path(), {"help"});
  feeder.join();
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "");
  ASSERT_EQ(fs::file_size(dir / "help.hlp"), kMaxHelpFileSize);
  std::ifstream file(dir / "help.hlp", std::ios::binary);
  char head[4];
  file.read(head, 4);
  EXPECT_EQ(decode_index_entry(reinterpret_cast<unsigned char*>(head), 0),
            kFirstTextOffset);
  file.seekg(static_cast<std::streamoff>(kMaxHelpFileSize - 3));
  char tail[3];
  file.read(tail, 3);
  EXPECT_EQ(std::string(tail, 3), std::string("y\0\xFF", 3));
  file.close();

  run = run_korvan_dump(dir.path(), {"help.hlp"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Hilfstext     Offset  Zeilen   Bytes\n"
            "        1       1024 " +
                std::to_string(kRecords + 1) + " " +
                std::to_string(kRecords * 254 + room - 1) + "\n");
}
#endif

}  // namespace
}  // namespace korvan::test
