// Where korvan-dump's data goes: standard output in large blocks, every
// write checked, or a string (for the tests and the fuzz targets).
#ifndef KORVAN_DUMP_DATA_OUTPUT_H_
#define KORVAN_DUMP_DATA_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace korvan {

constexpr std::size_t kOutputBlockSize = std::size_t{1} << 18;

struct DataOutput {
  std::FILE* file = nullptr;    // written in blocks, if set
  std::string* text = nullptr;  // appended to otherwise
  std::vector<char> block;
  std::size_t used = 0;
  // CR LF pairs for write_line_ends, one block and a byte of them; made on
  // first use.
  std::string line_ends;
  // A write failed: the output is incomplete and nothing more is written.
  bool failed = false;
};

DataOutput data_output(std::FILE* file);
DataOutput data_output(std::string& text);

void write_data(DataOutput& output, std::string_view bytes);
// Writes `bytes`, then a line end (CR LF) if `line_end` is set.
void write_line(DataOutput& output, std::string_view bytes, bool line_end);
// Writes `count` line ends (CR LF), whole blocks of them without a copy.
void write_line_ends(DataOutput& output, std::uint64_t count);
// Writes `count` LFs, straight into the block.
void write_newlines(DataOutput& output, std::uint64_t count);
// Writes what is left and flushes the file; false if any write failed.
bool finish_data(DataOutput& output);

}  // namespace korvan

#endif  // KORVAN_DUMP_DATA_OUTPUT_H_
