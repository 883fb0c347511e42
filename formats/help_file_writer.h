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
#include <memory>

#include "formats/help_file.h"

namespace korvan {

enum class WriteStatus {
  kOk,
  kWriteError,  // the file refused bytes, the seek to offset 0 or the flush
  kTooLarge,    // a byte would land at offset 2^32 or beyond
};

struct HelpFileWriter {
  std::FILE* file = nullptr;
  std::unique_ptr<unsigned char[]> buffer;
  std::size_t capacity = 0;
  std::size_t used = 0;
  // Offset in the file of the next byte appended.
  std::uint64_t position = 0;
  // The first failure; once set, nothing more is written.
  WriteStatus status = WriteStatus::kOk;
};

constexpr std::size_t kWriteBufferSize = std::size_t{1} << 18;

// Prepares `writer` for `file` and appends the placeholder index of 1024 zero
// bytes; the write position is then 1024.
void begin_help_file(HelpFileWriter& writer, std::FILE* file,
                     std::size_t buffer_size = kWriteBufferSize);

// Appends `length` bytes of text and the NUL that ends the record.
bool append_text_record(HelpFileWriter& writer, const unsigned char* text,
                        std::size_t length);

// Appends one 0xFF.
bool append_text_terminator(HelpFileWriter& writer);

// Writes out what is buffered, goes back to offset 0, writes `index` over the
// placeholder and flushes. The text area is not touched again.
bool finish_help_file(HelpFileWriter& writer, const Index& index);

}  // namespace korvan

#endif  // KORVAN_FORMATS_HELP_FILE_WRITER_H_
