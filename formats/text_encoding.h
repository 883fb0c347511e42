// The text encodings that the tools meet around a help source, each with
// its rules stated and coded here alone: a help source is meant to be code
// page 437 (its table is code_page_437.h), editors save it in other
// encodings, and the names and texts the programs take and show are UTF-8.
//
// ASCII (0x00 to 0x7F) stands for itself in each of them.
//
// UTF-8 writes a code point in one to four bytes: below U+0080 one byte,
// the code point itself; below U+0800 two bytes, 110xxxxx 10xxxxxx; below
// U+10000 three, 1110xxxx 10xxxxxx 10xxxxxx; up to U+10FFFF four,
// 11110xxx 10xxxxxx 10xxxxxx 10xxxxxx, the high bits first. A valid
// sequence is the shortest form of its code point (so C0, C1 and F5 to FF
// begin none, E0 needs a second byte of A0 or more, F0 one of 90 or more),
// no surrogate (U+D800 to U+DFFF: ED needs a second byte below A0) and
// nothing above U+10FFFF (F4 needs a second byte below 90).
//
// UTF-16 writes a code point below U+10000 as one 16-bit unit, the code
// point itself, and one up to U+10FFFF as two: D800 plus its upper ten bits
// above U+10000, then DC00 plus its lower ten; each unit as two bytes, the
// low one first (little-endian) or the high one first (big-endian).
//
// Windows-1252 is Latin-1 (each byte its own code point) but for 0x80 to
// 0x9F, where it holds typographic signs, letters and the euro sign, and
// leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D undefined.
#ifndef KORVAN_FORMATS_TEXT_ENCODING_H_
#define KORVAN_FORMATS_TEXT_ENCODING_H_

#include <cstddef>

namespace korvan {

// True for A to Z and a to z.
inline bool is_ascii_letter(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// True if any of bytes[0, length) is 0x80 or above. Cheap enough to run on
// every piece: a plain loop without early exit, which compilers vectorise.
bool has_byte_above_ascii(const unsigned char* bytes, std::size_t length);

// The longest UTF-8 sequence, in bytes.
constexpr std::size_t kMaxUtf8Sequence = 4;

// True for a byte that continues a multi-byte sequence: 10xxxxxx.
inline bool is_utf8_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length a sequence would have that `lead` begins (2 to 4), or 0 if
// `lead` cannot begin a multi-byte sequence.
std::size_t utf8_lead_length(unsigned char lead);

// The length (2 to 4) of the valid multi-byte UTF-8 sequence that starts at
// bytes[0], or 0 if none starts there, all of it within the `available`
// bytes.
std::size_t utf8_sequence_length(const unsigned char* bytes,
                                 std::size_t available);

// The code point of the `length` bytes of a sequence: a lead byte of that
// length and its continuation bytes, as utf8_lead_length and
// is_utf8_continuation accept them; whether the form is the shortest is
// the caller's to know.
inline char32_t decode_utf8(const unsigned char* sequence, std::size_t length) {
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t code_point = sequence[0] & kLeadBits[length];
  for (std::size_t i = 1; i < length; ++i) {
    code_point = (code_point << 6) | (sequence[i] & 0x3Fu);
  }
  return code_point;
}

// Writes the UTF-8 form of `code_point` (at most U+10FFFF) to out[0, 4)
// and returns its length. A surrogate gets the three bytes its value has,
// which no valid sequence holds; where that is wanted is the caller's rule.
std::size_t encode_utf8(char32_t code_point, char* out);

// Writes the UTF-16 form of `code_point` (at most U+10FFFF, no surrogate)
// to out[0, 4), big-endian or little-endian, and returns its length: 2 or 4.
std::size_t encode_utf16(char32_t code_point, bool big_endian, char* out);

// The UTF-16 unit of the two bytes `first` and `second`, in file order.
inline char16_t utf16_unit(unsigned char first, unsigned char second,
                           bool big_endian) {
  return static_cast<char16_t>(big_endian ? first << 8 | second
                                          : second << 8 | first);
}

// The code point of a surrogate pair: `high` from D800 to DBFF, `low` from
// DC00 to DFFF.
inline char32_t utf16_pair(char16_t high, char16_t low) {
  return 0x10000u + ((static_cast<char32_t>(high) - 0xD800u) << 10) +
         (static_cast<char32_t>(low) - 0xDC00u);
}

// The Windows-1252 byte of `code_point`, or -1 if it has none.
int windows_1252_byte(char32_t code_point);

// The character of the Windows-1252 byte `byte`; for one of the five that
// it leaves undefined, the C1 control of that value, as Latin-1 reads it.
char32_t windows_1252_character(unsigned char byte);

}  // namespace korvan

#endif  // KORVAN_FORMATS_TEXT_ENCODING_H_
