#include "korvan/help_file_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "formats/empty_records.h"
#include "formats/file_seek.h"
#include "formats/help_file_limit.h"

namespace korvan {

HelpFileSource help_file_source(std::FILE* file) {
  HelpFileSource source;
  source.file = file;
  // A stream that failed to open is a read error, never an empty file.
  source.failed = file == nullptr;
  return source;
}

HelpFileSource help_file_source(std::string_view bytes) {
  HelpFileSource source;
  source.bytes = bytes;
  return source;
}

std::size_t read_at(HelpFileSource& source, std::uint64_t offset,
                    unsigned char* into, std::size_t size) {
  if (source.failed || size == 0 || offset > kMaxHelpFileSize) return 0;
  if (source.file == nullptr) {
    if (offset >= source.bytes.size()) return 0;
    const std::size_t count = static_cast<std::size_t>(
        std::min<std::uint64_t>(size, source.bytes.size() - offset));
    std::memcpy(into, source.bytes.data() + offset, count);
    return count;
  }
  // The caller may have moved the stream since the last read: every read
  // seeks first, which costs little next to the read.
  HelpFileSource::ReaderOwn& own = source.reader_own;
  const bool first = !own.read_started;
  own.read_started = true;
  if (!source.cannot_seek && !seek_to(source.file, offset)) {
    if (!first || offset != 0) {
      source.failed = true;
      return 0;
    }
    source.cannot_seek = true;  // a pipe: read on from where it stands
    own.position = 0;
  }
  if (source.cannot_seek && offset != own.position) {
    source.failed = true;
    return 0;
  }
  const std::size_t got = std::fread(into, 1, size, source.file);
  own.position = offset + got;
  if (got < size && std::ferror(source.file) != 0) source.failed = true;
  return got;
}

bool read_index(HelpFileSource& source, Index& index) {
  EncodedIndex bytes{};
  if (read_at(source, 0, bytes.data(), bytes.size()) != bytes.size() ||
      source.failed) {
    return false;
  }
  index = decode_index(bytes.data());
  return true;
}

HelpTextState open_help_text(HelpTextReader& reader, HelpFileSource& source,
                             int number, std::size_t block_size) {
  reader.source = &source;
  reader.offset = 0;
  reader.state = HelpTextState::kNoSuchNumber;
  if (number < 1 || number > static_cast<int>(kIndexEntries)) {
    return reader.state;
  }
  Index index{};
  if (!read_index(source, index)) {
    reader.state =
        source.failed ? HelpTextState::kReadError : HelpTextState::kNoIndex;
    return reader.state;
  }
  return open_help_text_at(
      reader, source, index[static_cast<std::size_t>(number - 1)], block_size);
}

// The reader's block: `size` bytes behind the struct, in one allocation.
// The file's bytes [offset, offset + filled) are in it; those before `begin`
// are handed out.
struct HelpTextBlock {
  std::size_t size = 0;
  std::uint64_t offset = 0;
  std::size_t begin = 0;
  std::size_t filled = 0;
  bool at_record_start = true;

  unsigned char* bytes() { return reinterpret_cast<unsigned char*>(this + 1); }
};

void HelpTextBlockDelete::operator()(HelpTextBlock* block) const {
  block->~HelpTextBlock();
  ::operator delete(block);
}

HelpTextState open_help_text_at(HelpTextReader& reader, HelpFileSource& source,
                                std::uint32_t offset, std::size_t block_size) {
  reader.source = &source;
  reader.offset = offset;
  reader.end = 0;
  if (offset == 0) {
    reader.state = HelpTextState::kUndefined;
    return reader.state;
  }
  if (offset < kFirstTextOffset) {
    reader.state = HelpTextState::kBroken;
    return reader.state;
  }
  const std::size_t size =
      std::min(std::max<std::size_t>(block_size, 1), kMaxReadBlockSize);
  if (!reader.block || reader.block->size != size) {
    reader.block.reset();
    void* memory = ::operator new(sizeof(HelpTextBlock) + size);
    reader.block.reset(new (memory) HelpTextBlock);
    reader.block->size = size;
  }
  HelpTextBlock& block = *reader.block;
  block.offset = offset;
  block.begin = 0;
  block.filled = 0;
  block.at_record_start = true;
  reader.state = HelpTextState::kReading;
  return reader.state;
}

namespace {

// Reads the next block of the text once the reader has handed out the last
// one; false, with the reader's state set, at the end of the file, the
// limit or a read error.
bool fill_block(HelpTextReader& reader) {
  HelpFileSource& source = *reader.source;
  HelpTextBlock& block = *reader.block;
  const std::uint64_t at = block.offset + block.filled;
  const std::uint64_t limit = limit_of(source);
  const std::uint64_t room = limit > at ? limit - at : 0;
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(block.size, room));
  const std::size_t got = read_at(source, at, block.bytes(), want);
  if (source.failed) {
    reader.state = HelpTextState::kReadError;
    return false;
  }
  if (got == 0) {
    // The end of the file, or the limit: no terminator follows.
    reader.state = HelpTextState::kBroken;
    return false;
  }
  block.offset = at;
  block.begin = 0;
  block.filled = got;
  return true;
}

}  // namespace

bool next_record_piece(HelpTextReader& reader, RecordPiece& piece) {
  if (reader.state != HelpTextState::kReading) return false;
  HelpTextBlock& block = *reader.block;
  if (block.begin == block.filled && !fill_block(reader)) return false;
  const unsigned char* bytes = block.bytes();
  if (block.at_record_start && bytes[block.begin] == kTextTerminator) {
    reader.state = HelpTextState::kDefined;
    reader.end = block.offset + block.begin;
    return false;
  }
  const void* nul =
      std::memchr(bytes + block.begin, kRecordEnd, block.filled - block.begin);
  const std::size_t stop =
      nul == nullptr ? block.filled
                     : static_cast<std::size_t>(
                           static_cast<const unsigned char*>(nul) - bytes);
  piece.bytes = std::string_view(
      reinterpret_cast<const char*>(bytes + block.begin), stop - block.begin);
  piece.offset = block.offset + block.begin;
  piece.record_starts = block.at_record_start;
  piece.record_ends = nul != nullptr;
  block.at_record_start = piece.record_ends;
  block.begin = nul == nullptr ? stop : stop + 1;
  return true;
}

std::uint64_t skip_empty_records(HelpTextReader& reader) {
  std::uint64_t count = 0;
  while (reader.state == HelpTextState::kReading &&
         reader.block->at_record_start) {
    HelpTextBlock& block = *reader.block;
    if (block.begin == block.filled && !fill_block(reader)) break;
    const std::size_t run =
        leading_nuls(block.bytes() + block.begin, block.filled - block.begin);
    count += run;
    block.begin += run;
    if (block.begin < block.filled) break;
  }
  return count;
}

namespace {

// What read_help_text holds for a record of `bytes` bytes: the string, and
// its own allocation unless it is empty (its end and rounding included).
std::uint64_t record_cost(std::uint64_t bytes) {
  return sizeof(std::string) + (bytes == 0 ? 0 : bytes + 16);
}

}  // namespace

HelpText read_help_text(HelpFileSource& source, int number,
                        std::uint64_t max_size) {
  // Help texts are short: a small block keeps the look cheap.
  constexpr std::size_t kTextBlockSize = 4096;
  // Beyond this no vector or array can be made anyway.
  const std::uint64_t bound = std::min<std::uint64_t>(max_size, PTRDIFF_MAX);
  HelpTextReader reader;
  HelpText text;
  open_help_text(reader, source, number, kTextBlockSize);
  text.offset = reader.offset;

  // First the text's cost, without keeping anything: the records, and the
  // longest record that crosses a block end (`joined`: the current one
  // does), which is put together in a buffer of its own.
  std::uint64_t records = 0;
  std::uint64_t cost = 0;
  std::uint64_t record = 0;  // bytes of the record read so far
  std::uint64_t longest_joined = 0;
  bool joined = false;
  RecordPiece piece;
  while (next_record_piece(reader, piece)) {
    if (piece.record_starts) {
      record = 0;
      joined = !piece.record_ends;
    }
    record += piece.bytes.size();
    if (joined) longest_joined = std::max(longest_joined, record);
    if (cost + record_cost(record) + longest_joined > bound) {
      text.state = HelpTextState::kTooLong;
      return text;
    }
    if (piece.record_ends) {
      ++records;
      cost += record_cost(record);
    }
  }
  text.state = reader.state;
  if (text.state != HelpTextState::kDefined) return text;
  text.end = reader.end;

  // Then the records, each in a string of its own size. A file that reads
  // otherwise this time has changed in between.
  text.records.reserve(static_cast<std::size_t>(records));
  const std::unique_ptr<char[]> buffer(
      new char[static_cast<std::size_t>(longest_joined)]);
  std::size_t filled = 0;
  std::uint64_t kept = 0;
  bool changed = false;
  open_help_text_at(reader, source, text.offset, kTextBlockSize);
  while (!changed && next_record_piece(reader, piece)) {
    if (piece.record_starts) filled = 0;
    const bool whole = piece.record_starts && piece.record_ends;
    changed = text.records.size() == records ||
              (!whole && piece.bytes.size() > longest_joined - filled);
    if (changed) break;
    if (whole) {
      text.records.emplace_back(piece.bytes);
    } else {
      std::memcpy(buffer.get() + filled, piece.bytes.data(),
                  piece.bytes.size());
      filled += piece.bytes.size();
      if (piece.record_ends) text.records.emplace_back(buffer.get(), filled);
    }
    if (piece.record_ends) {
      kept += record_cost(text.records.back().size());
      changed = kept > cost;
    }
  }
  if (changed || reader.state != HelpTextState::kDefined ||
      reader.end != text.end || text.records.size() != records) {
    text = HelpText{HelpTextState::kReadError, text.offset, 0, {}};
  }
  return text;
}

}  // namespace korvan
