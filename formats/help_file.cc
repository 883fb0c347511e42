/*
 * Converts the index of offsets to and from its stored bytes, lowest byte first, by shifts, so the
 * host's byte order doesn't matter.
 */
#include "korvan/help_file.h"

namespace korvan {

EncodedIndex encode_index(const Index& index) {
  EncodedIndex bytes{};
  for (std::size_t k = 0; k < kIndexEntries; ++k) {
    const std::uint32_t offset = index[k];
    unsigned char* entry = bytes.data() + k * kIndexEntrySize;
    // Offset 1024 (0x400) becomes 00 04 00 00.
    entry[0] = static_cast<unsigned char>(offset & 0xFFu);
    entry[1] = static_cast<unsigned char>((offset >> 8) & 0xFFu);
    entry[2] = static_cast<unsigned char>((offset >> 16) & 0xFFu);
    entry[3] = static_cast<unsigned char>((offset >> 24) & 0xFFu);
  }
  return bytes;
}

std::uint32_t decode_index_entry(const unsigned char* bytes, std::size_t k) {
  // The result is the same as for a stored 0.
  if (k >= kIndexEntries) return 0;
  const unsigned char* entry = bytes + k * kIndexEntrySize;
  // Widened first: as an int, a top byte from 0x80 up would overflow when shifted by 24.
  return static_cast<std::uint32_t>(entry[0]) |
         static_cast<std::uint32_t>(entry[1]) << 8 |
         static_cast<std::uint32_t>(entry[2]) << 16 |
         static_cast<std::uint32_t>(entry[3]) << 24;
}

// `bytes` must hold the whole encoded index; no length is checked.
Index decode_index(const unsigned char* bytes) {
  Index index{};
  for (std::size_t k = 0; k < kIndexEntries; ++k) {
    index[k] = decode_index_entry(bytes, k);
  }
  return index;
}

}  // namespace korvan
