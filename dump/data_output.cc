/*
 * Gathers bytes in a block that goes to the file when full, or appends them directly to a string
 * when no file is set. The writers share the block, its fill count and a failure flag that, once
 * set, makes them write nothing more. Each writer empties a block it has filled, so there is room
 * for at least one byte between calls. finish_data has to come last, or the bytes still in the
 * block are lost.
 */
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
  // The block stays unsized for a string, so the writers test `file` before using it. The string
  // must outlive the output.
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
    // Only with an empty block, or these bytes would overtake buffered ones. Of 600000 bytes,
    // 524288 go out here and 75712 are copied below.
    if (output.used == 0 && bytes.size() >= output.block.size()) {
      // Whole blocks go out from the caller's bytes.
      const std::size_t whole =
          bytes.size() - bytes.size() % output.block.size();
      if (std::fwrite(bytes.data(), 1, whole, output.file) != whole) {
        output.failed = true;
      }
      bytes.remove_prefix(whole);
      continue;
    }
    const std::size_t count =
        std::min(bytes.size(), output.block.size() - output.used);
    std::memcpy(output.block.data() + output.used, bytes.data(), count);
    output.used += count;
    bytes.remove_prefix(count);
    if (output.used == output.block.size()) write_block(output);
  }
}

void write_line(DataOutput& output, std::string_view bytes, bool line_end) {
  // A short line that fits the block is one copy and two bytes.
  if (output.file != nullptr && !output.failed &&
      output.block.size() - output.used > bytes.size() + 2) {
    char* at = output.block.data() + output.used;
    std::memcpy(at, bytes.data(), bytes.size());
    at[bytes.size()] = '\r';
    // Without `line_end` the pair lies beyond `used` and is overwritten later. The strict
    // comparison above keeps the block from filling here.
    at[bytes.size() + 1] = '\n';
    output.used += bytes.size() + (line_end ? 2 : 0);
    return;
  }
  write_data(output, bytes);
  if (line_end) write_data(output, "\r\n");
}

void write_line_ends(DataOutput& output, std::uint64_t count) {
  if (count == 0 || output.failed) return;
  if (output.line_ends.empty()) {
    // The extra byte lets a whole block start at phase 1, with the LF.
    output.line_ends.resize(kOutputBlockSize + 1);
    for (std::size_t i = 0; i < output.line_ends.size(); ++i) {
      output.line_ends[i] = i % 2 == 0 ? '\r' : '\n';
    }
  }
  std::uint64_t left = 2 * count;
  std::size_t phase = 0;  // 1 after a CR
  while (left > 0 && !output.failed) {
    std::size_t size = kOutputBlockSize;
    // A block begun is filled first, so that the rest goes out whole.
    if (output.file != nullptr && output.used > 0) {
      size = output.block.size() - output.used;
    }
    if (left < size) size = static_cast<std::size_t>(left);
    write_data(output, std::string_view(output.line_ends.data() + phase, size));
    left -= size;
    // An odd piece splits a pair: with one byte of room the CR goes first, and the next piece
    // starts at the LF.
    phase = (phase + size) % 2;
  }
}

void write_newlines(DataOutput& output, std::uint64_t count) {
  if (output.failed) return;
  if (output.file == nullptr) {
    output.text->append(static_cast<std::size_t>(count), '\n');
    return;
  }
  // Straight into the block: a run of millions needs no pattern to copy.
  while (count > 0 && !output.failed) {
    const std::size_t room = output.block.size() - output.used;
    // The minimum is taken in 64 bits and is at most `room`, so the cast loses nothing.
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, room));
    std::memset(output.block.data() + output.used, '\n', size);
    output.used += size;
    count -= size;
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
