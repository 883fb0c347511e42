// Runs of empty records (lone NULs) in a help file's text, counted in bulk:
// a text may hold millions of them, and a record at a time would cost a
// call and a look each. Shared by the reader and korvan-dump's decompiler;
// in the header, so that a shared reader library need not export it.
#ifndef KORVAN_FORMATS_EMPTY_RECORDS_H_
#define KORVAN_FORMATS_EMPTY_RECORDS_H_

#include <cstddef>

#include "korvan/help_file.h"

namespace korvan {

// How many of the `size` bytes from `bytes` on are NULs before the first
// other byte, counted a vector at a time.
inline std::size_t leading_nuls(const unsigned char* bytes, std::size_t size) {
  constexpr std::size_t kChunk = 64;
  std::size_t i = 0;
  while (size - i >= kChunk) {
    unsigned char any = 0;
    for (std::size_t k = 0; k < kChunk; ++k) {
      any = static_cast<unsigned char>(any | bytes[i + k]);
    }
    if (any != 0) break;
    i += kChunk;
  }
  while (i < size && bytes[i] == kRecordEnd) ++i;
  return i;
}

}  // namespace korvan

#endif  // KORVAN_FORMATS_EMPTY_RECORDS_H_
