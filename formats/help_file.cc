#include "formats/help_file.h"

namespace korvan {

EncodedIndex encode_index(const Index& index) {
  EncodedIndex bytes{};
  for (std::size_t k = 0; k < kIndexEntries; ++k) {
    const std::uint32_t offset = index[k];
    unsigned char* entry = bytes.data() + k * kIndexEntrySize;
    entry[0] = static_cast<unsigned char>(offset & 0xFFu);
    entry[1] = static_cast<unsigned char>((offset >> 8) & 0xFFu);
    entry[2] = static_cast<unsigned char>((offset >> 16) & 0xFFu);
    entry[3] = static_cast<unsigned char>((offset >> 24) & 0xFFu);
  }
  return bytes;
}

Index decode_index(const unsigned char* bytes) {
  Index index{};
  for (std::size_t k = 0; k < kIndexEntries; ++k) {
    const unsigned char* entry = bytes + k * kIndexEntrySize;
    index[k] = static_cast<std::uint32_t>(entry[0]) |
               static_cast<std::uint32_t>(entry[1]) << 8 |
               static_cast<std::uint32_t>(entry[2]) << 16 |
               static_cast<std::uint32_t>(entry[3]) << 24;
  }
  return index;
}

}  // namespace korvan
