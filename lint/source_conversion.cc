#include "lint/source_conversion.h"

#include <cstddef>
#include <cstring>
#include <memory>

#include "formats/code_page_437.h"
#include "formats/line_piece.h"
#include "formats/source_reader.h"
#include "formats/text_encoding.h"
#include "lint/transliteration.h"

namespace korvan {
namespace {

constexpr std::size_t kBlock = std::size_t{1} << 16;
// Room for the longest replacement, or CR LF, behind a nearly full buffer.
constexpr std::size_t kSlack = 16;

// The converted file as it is written: its buffer, and the editor line that
// is being written, in characters and in bytes.
struct Writer {
  std::FILE* target = nullptr;
  unsigned char buffer[kBlock + kSlack];
  std::size_t used = 0;
  bool failed = false;
  bool cr_only = false;
  LengthenedLineSink sink;
  std::uint64_t line = 1;
  std::uint64_t chars = 0;
  std::uint64_t bytes = 0;
  // The column of the character whose bytes reached the 255th, 0 before.
  std::uint64_t reached = 0;
};

void flush(Writer& writer) {
  if (writer.target != nullptr && writer.used != 0 &&
      std::fwrite(writer.buffer, 1, writer.used, writer.target) !=
          writer.used) {
    writer.failed = true;
  }
  writer.used = 0;
}

inline void make_room(Writer& writer) {
  if (writer.used >= kBlock) flush(writer);
}

// A character of the line written as `length` bytes.
inline void count_character(Writer& writer, std::size_t length) {
  ++writer.chars;
  const std::uint64_t before = writer.bytes;
  writer.bytes += length;
  if (before < kMaxLinePiece && writer.bytes >= kMaxLinePiece) {
    writer.reached = writer.chars;
  }
}

void end_line(Writer& writer) {
  if (writer.bytes >= kMaxLinePiece && writer.chars < kMaxLinePiece &&
      writer.sink.report != nullptr) {
    LengthenedLine lengthened;
    lengthened.line = writer.line;
    lengthened.column = writer.reached;
    lengthened.bytes = writer.bytes;
    writer.sink.report(writer.sink.context, lengthened);
  }
  ++writer.line;
  writer.chars = 0;
  writer.bytes = 0;
  writer.reached = 0;
}

// An ASCII character, a line end among them.
inline void put_ascii(Writer& writer, unsigned char byte) {
  make_room(writer);
  if (byte == '\n') {
    end_line(writer);
  } else if (byte == '\r') {
    // korvan drops a CR: it is no character of the line, and where CRs
    // alone end the lines, a line feed is added behind each.
    if (writer.cr_only) {
      writer.buffer[writer.used++] = '\r';
      writer.buffer[writer.used++] = '\n';
      end_line(writer);
      return;
    }
  } else {
    count_character(writer, 1);
  }
  writer.buffer[writer.used++] = byte;
}

// A character at or above U+0080.
void put_character(Writer& writer, char32_t code_point) {
  make_room(writer);
  const int byte = code_page_437_byte(code_point);
  if (byte >= 0) {
    writer.buffer[writer.used++] = static_cast<unsigned char>(byte);
    count_character(writer, 1);
    return;
  }
  const char* const replacement = code_page_437_replacement(code_point);
  const std::size_t length = std::strlen(replacement);
  std::memcpy(writer.buffer + writer.used, replacement, length);
  writer.used += length;
  count_character(writer, length);
}

void put_unchanged(Writer& writer, const unsigned char* bytes,
                   std::size_t length) {
  flush(writer);
  if (writer.target != nullptr && length != 0 &&
      std::fwrite(bytes, 1, length, writer.target) != length) {
    writer.failed = true;
  }
}

// What is read of the source: its blocks, and where the source's bytes end
// (the first 0x1A, for the encodings that korvan reads byte by byte).
struct Reading {
  std::FILE* source = nullptr;
  unsigned char block[kBlock];
  bool failed = false;
};

std::size_t read_block(Reading& reading) {
  const std::size_t got =
      std::fread(reading.block, 1, sizeof reading.block, reading.source);
  if (got < sizeof reading.block && std::ferror(reading.source) != 0) {
    reading.failed = true;
  }
  return got;
}

// UTF-8, a sequence at a time; one that the block's end cuts waits for the
// next block. Bytes that form no sequence (a check that stopped before the
// end could not see them) become '?'.
struct Utf8Decoding {
  unsigned char pending[kMaxUtf8Sequence] = {};
  std::size_t pending_length = 0;
  std::size_t pending_needed = 0;
};

void end_pending(Writer& writer, Utf8Decoding& decoding) {
  if (decoding.pending_length == 0) return;
  decoding.pending_length = 0;
  put_character(writer, 0xFFFD);
}

void put_utf8_byte(Writer& writer, Utf8Decoding& decoding, unsigned char byte) {
  if (decoding.pending_length != 0) {
    if (is_utf8_continuation(byte)) {
      decoding.pending[decoding.pending_length++] = byte;
      if (decoding.pending_length < decoding.pending_needed) return;
      decoding.pending_length = 0;
      const std::size_t needed = decoding.pending_needed;
      put_character(writer,
                    utf8_sequence_length(decoding.pending, needed) == needed
                        ? decode_utf8(decoding.pending, needed)
                        : 0xFFFD);
      return;
    }
    end_pending(writer, decoding);
  }
  if (byte < 0x80) {
    put_ascii(writer, byte);
    return;
  }
  decoding.pending_needed = utf8_lead_length(byte);
  if (decoding.pending_needed == 0) {
    put_character(writer, 0xFFFD);
    return;
  }
  decoding.pending[0] = byte;
  decoding.pending_length = 1;
}

inline void put_windows_1252_byte(Writer& writer, unsigned char byte) {
  if (byte < 0x80) {
    put_ascii(writer, byte);
    return;
  }
  const char32_t character = windows_1252_character(byte);
  if (character == byte && byte < 0xA0) {
    // Undefined in Windows-1252: what the author meant is not known, so
    // the byte stays.
    make_room(writer);
    writer.buffer[writer.used++] = byte;
    count_character(writer, 1);
    return;
  }
  put_character(writer, character);
}

// The source read byte by byte, as korvan reads it, up to its first 0x1A;
// the rest copied as it stands.
ConvertStatus convert_bytes(Reading& reading, Writer& writer,
                            const Conversion& conversion) {
  Utf8Decoding decoding;
  std::size_t skip = conversion.strip_mark ? 3 : 0;
  bool behind_end_byte = false;
  for (;;) {
    const std::size_t got = read_block(reading);
    if (got == 0) break;
    std::size_t at = skip < got ? skip : got;
    skip -= at;
    if (behind_end_byte) {
      put_unchanged(writer, reading.block + at, got - at);
      continue;
    }
    const void* const end_byte =
        std::memchr(reading.block + at, kEndOfInput, got - at);
    const std::size_t end =
        end_byte == nullptr
            ? got
            : static_cast<std::size_t>(
                  static_cast<const unsigned char*>(end_byte) - reading.block);
    switch (conversion.from) {
      case SourceEncoding::kUtf8:
        for (; at < end; ++at) {
          put_utf8_byte(writer, decoding, reading.block[at]);
        }
        break;
      case SourceEncoding::kWindows1252:
        for (; at < end; ++at) put_windows_1252_byte(writer, reading.block[at]);
        break;
      case SourceEncoding::kCodePage437:
      case SourceEncoding::kUtf16WithMark:
      case SourceEncoding::kUtf16LittleEndian:
      case SourceEncoding::kUtf16BigEndian:
        // Code page 437 already: only the line ends change.
        for (; at < end; ++at) put_ascii(writer, reading.block[at]);
        break;
    }
    if (end_byte != nullptr) {
      end_pending(writer, decoding);
      behind_end_byte = true;
      put_unchanged(writer, reading.block + end, got - end);
    }
  }
  if (!behind_end_byte) end_pending(writer, decoding);
  end_line(writer);
  return reading.failed ? ConvertStatus::kReadFailed
                        : ConvertStatus::kConverted;
}

// The whole source as UTF-16 units, a surrogate pair one character and a
// lone surrogate '?'.
ConvertStatus convert_utf16(Reading& reading, Writer& writer,
                            const Conversion& conversion) {
  bool big_endian = conversion.from == SourceEncoding::kUtf16BigEndian;
  const bool mark = conversion.from == SourceEncoding::kUtf16WithMark;
  std::uint64_t offset = 0;
  unsigned char first = 0;
  char16_t high = 0;
  for (;;) {
    const std::size_t got = read_block(reading);
    if (got == 0) break;
    for (std::size_t at = 0; at < got; ++at, ++offset) {
      if ((offset & 1) == 0) {
        first = reading.block[at];
        continue;
      }
      const unsigned char second = reading.block[at];
      if (offset == 1 && mark) {
        big_endian = first == 0xFE;
        continue;
      }
      const char16_t unit = utf16_unit(first, second, big_endian);
      if (high != 0) {
        const char16_t pending = high;
        high = 0;
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
          put_character(writer, utf16_pair(pending, unit));
          continue;
        }
        put_character(writer, pending);
      }
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        high = unit;
      } else if (unit < 0x80) {
        put_ascii(writer, static_cast<unsigned char>(unit));
      } else {
        put_character(writer, unit);
      }
    }
  }
  if (high != 0) put_character(writer, high);
  // A byte left over is half a unit: no character, and not lost silently.
  if ((offset & 1) != 0) put_character(writer, 0xFFFD);
  end_line(writer);
  return reading.failed ? ConvertStatus::kReadFailed
                        : ConvertStatus::kConverted;
}

}  // namespace

std::string converted_name(const std::string& file_name,
                           const Conversion& conversion) {
  const std::string suffix = ".txt";
  std::string stem = file_name;
  if (stem.size() > suffix.size() &&
      stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0) {
    stem.resize(stem.size() - suffix.size());
  }
  const bool recoded = conversion.from != SourceEncoding::kCodePage437;
  return stem + (recoded ? "-cp437.txt" : "-lf.txt");
}

ConvertStatus convert_source(std::FILE* source, std::FILE* target,
                             const Conversion& conversion,
                             LengthenedLineSink sink) {
  // Two blocks of 64 KiB, off the stack: one allocation for the file.
  struct Blocks {
    Reading reading;
    Writer writer;
  };
  const std::unique_ptr<Blocks> blocks = std::make_unique<Blocks>();
  Reading& reading = blocks->reading;
  Writer& writer = blocks->writer;
  reading.source = source;
  writer.target = target;
  writer.cr_only = conversion.cr_only;
  writer.sink = sink;
  ConvertStatus status = ConvertStatus::kConverted;
  switch (conversion.from) {
    case SourceEncoding::kUtf16WithMark:
    case SourceEncoding::kUtf16LittleEndian:
    case SourceEncoding::kUtf16BigEndian:
      status = convert_utf16(reading, writer, conversion);
      break;
    case SourceEncoding::kCodePage437:
    case SourceEncoding::kUtf8:
    case SourceEncoding::kWindows1252:
      status = convert_bytes(reading, writer, conversion);
      break;
  }
  flush(writer);
  if (status == ConvertStatus::kConverted && writer.failed) {
    return ConvertStatus::kWriteFailed;
  }
  return status;
}

}  // namespace korvan
