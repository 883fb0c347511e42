// Moving a stream to an offset anywhere in a file of up to 4 GiB, on every
// host: std::fseek takes a long, which has 32 bits on Windows and on 32-bit
// hosts. Shared by the reader of help files and the checker of sources; in
// the header, so that a shared reader library need not export it.
#ifndef KORVAN_FORMATS_FILE_SEEK_H_
#define KORVAN_FORMATS_FILE_SEEK_H_

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace korvan {

// Moves `file` to `offset` from its start, in steps that fit a long, the
// later ones from where the stream stands; false if the stream refuses (a
// pipe, or an offset the system cannot reach).
inline bool seek_to(std::FILE* file, std::uint64_t offset) {
  constexpr std::uint64_t kLongMax = LONG_MAX;
  const std::uint64_t first = std::min(offset, kLongMax);
  if (std::fseek(file, static_cast<long>(first), SEEK_SET) != 0) return false;
  for (std::uint64_t left = offset - first; left > 0;) {
    const std::uint64_t step = std::min(left, kLongMax);
    if (std::fseek(file, static_cast<long>(step), SEEK_CUR) != 0) return false;
    left -= step;
  }
  return true;
}

}  // namespace korvan

#endif  // KORVAN_FORMATS_FILE_SEEK_H_
