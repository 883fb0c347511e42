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
// point into its buffer; only a piece with a CR inside it is copied. It finds
// the line feeds of up to 16 KiB at a time by bitmask (line_scan.h), as far
// as the bytes hold no NUL and no CR other than one right before a line feed,
// and cuts that clean stretch into pieces from the positions alone: a piece's
// length is the distance between two line feeds, less one for a CR, cut after
// each 255 bytes. Everything else, and the last bytes of each buffer, goes
// through a byte-exact path.
#ifndef KORVAN_FORMATS_SOURCE_READER_H_
#define KORVAN_FORMATS_SOURCE_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "formats/line_piece.h"
#include "formats/line_scan.h"
#include "formats/page_buffer.h"
#include "formats/source_input.h"

namespace korvan {

constexpr unsigned char kEndOfInput = 0x1A;
constexpr std::size_t kReadBufferSize = std::size_t{1} << 18;
// Readable bytes behind the start of every piece that take_clean_pieces
// hands out, so that a piece may be copied in one fixed size.
constexpr std::size_t kPieceReadable = 256;

// The source bytes scanned at most for one batch of clean pieces, and the
// line feeds listed at most.
constexpr std::size_t kCleanBatchBytes = std::size_t{1} << 14;
constexpr std::size_t kCleanBatchLineEnds = 512;

// A batch of line pieces in a clean stretch of the reader's buffer, given by
// the positions of its line feeds alone: the pieces are buffer[start, end),
// without the CR right before each line feed, cut after each 255 bytes. No
// byte among them is a NUL or any other CR. for_each_clean_piece walks them.
struct CleanPieces {
  const unsigned char* buffer = nullptr;
  // The first byte of the next piece, and one past the last piece's bytes,
  // CRs and line feeds included; start == end when none is left.
  std::size_t start = 0;
  std::size_t end = 0;
  // The line feeds not yet passed, at buffer[base + line_ends[i]].
  const std::uint32_t* line_ends = nullptr;
  std::size_t line_end_count = 0;
  std::size_t base = 0;
  // Where the reader was asked for it (SourceReader::find_high_bytes), the
  // blocks of the batch with a byte at or above 0x80, as the scan counts
  // them (see find_line_ends), block k being buffer[base + 64 k, base +
  // 64 k + 64); else nullptr.
  const std::uint32_t* high_before = nullptr;
};

// True if the scan has found no byte at or above 0x80 in bytes[0, length),
// a piece of `batch`; false where it was not asked.
inline bool clean_bytes_ascii(const CleanPieces& batch,
                              const unsigned char* bytes, std::size_t length) {
  if (batch.high_before == nullptr) return false;
  if (length == 0) return true;
  const std::size_t start =
      static_cast<std::size_t>(bytes - (batch.buffer + batch.base));
  return batch.high_before[(start + length - 1) / kScanBlock + 1] ==
         batch.high_before[start / kScanBlock];
}

// Calls put(bytes, length, has_line_feed) for each piece of `batch`, in
// source order, while it returns true; returns false if it stopped early.
// `batch` is left holding the pieces behind the last one put, none where
// the walk went to the end, so that a walk stopped after one piece hands
// out that piece. A line of 255 bytes or more gives pieces of 255 bytes
// without a line feed first, and the stretch behind the last line feed only
// such pieces. Every piece takes at least one source byte: the pieces of a
// batch write at most span + span / 255 bytes as records, span being end -
// start. A line shorter than 255 bytes costs one test of its length and no
// other branch. bytes[0] is readable for every piece, an empty one too,
// whose first byte is then the CR or line feed that ends it.
template <typename Put>
inline bool for_each_clean_piece(CleanPieces& batch, Put&& put) {
  // The line feeds are listed relative to `origin`.
  const unsigned char* const origin = batch.buffer + batch.base;
  const unsigned char* piece = batch.buffer + batch.start;
  const std::uint32_t* const last = batch.line_ends + batch.line_end_count;
  // Where the walk stopped: the next piece, and the line feed of its line.
  const auto stop_at = [&batch, last](const unsigned char* next,
                                      const std::uint32_t* line_end) {
    batch.start = static_cast<std::size_t>(next - batch.buffer);
    batch.line_ends = line_end;
    batch.line_end_count = static_cast<std::size_t>(last - line_end);
  };
  for (const std::uint32_t* at = batch.line_ends; at != last; ++at) {
    const unsigned char* const line_feed = origin + *at;
    // Less the CR of a CR LF, without a branch. An empty piece looks at the
    // byte in front of it, which is never a CR: no piece ends with a CR that
    // has a line feed behind it, and the buffer has a 0 in front.
    std::size_t length = static_cast<std::size_t>(line_feed - piece) -
                         static_cast<std::size_t>(line_feed[-1] == '\r');
    // The test stands apart from the loop so that the compiler keeps the
    // common case, no cut, on the straight path (a plain loop costs about
    // two instructions per line more).
    if (length >= kMaxLinePiece) {
      do {
        if (!put(piece, kMaxLinePiece, false)) {
          stop_at(piece + kMaxLinePiece, at);
          return false;
        }
        piece += kMaxLinePiece;
        length -= kMaxLinePiece;
      } while (length >= kMaxLinePiece);
    }
    if (!put(piece, length, true)) {
      stop_at(line_feed + 1, at + 1);
      return false;
    }
    piece = line_feed + 1;
  }
  for (const unsigned char* const end = batch.buffer + batch.end; piece != end;
       piece += kMaxLinePiece) {
    if (!put(piece, kMaxLinePiece, false)) {
      stop_at(piece + kMaxLinePiece, last);
      return false;
    }
  }
  stop_at(piece, last);
  return true;
}

// The LinePiece of a piece of a batch, whose bytes hold no NUL and no CR.
inline LinePiece clean_line_piece(const unsigned char* bytes,
                                  std::size_t length, bool has_line_feed) {
  LinePiece piece;
  piece.bytes = bytes;
  piece.length = length;
  piece.has_line_feed = has_line_feed;
  piece.nul_free = true;
  return piece;
}

struct SourceReader {
  // The source: a stream or bytes in memory.
  SourceInput input;
  // `capacity` bytes for the source at `buffer`, on a page boundary, with
  // kPieceReadable bytes behind them and one in front, which is 0: the byte
  // in front of a piece is a CR only where it ends the piece's own line (see
  // for_each_clean_piece).
  PageBuffer storage;
  unsigned char* buffer = nullptr;
  std::size_t capacity = 0;
  // The bytes not yet read into a piece, apart from the clean pieces below,
  // are buffer[begin, end).
  std::size_t begin = 0;
  std::size_t end = 0;
  ScanPath scan_path = ScanPath::kPortable;
  // Set by a caller before begin_source to learn which clean pieces hold a
  // byte at or above 0x80 (LinePiece::ascii_only, CleanPieces::high_before);
  // the scan then counts them into high_before.
  bool find_high_bytes = false;
  std::uint32_t high_before[kCleanBatchBytes / kScanBlock + 1];
  // The clean pieces found by read_line_piece and not handed out yet, all
  // before `begin`; their line feeds are listed in line_ends.
  CleanPieces clean;
  // Where the last scan found no clean piece, so it is not repeated there.
  std::size_t no_clean_piece_at = static_cast<std::size_t>(-1);
  std::uint32_t line_ends[kCleanBatchLineEnds];
  // Set at the end of the file or at a 0x1A: the file is not read again.
  bool input_ended = false;
  // Set at a read error, which every later read reports again.
  bool read_failed = false;
  // The offset in the file of buffer[0].
  std::uint64_t buffer_offset = 0;
  // The offset in the file of the 0x1A that ended the input, or kNoOffset.
  std::uint64_t end_byte_offset = kNoOffset;
  // Where the stream stood at the start, from the file's start, or kNoOffset
  // where it tells no position (a pipe, a terminal). buffer_offset and the
  // offsets below count from there.
  std::uint64_t stream_start = kNoOffset;
  // The size of a regular file from stream_start, as measured through the
  // stream, or kNoOffset where it cannot be known (a pipe or a device). The
  // file must end there: an end before it, or bytes beyond it, mean that
  // the file changed while it was read, which is a read error. What the
  // first read yields counts whatever was measured (see begin_source).
  std::uint64_t expected_size = kNoOffset;
  // Holds a piece whose bytes had to be freed of CRs, and the offset in the
  // file of each of them.
  unsigned char piece_copy[kMaxLinePiece];
  std::uint64_t piece_copy_offsets[kMaxLinePiece];
};

enum class ReadStatus {
  kPiece,  // a line piece was read
  kEnd,    // the input has ended; no piece
  kError,  // the file could not be read; the input is incomplete
};

// Prepares `reader` for `input` and reads its first block, so that a file that
// cannot be read at all (a directory, say) is known before anything is
// written. Where the stream can seek, its size is measured first, from where
// it stands. A first read that reaches the end of the input (or a 0x1A) is
// one state of the file, whatever its size was: a file cut or grown before
// it is read as it then is. Beyond it, the file is held to that size, or to
// the end of the first read where that lies beyond: a later read that ends
// early, or finds bytes past it, fails. A file that measured 0 (empty at the
// open, or a pseudo-file such as those in /proc) is measured again after a
// first read that fills the buffer, and held to the size it then reports.
// The stream should be unbuffered (setvbuf _IONBF): the reader's own buffer
// is the only one. Returns false if the first read fails before it yields a
// byte; any other failure sets read_failed, and the next read reports it.
// `buffer_size` is raised to a few KiB at least; `path` chooses the scan
// (tests compare the paths); one that this build lacks reads portably.
bool begin_source(SourceReader& reader, const SourceInput& input,
                  std::size_t buffer_size = kReadBufferSize,
                  ScanPath path = default_scan_path());

// The same for an open stream.
inline bool begin_source(SourceReader& reader, std::FILE* file,
                         std::size_t buffer_size = kReadBufferSize,
                         ScanPath path = default_scan_path()) {
  return begin_source(reader, file_input(file), buffer_size, path);
}

// The same for the bytes[0, size) in memory, which stay unchanged while
// the reader reads them; never fails.
inline bool begin_source_bytes(SourceReader& reader, const unsigned char* bytes,
                               std::size_t size,
                               std::size_t buffer_size = kReadBufferSize,
                               ScanPath path = default_scan_path()) {
  return begin_source(reader, memory_input(bytes, size), buffer_size, path);
}

// Reads the next line piece into `piece`.
ReadStatus read_line_piece(SourceReader& reader, LinePiece& piece);

// Reads, in one go, the line pieces that follow at once in a clean stretch
// of the buffer, in source order; they count as read, and their bytes, with
// kPieceReadable bytes behind the start of each, stay valid until the next
// read, as does the list of line feeds. Returns none where the next piece must
// come from read_line_piece: at a NUL or a CR inside a line, near the end of
// the buffer or of the input, at a read error. A caller may mix both functions.
CleanPieces take_clean_pieces(SourceReader& reader);

// The offset in the file of the first byte not yet read into a piece: after
// a piece, one past its last byte, CRs included, so that the pieces and the
// CRs dropped between them tile the file up to the end of the input.
inline std::uint64_t source_offset(const SourceReader& reader) {
  const std::size_t next = reader.clean.start != reader.clean.end
                               ? reader.clean.start
                               : reader.begin;
  return reader.buffer_offset + next;
}

}  // namespace korvan

#endif  // KORVAN_FORMATS_SOURCE_READER_H_
