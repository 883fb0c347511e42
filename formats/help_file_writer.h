// Buffered writer of a compiled help file.
//
// The writer appends the placeholder index, text records and text
// terminators to one large buffer and hands it to the file in big blocks, so
// that the cost per record is a copy, not a call into the C library. It
// tracks the write position (the offset of the next byte) in 64 bits and
// refuses any byte at offset 2^32 or beyond, so no offset stored in the index
// can wrap.
//
// The file stays owned by the caller; the writer neither opens nor closes it.
// The stream should be unbuffered (setvbuf _IONBF): the writer's own buffer is
// the only one, and a failing write then shows at the call that did it.
#ifndef KORVAN_FORMATS_HELP_FILE_WRITER_H_
#define KORVAN_FORMATS_HELP_FILE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "formats/page_buffer.h"
#include "korvan/help_file.h"

namespace korvan {

enum class WriteStatus {
  kOk,
  kWriteError,  // the file refused bytes, the seek to offset 0 or the flush
  kTooLarge,    // a byte would land at offset 2^32 or beyond
};

struct HelpFileWriter {
  std::FILE* file = nullptr;
  // `capacity` bytes and kRecordOverCopy bytes of slack behind them, on a
  // page boundary so that every write starts on one.
  PageBuffer buffer;
  std::size_t capacity = 0;
  std::size_t used = 0;
  // Offset in the file of the next byte appended.
  std::uint64_t position = 0;
  // The first failure; once set, nothing more is written.
  WriteStatus status = WriteStatus::kOk;
};

constexpr std::size_t kWriteBufferSize = std::size_t{1} << 18;
// put_text_record copies a record in one of two fixed sizes: up to 80 bytes,
// a line of a text screen and so the common case, or up to this many, one
// more than the longest record.
constexpr std::size_t kShortRecordCopy = 80;
constexpr std::size_t kRecordOverCopy = 256;

// Prepares `writer` for `file` and appends the placeholder index of 1024 zero
// bytes; the write position is then 1024.
void begin_help_file(HelpFileWriter& writer, std::FILE* file,
                     std::size_t buffer_size = kWriteBufferSize);

// Appends `length` bytes of text and the NUL that ends the record.
bool append_text_record(HelpFileWriter& writer, const unsigned char* text,
                        std::size_t length);

// Appends one 0xFF.
bool append_text_terminator(HelpFileWriter& writer);

// Appends without checks, within room made beforehand: a cursor on the
// writer's buffer, meant to live in local variables while records are put in
// a tight loop (the writer's own fields would be reloaded after every byte
// stored, since a byte store may alias them), then given back.
struct RecordCursor {
  unsigned char* next = nullptr;
  std::uint64_t position = 0;  // the offset in the file of *next
};

// Makes room for `length` bytes to be put through a cursor and returns true
// with the cursor, or returns false where the checked appends must be used:
// the writer has failed, a write to make room fails (the writer then fails
// as the checked appends would), or the bytes could reach offset 2^32; in
// that last case nothing changes, and the checked appends decide byte by
// byte.
bool reserve_unchecked(HelpFileWriter& writer, std::size_t length,
                       RecordCursor& cursor);

// Takes back what was put through the cursor.
inline void end_unchecked(HelpFileWriter& writer, const RecordCursor& cursor) {
  const std::size_t put =
      static_cast<std::size_t>(cursor.position - writer.position);
  writer.used += put;
  writer.position = cursor.position;
}

// Copies 16 bytes for each chunk number, spelt out one by one: compilers
// make a few vector moves of it, where a single copy of that size may become
// a string instruction with a slow start, and a loop may stay a loop.
template <std::size_t... kChunks>
inline void copy_chunks(unsigned char* out, const unsigned char* in,
                        std::index_sequence<kChunks...> /*chunks*/) {
  (std::memcpy(out + 16 * kChunks, in + 16 * kChunks, 16), ...);
}

template <std::size_t kSize>
inline void copy_in_chunks(unsigned char* out, const unsigned char* in) {
  static_assert(kSize % 16 == 0, "whole chunks");
  copy_chunks(out, in, std::make_index_sequence<kSize / 16>{});
}

// A record's `text` must have kRecordOverCopy readable bytes, and the record
// at most 255.
inline void put_text_record(RecordCursor& cursor, const unsigned char* text,
                            std::size_t length) {
  // The slack behind the buffer takes the excess, which later appends
  // overwrite.
  if (length > kShortRecordCopy) {
    copy_in_chunks<kRecordOverCopy>(cursor.next, text);
  } else {
    copy_in_chunks<kShortRecordCopy>(cursor.next, text);
  }
  cursor.next[length] = kRecordEnd;
  cursor.next += length + 1;
  cursor.position += length + 1;
}

inline void put_text_terminator(RecordCursor& cursor) {
  *cursor.next++ = kTextTerminator;
  ++cursor.position;
}

// Writes out what is buffered, goes back to offset 0, writes `index` over the
// placeholder and flushes. The text area is not touched again.
bool finish_help_file(HelpFileWriter& writer, const Index& index);

}  // namespace korvan

#endif  // KORVAN_FORMATS_HELP_FILE_WRITER_H_
