#include "formats/help_file_writer.h"

#include <cstring>

namespace korvan {
namespace {

bool fail(HelpFileWriter& writer, WriteStatus status) {
  if (writer.status == WriteStatus::kOk) writer.status = status;
  return false;
}

// While the text area grows, writes are whole multiples of this size, so
// that each starts and ends on a page of the file (the kernel copies whole
// pages faster); the rest waits in the buffer for the next write.
constexpr std::size_t kWriteBlock = 4096;

bool flush_buffer(HelpFileWriter& writer, bool whole_blocks_only) {
  if (writer.status != WriteStatus::kOk) return false;
  const std::size_t count =
      whole_blocks_only ? writer.used - writer.used % kWriteBlock : writer.used;
  if (count == 0) return true;
  const std::size_t written =
      std::fwrite(writer.buffer.bytes, 1, count, writer.file);
  if (written != count) return fail(writer, WriteStatus::kWriteError);
  writer.used -= count;
  if (writer.used != 0) {
    std::memmove(writer.buffer.bytes, writer.buffer.bytes + count, writer.used);
  }
  return true;
}

// Makes room for `length` more bytes and checks that the last of them still
// has an offset below 2^32.
bool reserve(HelpFileWriter& writer, std::size_t length) {
  if (writer.status != WriteStatus::kOk) return false;
  if (writer.position + length > kMaxHelpFileSize) {
    return fail(writer, WriteStatus::kTooLarge);
  }
  if (writer.capacity - writer.used < length) {
    return flush_buffer(writer, /*whole_blocks_only=*/true);
  }
  return true;
}

}  // namespace

void begin_help_file(HelpFileWriter& writer, std::FILE* file,
                     std::size_t buffer_size) {
  // After a flush the buffer must still hold a partial block and the
  // longest record.
  if (buffer_size < 2 * kWriteBlock) buffer_size = 2 * kWriteBlock;
  writer.file = file;
  allocate_page_buffer(writer.buffer, buffer_size + kRecordOverCopy);
  writer.capacity = buffer_size;
  writer.status = WriteStatus::kOk;
  std::memset(writer.buffer.bytes, 0, kIndexSize);
  writer.used = kIndexSize;
  writer.position = kFirstTextOffset;
}

bool append_text_record(HelpFileWriter& writer, const unsigned char* text,
                        std::size_t length) {
  if (!reserve(writer, length + 1)) return false;
  unsigned char* out = writer.buffer.bytes + writer.used;
  if (length != 0) std::memcpy(out, text, length);
  out[length] = kRecordEnd;
  writer.used += length + 1;
  writer.position += length + 1;
  return true;
}

bool reserve_unchecked(HelpFileWriter& writer, std::size_t length,
                       RecordCursor& cursor) {
  if (writer.status != WriteStatus::kOk) return false;
  if (writer.position + length > kMaxHelpFileSize) return false;
  if (writer.capacity - writer.used < length &&
      !flush_buffer(writer, /*whole_blocks_only=*/true)) {
    return false;
  }
  if (writer.capacity - writer.used < length) return false;
  cursor.next = writer.buffer.bytes + writer.used;
  cursor.position = writer.position;
  return true;
}

bool append_text_terminator(HelpFileWriter& writer) {
  if (!reserve(writer, 1)) return false;
  writer.buffer.bytes[writer.used++] = kTextTerminator;
  ++writer.position;
  return true;
}

bool finish_help_file(HelpFileWriter& writer, const Index& index) {
  if (!flush_buffer(writer, /*whole_blocks_only=*/false)) return false;
  if (std::fseek(writer.file, 0, SEEK_SET) != 0) {
    return fail(writer, WriteStatus::kWriteError);
  }
  const EncodedIndex bytes = encode_index(index);
  if (std::fwrite(bytes.data(), 1, bytes.size(), writer.file) != bytes.size() ||
      std::fflush(writer.file) != 0) {
    return fail(writer, WriteStatus::kWriteError);
  }
  return true;
}

}  // namespace korvan
