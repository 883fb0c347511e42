#include "formats/source_reader.h"

#include <cstring>

namespace korvan {
namespace {

// The fast path below looks at most this many raw bytes for one piece: 254
// bytes, a CR and a line feed.
constexpr std::size_t kPieceWindow = kMaxLinePiece + 1;
// Below this many buffered bytes the buffer is topped up before a piece is
// read, so the fast path sees a whole window unless the input has ended.
constexpr std::size_t kRefillMark = 2 * kPieceWindow;

const unsigned char* find(const unsigned char* from, unsigned char byte,
                          std::size_t length) {
  return static_cast<const unsigned char*>(std::memchr(from, byte, length));
}

// Reads are whole multiples of this size, for the same reason as writes.
constexpr std::size_t kReadBlock = 4096;

// Bytes checked together when looking for a clean stretch.
constexpr std::size_t kCleanChunk = 64;

// The length of the clean stretch at the start of bytes[0, size): whole
// chunks without a NUL and without a CR that is not followed by a line feed.
// A chunk is checked as a whole, without early exit, so that the compiler
// can turn the loop into vector instructions. The last byte is never part of
// the stretch, since what follows it is not known yet.
std::size_t clean_stretch(const unsigned char* bytes, std::size_t size) {
  std::size_t checked = 0;
  while (checked + kCleanChunk < size) {
    const unsigned char* chunk = bytes + checked;
    // Byte-wide flags keep the vector lanes at one byte each.
    unsigned char flags = 0;
    for (std::size_t i = 0; i < kCleanChunk; ++i) {
      const unsigned char byte = chunk[i];
      flags |= static_cast<unsigned char>(
          (byte == '\0') | ((byte == '\r') & (chunk[i + 1] != '\n')));
    }
    if (flags != 0) break;
    checked += kCleanChunk;
  }
  return checked;
}

// Moves the unread bytes to the front and reads as much as fits behind them.
bool refill(SourceReader& reader) {
  unsigned char* const buffer = reader.buffer.get();
  const std::size_t kept = reader.end - reader.begin;
  if (kept != 0 && reader.begin != 0) {
    std::memmove(buffer, buffer + reader.begin, kept);
  }
  reader.buffer_offset += reader.begin;
  reader.begin = 0;
  reader.end = kept;
  reader.clean_end = 0;
  // Whole pages, so that every read starts on a page of the file.
  const std::size_t wanted = (reader.capacity - kept) / kReadBlock * kReadBlock;
  std::size_t got = std::fread(buffer + kept, 1, wanted, reader.file);
  const bool short_read = got < wanted;
  if (const unsigned char* stop = find(buffer + kept, kEndOfInput, got)) {
    // The input ends here, so an error behind this byte does not matter.
    got = static_cast<std::size_t>(stop - (buffer + kept));
    reader.input_ended = true;
    reader.end_byte_offset = reader.buffer_offset + kept + got;
  } else if (short_read) {
    if (std::ferror(reader.file)) return false;
    reader.input_ended = true;
  }
  reader.end = kept + got;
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
    reader.piece_copy[length++] = byte;
  }
  if (after_cr && stray_cr == kNoStrayCr) stray_cr = length;
  if (length == 0 && !has_line_feed) return ReadStatus::kEnd;
  piece.bytes = reader.piece_copy;
  piece.length = length;
  piece.has_line_feed = has_line_feed;
  piece.stray_cr = stray_cr;
  return ReadStatus::kPiece;
}

ReadStatus hand_out(SourceReader& reader, const unsigned char* bytes,
                    std::size_t length, bool has_line_feed,
                    std::size_t consumed, LinePiece& piece) {
  piece.bytes = bytes;
  piece.length = length;
  piece.has_line_feed = has_line_feed;
  piece.stray_cr = kNoStrayCr;
  reader.begin += consumed;
  return ReadStatus::kPiece;
}

}  // namespace

bool begin_source(SourceReader& reader, std::FILE* file,
                  std::size_t buffer_size) {
  if (buffer_size < 4 * kRefillMark + kReadBlock) {
    buffer_size = 4 * kRefillMark + kReadBlock;
  }
  reader.file = file;
  reader.buffer.reset(new unsigned char[buffer_size]);
  reader.capacity = buffer_size;
  reader.begin = 0;
  reader.end = 0;
  reader.clean_end = 0;
  reader.input_ended = false;
  reader.buffer_offset = 0;
  reader.end_byte_offset = kNoOffset;
  return refill(reader);
}

ReadStatus read_line_piece(SourceReader& reader, LinePiece& piece) {
  if (reader.end - reader.begin < kRefillMark && !reader.input_ended) {
    if (!refill(reader)) return ReadStatus::kError;
  }
  const std::size_t available = reader.end - reader.begin;
  if (available == 0) return ReadStatus::kEnd;
  const unsigned char* const at = reader.buffer.get() + reader.begin;

  if (reader.clean_end < reader.begin + kPieceWindow) {
    reader.clean_end = reader.begin + clean_stretch(at, available);
  }
  if (reader.clean_end >= reader.begin + kPieceWindow) {
    // A whole window of clean bytes: its only CRs stand before line feeds.
    piece.nul_free = true;
    const unsigned char* const line_feed = find(at, '\n', kPieceWindow);
    if (line_feed == nullptr) {
      return hand_out(reader, at, kMaxLinePiece, false, kMaxLinePiece, piece);
    }
    const std::size_t consumed = static_cast<std::size_t>(line_feed - at) + 1;
    std::size_t length = consumed - 1;
    if (length != 0 && line_feed[-1] == '\r') --length;
    if (length == kMaxLinePiece) {
      return hand_out(reader, at, kMaxLinePiece, false, kMaxLinePiece, piece);
    }
    return hand_out(reader, at, length, true, consumed, piece);
  }

  piece.nul_free = false;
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

}  // namespace korvan
