// Layout of a compiled help file (NAME.hlp).
//
// The file has two regions and no other header:
//
//   offset 0     1024 bytes  the index: 256 entries of 4 bytes each
//   offset 1024  to the end  the text area
//
// Index entry k (k = 0 to 255) stands at offset 4 * k and belongs to help
// text number k + 1. It is an unsigned 32-bit offset from the start of the
// file, least significant byte first, whatever the host's byte order. 0 means
// that no marker line named this number; any other value is at least 1024.
//
// The text area holds, in the order of the source, text records (the bytes of
// one text line followed by a NUL byte; an empty line is a lone NUL) and text
// terminators (one 0xFF byte that closes a help text). Help text n is the run
// of records from the offset in entry n - 1 up to the first terminator at or
// after it. The file always ends with a terminator, so it is at least 1025
// bytes long, and since offsets are 32 bits it is at most 2^32 bytes long.
#ifndef KORVAN_HELP_FILE_H_
#define KORVAN_HELP_FILE_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "korvan/export.h"

namespace korvan {

constexpr std::size_t kIndexEntries = 256;
constexpr std::size_t kIndexEntrySize = 4;
constexpr std::size_t kIndexSize = kIndexEntries * kIndexEntrySize;
constexpr std::uint32_t kFirstTextOffset = 1024;
constexpr unsigned char kTextTerminator = 0xFF;
constexpr unsigned char kRecordEnd = 0x00;
// One past the last offset a byte of the file may have.
constexpr std::uint64_t kMaxHelpFileSize = std::uint64_t{1} << 32;

static_assert(kIndexSize == kFirstTextOffset,
              "the text area follows the index");

// Entry n - 1 holds the offset of help text number n; 0 means no such text.
using Index = std::array<std::uint32_t, kIndexEntries>;
using EncodedIndex = std::array<unsigned char, kIndexSize>;

KORVAN_READER_API EncodedIndex encode_index(const Index& index);
// `bytes` holds the 1024 bytes of an index.
KORVAN_READER_API Index decode_index(const unsigned char* bytes);
// Entry k, 0 to 255; any other k gives 0 and reads nothing.
KORVAN_READER_API std::uint32_t decode_index_entry(const unsigned char* bytes,
                                                   std::size_t k);

}  // namespace korvan

#endif  // KORVAN_HELP_FILE_H_
