// The buffered writer of the compiled help file: the bytes it hands to the
// file across buffer flushes, its room check at the edge of the buffer, and
// the 2^32 limit on every byte's offset.
#include "formats/help_file_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/in_process_compile.h"
#include "tests/reference_compiler.h"
#include "tests/test_support.h"

namespace korvan {
namespace {

// The smallest buffer the writer takes: two blocks of the file.
constexpr std::size_t kSmallBuffer = 8192;

// A writer on a fresh temporary file; `expected` mirrors, byte by byte, what
// the file must hold once it is finished.
struct WriterCase {
  std::FILE* file = test::temp_file_with("");
  HelpFileWriter writer;
  std::string expected = std::string(kIndexSize, '\0');

  explicit WriterCase(std::size_t buffer_size) {
    begin_help_file(writer, file, buffer_size);
  }
  ~WriterCase() { std::fclose(file); }
  WriterCase(const WriterCase&) = delete;
  WriterCase& operator=(const WriterCase&) = delete;

  // Appends a record of `length` bytes, or a terminator for -1.
  bool append(int length) {
    if (length < 0) {
      expected += '\xFF';
      return append_text_terminator(writer);
    }
    const std::string text(static_cast<std::size_t>(length),
                           static_cast<char>('a' + expected.size() % 26));
    expected += text;
    expected += '\0';
    return append_text_record(
        writer, reinterpret_cast<const unsigned char*>(text.data()),
        text.size());
  }

  // Appends records until exactly `room` bytes are left in the buffer.
  void fill_to_room(std::size_t room) {
    while (writer.capacity - writer.used > room) {
      const std::size_t gap = writer.capacity - writer.used - room;
      ASSERT_TRUE(append(static_cast<int>(gap < 256 ? gap - 1 : 254)));
    }
    ASSERT_EQ(writer.capacity - writer.used, room);
  }
};

constexpr int kTerminator = -1;

TEST(HelpFileWriter, RoomCheckAtTheEndOfTheBuffer) {
  struct Row {
    const char* name;
    std::size_t room;  // bytes left in the buffer before the append
    int append;        // record length, or kTerminator
  };
  const std::vector<Row> rows = {
      {"longest record, one byte short", 255, 255},
      {"longest record, exact fit", 256, 255},
      {"longest record, one byte spare", 257, 255},
      {"empty record, buffer full", 0, 0},
      {"empty record, exact fit", 1, 0},
      {"terminator, buffer full", 0, kTerminator},
      {"terminator, exact fit", 1, kTerminator},
      {"short record, one byte short", 9, 9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriterCase c(kSmallBuffer);
    c.fill_to_room(row.room);
    ASSERT_TRUE(c.append(row.append));
    // Past the end of the buffer a sanitized build stops at the copy
    // itself; this check catches it in any build.
    EXPECT_LE(c.writer.used, c.writer.capacity);
    ASSERT_TRUE(c.append(kTerminator));
    ASSERT_TRUE(finish_help_file(c.writer, Index{}));
    EXPECT_EQ(c.writer.position, c.expected.size());
    EXPECT_TRUE(test::stream_contents(c.file) == c.expected);
  }
}

// The room the batch path asks for, at the smallest buffer: after the
// flush that makes room, the buffer holds the partial block that stays
// behind; one byte more than is left then must be refused, with nothing
// written and the writer still sound, and exactly what is left granted.
TEST(HelpFileWriter, BatchRoomAtTheSmallestBuffer) {
  const std::string text(kRecordOverCopy, 'r');  // readable for every copy
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  WriterCase c(kSmallBuffer);
  c.fill_to_room(100);
  // The flush writes the whole blocks; the rest of the last stays.
  const std::size_t left = kSmallBuffer - c.writer.used % 4096;
  RecordCursor cursor;
  EXPECT_FALSE(reserve_unchecked(c.writer, left + 1, cursor));
  EXPECT_EQ(c.writer.status, WriteStatus::kOk);
  EXPECT_EQ(c.writer.capacity - c.writer.used, left);
  ASSERT_TRUE(reserve_unchecked(c.writer, left, cursor));
  // Records of 255 bytes and one of the rest, exactly `left` bytes in all.
  std::size_t put = 0;
  while (left - put > 255) {
    put_text_record(cursor, bytes, 254);
    c.expected += text.substr(0, 254) + std::string(1, '\0');
    put += 255;
  }
  put_text_record(cursor, bytes, left - put - 1);
  c.expected += text.substr(0, left - put - 1) + std::string(1, '\0');
  end_unchecked(c.writer, cursor);
  EXPECT_EQ(c.writer.used, c.writer.capacity);
  ASSERT_TRUE(c.append(kTerminator));
  ASSERT_TRUE(finish_help_file(c.writer, Index{}));
  EXPECT_TRUE(test::stream_contents(c.file) == c.expected);

  // The compiler's batches through that buffer, against the reference:
  // short lines, so that a batch of 512 fits the buffer after some flushes
  // and not after others.
  std::string source = ".1\n";
  for (int i = 0; source.size() < 300000; ++i) {
    source += std::string(static_cast<std::size_t>(i % 12),
                          static_cast<char>('a' + i % 26)) +
              (i % 3 == 0 ? "\r\n" : "\n");
  }
  const test::Compiled compiled =
      test::compile_in_process(source, kFirstTextOffset, kReadBufferSize,
                               default_scan_path(), kSmallBuffer);
  ASSERT_TRUE(compiled.finished);
  EXPECT_TRUE(compiled.file == test::reference_compile(source).file);
}

TEST(HelpFileWriter, FileHoldsEveryByteAcrossManyFlushes) {
  std::mt19937 random(2604);
  for (std::size_t buffer :
       {kSmallBuffer, kSmallBuffer + 1, kWriteBufferSize}) {
    SCOPED_TRACE("buffer " + std::to_string(buffer));
    WriterCase c(buffer);
    while (c.expected.size() < 600000) {
      const int length = static_cast<int>(random() % 258) - 2;  // -2 to 255
      ASSERT_TRUE(c.append(length < 0 ? kTerminator : length));
    }
    Index index{};
    index[0] = kFirstTextOffset;
    index[255] = 0x04030201;
    ASSERT_TRUE(finish_help_file(c.writer, index));
    const EncodedIndex encoded = encode_index(index);
    c.expected.replace(0, kIndexSize,
                       std::string(encoded.begin(), encoded.end()));
    EXPECT_TRUE(test::stream_contents(c.file) == c.expected);
  }
}

TEST(HelpFileWriter, RefusesAnyByteAtOffset2To32) {
  struct Row {
    const char* name;
    std::uint64_t start;  // write position before the append
    int append;           // record length, or kTerminator
    bool fits;
  };
  const std::uint64_t limit = kMaxHelpFileSize;
  const std::vector<Row> rows = {
      {"record ends on the last offset", limit - 4, 3, true},
      {"record one byte too long", limit - 4, 4, false},
      {"longest record one byte too long", limit - 255, 255, false},
      {"empty record at the last offset", limit - 1, 0, true},
      {"empty record at 2^32", limit, 0, false},
      {"terminator at the last offset", limit - 1, kTerminator, true},
      {"terminator at 2^32", limit, kTerminator, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriterCase c(kSmallBuffer);
    c.writer.position = row.start;
    const std::size_t used = c.writer.used;
    EXPECT_EQ(c.append(row.append), row.fits);
    if (row.fits) {
      EXPECT_EQ(c.writer.status, WriteStatus::kOk);
      EXPECT_EQ(c.writer.position, limit);
      continue;
    }
    // Nothing of the refused bytes is taken, and the failure stays the one
    // reported, whatever is tried after it.
    EXPECT_EQ(c.writer.status, WriteStatus::kTooLarge);
    EXPECT_EQ(c.writer.position, row.start);
    EXPECT_EQ(c.writer.used, used);
    EXPECT_FALSE(c.append(0));
    EXPECT_FALSE(finish_help_file(c.writer, Index{}));
    EXPECT_EQ(c.writer.status, WriteStatus::kTooLarge);
    EXPECT_EQ(test::stream_contents(c.file), "");
  }
}

}  // namespace
}  // namespace korvan
