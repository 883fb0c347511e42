#include "dump/data_output.h"

#include <algorithm>
#include <cstring>

namespace korvan {
namespace {

void write_block(DataOutput& output) {
  if (output.used == 0 || output.failed) return;
  if (std::fwrite(output.block.data(), 1, output.used, output.file) !=
      output.used) {
    output.failed = true;
  }
  output.used = 0;
}

}  // namespace

DataOutput data_output(std::FILE* file) {
  DataOutput output;
  output.file = file;
  output.block.resize(kOutputBlockSize);
  return output;
}

DataOutput data_output(std::string& text) {
  DataOutput output;
  output.text = &text;
  return output;
}

void write_data(DataOutput& output, std::string_view bytes) {
  if (output.failed) return;
  if (output.file == nullptr) {
    output.text->append(bytes);
    return;
  }
  while (!bytes.empty() && !output.failed) {
    const std::size_t count =
        std::min(bytes.size(), output.block.size() - output.used);
    std::memcpy(output.block.data() + output.used, bytes.data(), count);
    output.used += count;
    bytes.remove_prefix(count);
    if (output.used == output.block.size()) write_block(output);
  }
}

bool finish_data(DataOutput& output) {
  if (output.file != nullptr) {
    write_block(output);
    if (std::fflush(output.file) != 0 || std::ferror(output.file) != 0) {
      output.failed = true;
    }
  }
  return !output.failed;
}

}  // namespace korvan
