// A help source that an editor saved as UTF-16: korvan takes each
// character as two bytes, so that no line is a marker line with a number
// for it, and every line but the first begins with a NUL or the second
// byte of a line feed.
//
// The file is recognised from its first bytes: by its byte-order mark (FF
// FE little-endian, FE FF big-endian), or without one by the pattern that
// ASCII text leaves, a NUL as every second byte. Its editor lines, read as
// UTF-16, give the marker lines that an editor shows.
#ifndef KORVAN_LINT_UTF16_SOURCE_H_
#define KORVAN_LINT_UTF16_SOURCE_H_

#include <cstddef>
#include <cstdint>

#include "lint/lacking_characters.h"
#include "lint/marker_heads.h"

namespace korvan {

enum class Utf16Form {
  kNone,
  kLittleEndianWithMark,
  kBigEndianWithMark,
  kLittleEndian,
  kBigEndian,
};

// The form of a file whose first bytes (up to a 0x1A) are bytes[0, length).
Utf16Form recognise_utf16(const unsigned char* bytes, std::size_t length);

inline bool has_utf16_mark(Utf16Form form) {
  return form == Utf16Form::kLittleEndianWithMark ||
         form == Utf16Form::kBigEndianWithMark;
}

inline bool is_big_endian(Utf16Form form) {
  return form == Utf16Form::kBigEndianWithMark || form == Utf16Form::kBigEndian;
}

// The editor lines of a UTF-16 file, fed its bytes in order: the marker
// lines among them. A CR or a line feed ends a line, as editors read them.
struct Utf16Lines {
  Utf16Form form = Utf16Form::kNone;
  // The offset of the next byte; a unit's first byte, while it waits for
  // its second.
  std::uint64_t next_offset = 0;
  unsigned char first = 0;
  MarkerHeads heads;
  // The units 000A and 000D: whether the lines end in CR alone is told by
  // them, not by bytes, which any unit may hold.
  std::uint64_t line_feeds = 0;
  std::uint64_t crs = 0;
  // The line feeds with a CR in front.
  std::uint64_t crlf_line_feeds = 0;
  // The second halves of surrogate pairs in the current line: a character
  // beyond U+FFFF is two units and one column.
  std::uint64_t low_surrogates = 0;
  // A unit whose first byte ended the line belongs to no line's columns.
  bool unit_outside_line = false;
  // The editor's own line and column of the next character, by units: a
  // line feed, a CR, or CR and line feed end a line. A high surrogate waits
  // for its low half, at the offset of its first byte.
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  char16_t high = 0;
  std::uint64_t high_offset = 0;
  bool after_cr = false;
  // The last unit ended a line (none yet counts as one).
  bool at_line_end = true;
  // If set, each character that code page 437 lacks is noted here, a lone
  // surrogate among them, at the line and column above.
  LackingCharacters* lacking = nullptr;
  // If set, the marker lines are noted here as well: those behind a 0x1A.
  MarkerHeads* behind = nullptr;
};

void begin_utf16_lines(Utf16Lines& lines, Utf16Form form);

// The file's next byte.
void add_utf16_byte(Utf16Lines& lines, unsigned char byte);

// The input's end: a high surrogate still waiting is a character alone.
void end_utf16_lines(Utf16Lines& lines);

// A line feed byte, the last byte added, began a new line: its columns
// count from the first unit behind that byte.
void begin_utf16_line(Utf16Lines& lines);

}  // namespace korvan

#endif  // KORVAN_LINT_UTF16_SOURCE_H_
