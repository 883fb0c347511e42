#include "formats/source_reader.h"

#include <cstring>

#include "formats/file_seek.h"

namespace korvan {
namespace {

// The exact path looks at most this many raw bytes for one piece without a
// stray CR: 254 bytes, a CR and a line feed.
constexpr std::size_t kPieceWindow = kMaxLinePiece + 1;
// Below this many buffered bytes the buffer is topped up before a piece is
// read, so that the exact path sees a whole window unless the input has
// ended, and the scan whole blocks.
constexpr std::size_t kRefillMark = 2 * kPieceWindow;

const unsigned char* find(const unsigned char* from, unsigned char byte,
                          std::size_t length) {
  return static_cast<const unsigned char*>(std::memchr(from, byte, length));
}

constexpr std::size_t kMaxReadBuffer = std::size_t{1} << 30;
constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);

static_assert(kMaxReadBuffer + kPieceReadable <= UINT32_MAX,
              "a piece start fits in 32 bits");

// The size the file is held to, from where the stream stood at the start,
// as the open measured it, or kNoOffset where it is not known: where the
// stream cannot be measured, and where it ends in front of where it stands
// or stands elsewhere than where the bytes read would put it (a device such
// as /dev/zero, which reports 0 however much it yields).
std::uint64_t size_from(const SourceReader& reader, std::uint64_t here,
                        std::uint64_t end, std::uint64_t read) {
  if (here == kNoOffset || here != reader.stream_start + read || end < here) {
    return kNoOffset;
  }
  return end - reader.stream_start;
}

// Whether a read of the bytes [start, end) of the file, which found a 0x1A
// at `end_byte` (else kNoOffset), keeps to the size the file was measured
// at. The first read is one state of the file whatever the open measured:
// where it reaches the end of the input it is taken as it is, else only
// what later reads add is held to the size. A file that measured 0 at the
// open (empty then, or a pseudo-file that tells no size) is measured again
// behind that first read, and held to the size it then reports. A later
// read must not reach past the size, a 0x1A there included (it came with
// the file's growth), and must end at it where it ends short.
bool size_holds(SourceReader& reader, std::uint64_t start, std::uint64_t end,
                std::uint64_t end_byte, bool short_read) {
  std::uint64_t& size = reader.expected_size;
  if (size == kNoOffset) return true;
  if (start == 0) {
    if (end_byte != kNoOffset || short_read) return true;
    if (size == 0) {
      std::uint64_t here = 0;
      std::uint64_t last = 0;
      if (!measure_input(reader.input, here, last)) return false;
      size = size_from(reader, here, last, end);
    } else if (end > size) {
      size = end;
    }
    return true;
  }
  if (end_byte != kNoOffset) return end_byte < size;
  return end <= size && (!short_read || end == size);
}

// Reads land on a multiple of this many bytes from the buffer's start, which
// is on a page boundary (see page_buffer.h).
constexpr std::size_t kReadAlignment = 64;

// Moves the unread bytes to the front, so that they end on a multiple of
// kReadAlignment, and reads as much as fits behind them.
bool refill(SourceReader& reader) {
  unsigned char* const buffer = reader.buffer;
  const std::size_t kept = reader.end - reader.begin;
  std::size_t front =
      (kept + kReadAlignment - 1) / kReadAlignment * kReadAlignment;
  // Near the start of a file (a short first read from a pipe), where
  // buffer[0] would stand before the file, the unread bytes go to the front.
  if (reader.buffer_offset + reader.begin < front - kept) front = kept;
  const std::size_t begin = front - kept;
  if (kept != 0 && reader.begin != begin) {
    std::memmove(buffer + begin, buffer + reader.begin, kept);
  }
  // The byte in front of the unread bytes must not be a CR (see
  // for_each_clean_piece); buffer[-1] is 0 already.
  if (begin != 0) buffer[begin - 1] = 0;
  reader.buffer_offset += reader.begin - begin;
  reader.begin = begin;
  reader.end = front;
  reader.no_clean_piece_at = kNoPosition;
  // Whole pages, so that every read starts on a page of the file.
  const std::size_t wanted = (reader.capacity - front) / kPageSize * kPageSize;
  std::size_t got = read_input(reader.input, buffer + front, wanted);
  const bool short_read = got < wanted;
  const std::uint64_t read_start = reader.buffer_offset + front;
  const std::uint64_t read_end = read_start + got;
  const unsigned char* const stop = find(buffer + front, kEndOfInput, got);
  if (stop != nullptr) got = static_cast<std::size_t>(stop - (buffer + front));
  const std::uint64_t end_byte = stop != nullptr ? read_start + got : kNoOffset;
  // The bytes stay in the buffer on a failure too (see begin_source); no
  // later read hands them out.
  reader.end = front + got;
  if (!size_holds(reader, read_start, read_end, end_byte, short_read)) {
    // The file was cut short or grew while it was read: what was read is
    // neither the old file nor the new one.
    reader.read_failed = true;
    return false;
  }
  if (stop != nullptr) {
    // The input ends here, so an error or a change behind this byte does
    // not matter.
    reader.input_ended = true;
    reader.end_byte_offset = end_byte;
  } else if (short_read) {
    if (input_failed(reader.input)) {
      reader.read_failed = true;
      return false;
    }
    reader.input_ended = true;
  }
  return true;
}

// The general case: copies the piece byte by byte, dropping CRs, reading on
// as far as needed.
ReadStatus read_piece_with_cr(SourceReader& reader, LinePiece& piece) {
  std::size_t length = 0;
  bool has_line_feed = false;
  // A CR is stray unless a line feed follows it at once.
  bool after_cr = false;
  std::size_t stray_cr = kNoStrayCr;
  while (length < kMaxLinePiece) {
    if (reader.begin == reader.end) {
      if (reader.input_ended) break;
      if (!refill(reader)) return ReadStatus::kError;
      if (reader.begin == reader.end) break;
    }
    const unsigned char byte = reader.buffer[reader.begin++];
    if (after_cr && byte != '\n' && stray_cr == kNoStrayCr) stray_cr = length;
    after_cr = byte == '\r';
    if (byte == '\r') continue;
    if (byte == '\n') {
      has_line_feed = true;
      break;
    }
    reader.piece_copy_offsets[length] = reader.buffer_offset + reader.begin - 1;
    reader.piece_copy[length++] = byte;
  }
  if (after_cr && stray_cr == kNoStrayCr) stray_cr = length;
  if (length == 0 && !has_line_feed) return ReadStatus::kEnd;
  piece.bytes = reader.piece_copy;
  piece.length = length;
  piece.has_line_feed = has_line_feed;
  piece.stray_cr = stray_cr;
  piece.byte_offsets = reader.piece_copy_offsets;
  return ReadStatus::kPiece;
}

ReadStatus hand_out(SourceReader& reader, const unsigned char* bytes,
                    std::size_t length, bool has_line_feed,
                    std::size_t consumed, LinePiece& piece) {
  piece.bytes = bytes;
  piece.length = length;
  piece.has_line_feed = has_line_feed;
  piece.stray_cr = kNoStrayCr;
  piece.byte_offsets = nullptr;
  reader.begin += consumed;
  return ReadStatus::kPiece;
}

// Tops the buffer up below the refill mark, so that a piece that fits the
// buffer is there whole unless the input has ended.
bool top_up(SourceReader& reader) {
  if (reader.read_failed) return false;
  if (reader.end - reader.begin >= kRefillMark || reader.input_ended) {
    return true;
  }
  return refill(reader);
}

// Finds the pieces of the clean stretch at `begin` as reader.clean and moves
// `begin` behind them. Returns false if the stretch holds none.
bool find_clean_pieces(SourceReader& reader) {
  CleanPieces& clean = reader.clean;
  clean.start = reader.begin;
  clean.end = reader.begin;
  if (reader.begin == reader.no_clean_piece_at) return false;
  const unsigned char* const buffer = reader.buffer;
  const std::size_t available = reader.end - reader.begin;
  std::uint32_t* const high_before =
      reader.find_high_bytes ? reader.high_before : nullptr;
  const LineEnds ends = find_line_ends(
      buffer + reader.begin,
      available < kCleanBatchBytes ? available : kCleanBatchBytes,
      reader.line_ends, kCleanBatchLineEnds, reader.scan_path, high_before);
  clean.buffer = buffer;
  clean.high_before = high_before;
  clean.line_ends = reader.line_ends;
  clean.line_end_count = ends.count;
  clean.base = reader.begin;
  // Behind the last line feed, whole pieces of 255 bytes where the 256th is
  // known too: no line feed among them means no CR among the first 255.
  std::size_t end = ends.count != 0
                        ? reader.begin + reader.line_ends[ends.count - 1] + 1
                        : reader.begin;
  const std::size_t rest = reader.begin + ends.clean - end;
  if (rest != 0) end += (rest - 1) / kMaxLinePiece * kMaxLinePiece;
  clean.end = end;
  if (end == reader.begin) {
    reader.no_clean_piece_at = reader.begin;
    return false;
  }
  reader.begin = end;
  return true;
}

// Hands out the next of the clean pieces, of which one is left at least:
// their walk, stopped after one.
ReadStatus hand_out_clean_piece(SourceReader& reader, LinePiece& piece) {
  CleanPieces& batch = reader.clean;
  for_each_clean_piece(
      batch, [&piece, &batch](const unsigned char* bytes, std::size_t length,
                              bool has_line_feed) {
        piece = clean_line_piece(bytes, length, has_line_feed);
        piece.ascii_only = clean_bytes_ascii(batch, bytes, length);
        return false;
      });
  return ReadStatus::kPiece;
}

// The byte-exact path, for a piece outside a clean stretch.
ReadStatus read_piece_exactly(SourceReader& reader, LinePiece& piece) {
  const std::size_t available = reader.end - reader.begin;
  if (available == 0) return ReadStatus::kEnd;
  const unsigned char* const at = reader.buffer + reader.begin;
  piece.nul_free = false;
  piece.ascii_only = false;
  const std::size_t window =
      available < kPieceWindow ? available : kPieceWindow;

  const unsigned char* const line_feed = find(at, '\n', window);
  const std::size_t before_line_feed =
      line_feed ? static_cast<std::size_t>(line_feed - at) : window;
  const unsigned char* const cr = find(at, '\r', before_line_feed);

  if (cr == nullptr) {
    if (line_feed != nullptr && before_line_feed < kMaxLinePiece) {
      return hand_out(reader, at, before_line_feed, true, before_line_feed + 1,
                      piece);
    }
    // No line feed within 255 bytes: cut the line, or take the rest of the
    // input if less is left.
    const std::size_t length =
        before_line_feed < kMaxLinePiece ? before_line_feed : kMaxLinePiece;
    return hand_out(reader, at, length, false, length, piece);
  }
  const std::size_t before_cr = static_cast<std::size_t>(cr - at);
  if (cr + 1 == line_feed) {
    // CR LF, the common line end; the CR is dropped with the line feed.
    return hand_out(reader, at, before_cr, true, before_cr + 2, piece);
  }
  if (before_cr >= kMaxLinePiece) {
    return hand_out(reader, at, kMaxLinePiece, false, kMaxLinePiece, piece);
  }
  return read_piece_with_cr(reader, piece);
}

// Sets up `reader` for a new source, without reading from it.
void prepare_reader(SourceReader& reader, std::size_t buffer_size,
                    ScanPath path) {
  if (buffer_size < 4 * kRefillMark + kPageSize) {
    buffer_size = 4 * kRefillMark + kPageSize;
  }
  // Piece starts are kept in 32 bits.
  if (buffer_size > kMaxReadBuffer) buffer_size = kMaxReadBuffer;
  allocate_page_buffer(reader.storage, buffer_size + kPieceReadable, 1);
  reader.buffer = reader.storage.bytes;
  reader.buffer[-1] = 0;
  reader.capacity = buffer_size;
  reader.begin = 0;
  reader.end = 0;
  reader.scan_path = scan_path_built(path) ? path : ScanPath::kPortable;
  reader.clean = CleanPieces();
  reader.no_clean_piece_at = kNoPosition;
  reader.input_ended = false;
  reader.read_failed = false;
  reader.buffer_offset = 0;
  reader.end_byte_offset = kNoOffset;
}

}  // namespace

bool begin_source(SourceReader& reader, const SourceInput& input,
                  std::size_t buffer_size, ScanPath path) {
  prepare_reader(reader, buffer_size, path);
  reader.input = input;
  std::uint64_t end = 0;
  if (!measure_input(reader.input, reader.stream_start, end)) {
    reader.read_failed = true;
    return false;
  }
  reader.expected_size = size_from(reader, reader.stream_start, end, 0);
  // A stream that fails before it yields a byte cannot be read at all (a
  // folder, say). Any other failure, one within this first read too, is
  // one of reading: read_failed is set, and the next read reports it.
  return refill(reader) || reader.end != 0;
}

ReadStatus read_line_piece(SourceReader& reader, LinePiece& piece) {
  if (reader.clean.start != reader.clean.end) {
    return hand_out_clean_piece(reader, piece);
  }
  if (!top_up(reader)) return ReadStatus::kError;
  if (find_clean_pieces(reader)) {
    return hand_out_clean_piece(reader, piece);
  }
  return read_piece_exactly(reader, piece);
}

CleanPieces take_clean_pieces(SourceReader& reader) {
  if (reader.clean.start == reader.clean.end &&
      (!top_up(reader) || !find_clean_pieces(reader))) {
    return CleanPieces();
  }
  const CleanPieces taken = reader.clean;
  reader.clean.start = reader.clean.end;
  return taken;
}

}  // namespace korvan
