// korvan-dump's checked block output: whatever the sizes and kinds of the
// writes, a file gets the bytes in the order written, the same as a string.
#include "dump/data_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace korvan::test {
namespace {

enum class Write { kData, kLine, kLineWithoutEnd, kLineEnds, kNewlines };

struct Step {
  Write write;
  std::size_t size;  // bytes, or line ends and newlines
};

// Bytes that differ from their neighbours, so that a piece out of place
// shows.
std::string bytes_from(std::size_t start, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>('A' + (start + i) % 23);
  }
  return bytes;
}

void write_steps(DataOutput& output, const std::vector<Step>& steps) {
  std::size_t written = 0;
  for (const Step& step : steps) {
    switch (step.write) {
      case Write::kData:
        write_data(output, bytes_from(written, step.size));
        break;
      case Write::kLine:
      case Write::kLineWithoutEnd:
        write_line(output, bytes_from(written, step.size),
                   step.write == Write::kLine);
        break;
      case Write::kLineEnds:
        write_line_ends(output, step.size);
        break;
      case Write::kNewlines:
        write_newlines(output, step.size);
        break;
    }
    written += step.size;
  }
}

TEST(DataOutput, FileGetsTheBytesInTheOrderWritten) {
  constexpr std::size_t kBlock = kOutputBlockSize;
  struct Row {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Row> rows = {
      {"a large write after a few bytes",
       {{Write::kData, 3}, {Write::kData, 2 * kBlock + 5}}},
      {"a large write exactly a block after one byte short of a block",
       {{Write::kData, kBlock - 1}, {Write::kData, kBlock}}},
      {"a write of exactly a block after one byte",
       {{Write::kData, 1}, {Write::kData, kBlock}, {Write::kData, 1}}},
      {"whole blocks straight, then bytes",
       {{Write::kData, kBlock}, {Write::kData, kBlock + 1}, {Write::kData, 2}}},
      {"lines up to the block end and past it",
       {{Write::kData, kBlock - 7},
        {Write::kLine, 4},
        {Write::kLine, 1},
        {Write::kLineWithoutEnd, 3},
        {Write::kLine, kBlock}}},
      // A line whose CR LF ends one byte past the block's room: it must not
      // be put into the block at once.
      {"a line with its end one byte past the block's room",
       {{Write::kData, kBlock - 7}, {Write::kLine, 6}, {Write::kData, 2}}},
      {"line ends and newlines in a block begun",
       {{Write::kData, 5},
        {Write::kLineEnds, kBlock},
        {Write::kData, 1},
        {Write::kNewlines, kBlock + 3},
        {Write::kLine, 2},
        {Write::kLineEnds, 1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string expected;
    DataOutput in_memory = data_output(expected);
    write_steps(in_memory, row.steps);
    ASSERT_TRUE(finish_data(in_memory));

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    DataOutput to_file = data_output(file);
    write_steps(to_file, row.steps);
    EXPECT_TRUE(finish_data(to_file));
    std::rewind(file);
    std::string got(expected.size() + 1, '\0');
    got.resize(std::fread(&got[0], 1, got.size(), file));
    (void)std::fclose(file);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
  }
}

}  // namespace
}  // namespace korvan::test
