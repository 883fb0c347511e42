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
  // code_page_437_byte of U+0080 to U+00FF, the characters most often met.
  int latin1[128] = {};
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

// A run of characters of one byte each, neither CR nor line feed, written
// as they stand.
void put_plain(Writer& writer, const unsigned char* bytes, std::size_t length) {
  const std::uint64_t before = writer.bytes;
  if (before < kMaxLinePiece && before + length >= kMaxLinePiece) {
    writer.reached = writer.chars + (kMaxLinePiece - before);
  }
  writer.bytes += length;
  writer.chars += length;
  while (length != 0) {
    make_room(writer);
    std::size_t part = kBlock - writer.used;
    if (part > length) part = length;
    std::memcpy(writer.buffer + writer.used, bytes, part);
    writer.used += part;
    bytes += part;
    length -= part;
  }
}

// The length of the run at the start of bytes[0, length) of ASCII other
// than CR and line feed: eight bytes at a time, as most of a source is.
std::size_t plain_run(const unsigned char* bytes, std::size_t length) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  std::size_t at = 0;
  for (; at + 8 <= length; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + at, sizeof word);
    // A byte of 0 in `word ^ (byte * kOnes)` is that byte: the usual test
    // for a zero byte, exact for the first one, which is all a stop needs.
    const std::uint64_t feeds = word ^ ('\n' * kOnes);
    const std::uint64_t crs = word ^ ('\r' * kOnes);
    const std::uint64_t stops =
        ((feeds - kOnes) & ~feeds) | ((crs - kOnes) & ~crs) | word;
    if ((stops & kHigh) != 0) break;
  }
  while (at < length && bytes[at] < 0x80 && bytes[at] != '\n' &&
         bytes[at] != '\r') {
    ++at;
  }
  return at;
}

// The eight bytes at `bytes` as a number, the first the least significant,
// on any system.
inline std::uint64_t little_endian_word(const unsigned char* bytes) {
  // Written out, so that compilers make it one load (and a byte swap where
  // the system is big-endian).
  return std::uint64_t{bytes[0]} | std::uint64_t{bytes[1]} << 8 |
         std::uint64_t{bytes[2]} << 16 | std::uint64_t{bytes[3]} << 24 |
         std::uint64_t{bytes[4]} << 32 | std::uint64_t{bytes[5]} << 40 |
         std::uint64_t{bytes[6]} << 48 | std::uint64_t{bytes[7]} << 56;
}

// The index of the lowest byte of `flags` whose top bit is set; `flags`
// has top bits alone, at least one.
inline std::size_t lowest_flagged_byte(std::uint64_t flags) {
  // The lowest bit alone is 1 << (8k + 7); shifted down it is a 1 in byte
  // k, whose product with 00 01 02 ... 07 has k in its top byte.
  const std::uint64_t lowest = (flags & (~flags + 1)) >> 7;
  return static_cast<std::size_t>((lowest * 0x0001020304050607u) >> 56);
}

// UTF-8 the common way, the writer's counts held in locals: ASCII other
// than CR and line feed eight bytes at a time, and two-byte sequences whose
// characters code page 437 has. Returns the bytes taken; it stops before
// anything else (a line end, a longer sequence, a replacement, a sequence
// that the block's end cuts) and where the buffer is full.
std::size_t put_utf8_quickly(Writer& writer, const unsigned char* bytes,
                             std::size_t length) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  unsigned char* out = writer.buffer + writer.used;
  // The eight bytes written last may reach into the slack behind it.
  unsigned char* const full = writer.buffer + kBlock;
  std::uint64_t line_bytes = writer.bytes;
  std::uint64_t chars = writer.chars;
  std::size_t at = 0;
  const auto count = [&](std::size_t plain) {
    if (line_bytes < kMaxLinePiece && line_bytes + plain >= kMaxLinePiece) {
      writer.reached = chars + (kMaxLinePiece - line_bytes);
    }
    line_bytes += plain;
    chars += plain;
  };
  while (at < length && out < full) {
    if (at + 8 <= length) {
      const std::uint64_t word = little_endian_word(bytes + at);
      const std::uint64_t feeds = word ^ ('\n' * kOnes);
      const std::uint64_t crs = word ^ ('\r' * kOnes);
      // A byte of 0 in `feeds` or `crs` is a line feed or CR: the usual
      // test for a zero byte, exact for the lowest, which is all that a
      // stop needs.
      const std::uint64_t stops =
          (((feeds - kOnes) & ~feeds) | ((crs - kOnes) & ~crs) | word) & kHigh;
      const std::size_t plain = stops == 0 ? 8 : lowest_flagged_byte(stops);
      std::memcpy(out, bytes + at, 8);
      out += plain;
      at += plain;
      count(plain);
      if (plain == 8) continue;
    }
    const unsigned char byte = bytes[at];
    int mapped = -1;
    std::size_t taken = 1;
    if (byte < 0x80) {
      if (byte != '\n' && byte != '\r') mapped = byte;
    } else if (byte >= 0xC2 && byte <= 0xC3 && at + 1 < length &&
               is_utf8_continuation(bytes[at + 1])) {
      // U+0080 to U+00FF.
      mapped = writer.latin1[decode_utf8(bytes + at, 2) - 0x80];
      taken = 2;
    }
    if (mapped < 0) break;
    *out++ = static_cast<unsigned char>(mapped);
    at += taken;
    count(1);
  }
  writer.used = static_cast<std::size_t>(out - writer.buffer);
  writer.bytes = line_bytes;
  writer.chars = chars;
  return at;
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
  const int byte = code_point < 0x100 ? writer.latin1[code_point - 0x80]
                                      : code_page_437_byte(code_point);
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
                            const SourceForm& form) {
  Utf8Decoding decoding;
  std::size_t skip = form.byte_order_mark ? 3 : 0;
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
    while (form.encoding == SourceEncoding::kUtf8 && at < end) {
      if (decoding.pending_length == 0) {
        at += put_utf8_quickly(writer, reading.block + at, end - at);
        if (at == end) break;
      }
      put_utf8_byte(writer, decoding, reading.block[at++]);
    }
    while (at < end) {
      const std::size_t run = plain_run(reading.block + at, end - at);
      if (run != 0) {
        end_pending(writer, decoding);
        put_plain(writer, reading.block + at, run);
        at += run;
        if (at == end) break;
      }
      const unsigned char byte = reading.block[at++];
      switch (form.encoding) {
        case SourceEncoding::kUtf8:
          put_utf8_byte(writer, decoding, byte);
          break;
        case SourceEncoding::kWindows1252:
          put_windows_1252_byte(writer, byte);
          break;
        case SourceEncoding::kCodePage437:
        case SourceEncoding::kUtf16LittleEndian:
        case SourceEncoding::kUtf16BigEndian:
          // Code page 437 already: only the line ends change.
          put_ascii(writer, byte);
          break;
      }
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
                            const SourceForm& form) {
  const bool big_endian = form.encoding == SourceEncoding::kUtf16BigEndian;
  const bool mark = form.byte_order_mark;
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
      if (offset == 1 && mark) continue;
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
                           const SourceForm& form) {
  const std::string suffix = ".txt";
  std::string stem = file_name;
  if (stem.size() > suffix.size() &&
      stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0) {
    stem.resize(stem.size() - suffix.size());
  }
  const bool recoded = form.encoding != SourceEncoding::kCodePage437;
  return stem + (recoded ? "-cp437.txt" : "-lf.txt");
}

ConvertStatus convert_source(std::FILE* source, std::FILE* target,
                             const SourceForm& form, LengthenedLineSink sink) {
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
  writer.cr_only = form.cr_only;
  for (char32_t c = 0x80; c < 0x100; ++c) {
    writer.latin1[c - 0x80] = code_page_437_byte(c);
  }
  writer.sink = sink;
  ConvertStatus status = ConvertStatus::kConverted;
  switch (form.encoding) {
    case SourceEncoding::kUtf16LittleEndian:
    case SourceEncoding::kUtf16BigEndian:
      status = convert_utf16(reading, writer, form);
      break;
    case SourceEncoding::kCodePage437:
    case SourceEncoding::kUtf8:
    case SourceEncoding::kWindows1252:
      status = convert_bytes(reading, writer, form);
      break;
  }
  flush(writer);
  if (status == ConvertStatus::kConverted && writer.failed) {
    return ConvertStatus::kWriteFailed;
  }
  return status;
}

}  // namespace korvan
