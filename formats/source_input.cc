/*
 * Serves one set of calls from either a stdio stream or bytes in memory, chosen in each call by
 * whether `file` is null; a stream keeps its own place, memory uses `position`.
 */
#include "formats/source_input.h"

#include <cstring>

#include "formats/file_seek.h"

namespace korvan {

std::size_t read_input(SourceInput& input, unsigned char* into,
                       std::size_t wanted) {
  if (input.file != nullptr) return std::fread(into, 1, wanted, input.file);
  // Cannot wrap while position <= memory_size, which reread_from keeps by refusing larger offsets.
  // With size 10, position 8 and wanted 5, this gives 2, and the next call 0.
  std::size_t got = input.memory_size - input.position;
  if (got > wanted) got = wanted;
  // An empty input may have a null `memory`, which memcpy must not be given even for 0 bytes.
  if (got != 0) std::memcpy(into, input.memory + input.position, got);
  input.position += got;
  return got;
}

bool input_failed(const SourceInput& input) {
  return input.file != nullptr && std::ferror(input.file) != 0;
}

bool measure_input(SourceInput& input, std::uint64_t& here,
                   std::uint64_t& end) {
  if (input.file == nullptr) {
    here = input.position;
    end = input.memory_size;
    return true;
  }
  std::FILE* const file = input.file;
  here = kNoOffset;
  end = kNoOffset;
  std::uint64_t at = 0;
  std::uint64_t last = 0;
  if (!tell_position(file, at)) {
    // An error flag left set here would make input_failed report a failed read later.
    std::clearerr(file);
    return true;
  }
  if (std::fseek(file, 0, SEEK_END) != 0 || !tell_position(file, last)) {
    std::clearerr(file);
    return seek_to(file, at);
  }
  // Both results are still kNoOffset if this fails.
  if (!seek_to(file, at)) return false;
  here = at;
  end = last;
  return true;
}

bool reread_from(SourceInput& input, std::uint64_t offset) {
  if (input.file == nullptr) {
    if (offset > input.memory_size) return false;
    // An offset equal to memory_size is allowed; the next read then yields 0 bytes.
    input.position = static_cast<std::size_t>(offset);
    return true;
  }
  const bool moved = offset != kNoOffset && seek_to(input.file, offset);
  // An end or error met before is no reason to stop reading on.
  std::clearerr(input.file);
  return moved;
}

}  // namespace korvan
