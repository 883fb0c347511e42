#include "lint/utf16_source.h"

#include "formats/code_page_437.h"
#include "formats/text_encoding.h"

namespace korvan {
namespace {

// The first bytes looked at without a mark: enough units to tell a
// pattern from chance, few enough to stay within the first line or two.
constexpr std::size_t kPatternBytes = 64;

// True if units[0, count) look like ASCII text in UTF-16 whose zero byte
// stands at `zero` (0 or 1) of each unit: at least two such units, at
// least three in four, and no unit whose other byte is 0.
bool ascii_pattern(const unsigned char* bytes, std::size_t units, int zero) {
  std::size_t ascii = 0;
  for (std::size_t u = 0; u < units; ++u) {
    const unsigned char zero_byte =
        bytes[2 * u + static_cast<std::size_t>(zero)];
    const unsigned char other =
        bytes[2 * u + static_cast<std::size_t>(1 - zero)];
    if (other == 0) return false;
    if (zero_byte == 0 && other < 0x80) ++ascii;
  }
  return ascii >= 2 && ascii * 4 >= units * 3;
}

}  // namespace

Utf16Form recognise_utf16(const unsigned char* bytes, std::size_t length) {
  if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    return Utf16Form::kLittleEndianWithMark;
  }
  if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    return Utf16Form::kBigEndianWithMark;
  }
  if (length > kPatternBytes) length = kPatternBytes;
  const std::size_t units = length / 2;
  if (ascii_pattern(bytes, units, 1)) return Utf16Form::kLittleEndian;
  if (ascii_pattern(bytes, units, 0)) return Utf16Form::kBigEndian;
  return Utf16Form::kNone;
}

namespace {

void note_character(Utf16Lines& lines, char32_t code_point,
                    std::uint64_t offset) {
  if (lines.lacking != nullptr && code_point >= 0x80 &&
      code_page_437_byte(code_point) < 0) {
    LackingPlace* const place = note_lacking(*lines.lacking, code_point);
    if (place != nullptr) {
      place->line = lines.line;
      place->column = lines.column;
      place->offset = offset;
    }
  }
  ++lines.column;
}

// The editor's lines and characters, unit by unit; `offset` is the unit's
// first byte.
void count_unit(Utf16Lines& lines, char16_t unit, std::uint64_t offset) {
  if (lines.high != 0) {
    const char16_t high = lines.high;
    lines.high = 0;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      note_character(lines, utf16_pair(high, unit), lines.high_offset);
      return;
    }
    note_character(lines, high, lines.high_offset);
  }
  const bool after_cr = lines.after_cr;
  lines.after_cr = unit == '\r';
  lines.at_line_end = unit == '\r' || unit == '\n';
  if (lines.at_line_end) {
    lines.crlf_line_feeds += unit == '\n' && after_cr;
    // CR and line feed end one line.
    if (!(unit == '\n' && after_cr)) {
      ++lines.line;
      lines.column = 1;
    }
    return;
  }
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    lines.high = unit;
    lines.high_offset = offset;
    return;
  }
  note_character(lines, unit, offset);
}

}  // namespace

void begin_utf16_lines(Utf16Lines& lines, Utf16Form form) {
  lines = Utf16Lines();
  lines.form = form;
  lines.heads.in_head = true;
}

void add_utf16_byte(Utf16Lines& lines, unsigned char byte) {
  const std::uint64_t offset = lines.next_offset++;
  if ((offset & 1) == 0) {
    lines.first = byte;
    return;
  }
  // The mark is no part of the text.
  if (offset == 1 && has_utf16_mark(lines.form)) return;
  const char16_t unit =
      utf16_unit(lines.first, byte, is_big_endian(lines.form));
  lines.line_feeds += unit == '\n';
  lines.crs += unit == '\r';
  count_unit(lines, unit, offset - 1);
  if (unit >= 0xDC00 && unit <= 0xDFFF && !lines.unit_outside_line) {
    ++lines.low_surrogates;
  }
  lines.unit_outside_line = false;
  MarkerHeads* const behind = lines.behind;
  if (unit == '\n' || unit == '\r') {
    end_marker_head(lines.heads);
    if (behind != nullptr) end_marker_head(*behind);
  } else {
    // A character beyond ASCII ends a marker's digits as any other would.
    const unsigned char head =
        unit < 0x80 ? static_cast<unsigned char>(unit) : 0x80;
    add_marker_byte(lines.heads, head);
    if (behind != nullptr) add_marker_byte(*behind, head);
  }
}

void end_utf16_lines(Utf16Lines& lines) {
  if (lines.high == 0) return;
  note_character(lines, lines.high, lines.high_offset);
  lines.high = 0;
}

void begin_utf16_line(Utf16Lines& lines) {
  lines.low_surrogates = 0;
  // An odd count of bytes: the line feed byte began a unit.
  lines.unit_outside_line = (lines.next_offset & 1) != 0;
}

}  // namespace korvan
