// Reading a help source into line pieces, under DOS text conventions.
//
// These rules are the whole of the reading and hold on every platform; the
// file is read in binary mode so that the C runtime changes no byte:
//
// - The input ends at the end of the file or at the first 0x1A byte,
//   whichever comes first. Nothing after a 0x1A counts.
// - Every CR (0x0D) is dropped wherever it stands, so CR LF and LF line ends
//   read alike and a CR inside a line vanishes.
// - Every other byte is taken unchanged: no code page conversion, no tab
//   expansion, no trimming.
// - A line piece is what one read yields: the bytes up to and including the
//   next line feed, but at most 255 bytes, counted after CRs are dropped. At
//   the end of the input a piece may lack its line feed; a read that finds no
//   byte at all ends the input. A line of 255 bytes or more is therefore cut
//   into pieces of 255 bytes; a line of exactly 255 bytes yields its 255
//   bytes and then a piece holding only the line feed.
//
// The reader takes the source in large blocks and hands out pieces that
// point into its buffer; only a piece with a CR inside it is copied. It
// first checks a stretch of the buffer at a time for NUL bytes and for CRs
// that do not end a line, so that each piece in a stretch free of both costs
// one search for its line feed.
#ifndef KORVAN_FORMATS_SOURCE_READER_H_
#define KORVAN_FORMATS_SOURCE_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "formats/line_piece.h"

namespace korvan {

constexpr unsigned char kEndOfInput = 0x1A;
constexpr std::size_t kReadBufferSize = std::size_t{1} << 18;
constexpr std::uint64_t kNoOffset = static_cast<std::uint64_t>(-1);

struct SourceReader {
  std::FILE* file = nullptr;
  std::unique_ptr<unsigned char[]> buffer;
  std::size_t capacity = 0;
  // The bytes not yet handed out are buffer[begin, end).
  std::size_t begin = 0;
  std::size_t end = 0;
  // buffer[begin, clean_end) holds no NUL and no CR other than one right
  // before a line feed: pieces there need no copy and no NUL search.
  std::size_t clean_end = 0;
  // Set at the end of the file or at a 0x1A: the file is not read again.
  bool input_ended = false;
  // The offset in the file of buffer[0].
  std::uint64_t buffer_offset = 0;
  // The offset in the file of the 0x1A that ended the input, or kNoOffset.
  std::uint64_t end_byte_offset = kNoOffset;
  // Holds a piece whose bytes had to be freed of CRs.
  unsigned char piece_copy[kMaxLinePiece];
};

enum class ReadStatus {
  kPiece,  // a line piece was read
  kEnd,    // the input has ended; no piece
  kError,  // the file could not be read; the input is incomplete
};

// Prepares `reader` for `file` and reads its first block, so that a file that
// cannot be read at all (a directory, say) is known before anything is
// written. The stream should be unbuffered (setvbuf _IONBF): the reader's
// own buffer is the only one. Returns false if the first read fails.
bool begin_source(SourceReader& reader, std::FILE* file,
                  std::size_t buffer_size = kReadBufferSize);

// Reads the next line piece into `piece`.
ReadStatus read_line_piece(SourceReader& reader, LinePiece& piece);

// The offset in the file of the first byte not yet read into a piece: after
// a piece, one past its last byte, CRs included, so that the pieces and the
// CRs dropped between them tile the file up to the end of the input.
inline std::uint64_t source_offset(const SourceReader& reader) {
  return reader.buffer_offset + reader.begin;
}

}  // namespace korvan

#endif  // KORVAN_FORMATS_SOURCE_READER_H_
