#include "dump/source_detection.h"

#include <cstring>

#include "korvan/help_file.h"

namespace korvan {

bool starts_like_help_source(const unsigned char* bytes, std::size_t size) {
  std::size_t first = 0;
  if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    first = 3;
  }
  if (first >= size || (bytes[first] != ';' && bytes[first] != '.')) {
    return false;
  }
  return std::memchr(bytes, '\0', size) == nullptr;
}

bool file_starts_like_help_source(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_SET) != 0) return false;
  unsigned char bytes[kIndexSize];
  const std::size_t got = std::fread(bytes, 1, sizeof bytes, file);
  const bool read = std::ferror(file) == 0;
  // The mode reads the file again from its start; a failure there is its
  // own to report.
  std::clearerr(file);
  if (std::fseek(file, 0, SEEK_SET) != 0) return false;
  return read && starts_like_help_source(bytes, got);
}

}  // namespace korvan
