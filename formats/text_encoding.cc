/*
 * Tests bytes for well-formed UTF-8 and turns code points into UTF-8, UTF-16 or Windows-1252. The
 * functions keep no state between calls; the encoders write into the caller's buffer, add no
 * terminator and return the number of bytes written. The UTF-8 check takes the length from the
 * lead byte, then narrows what the second byte may be. Both Windows-1252 directions read one
 * constant table, so a change to an entry affects both.
 */
#include "formats/text_encoding.h"

namespace korvan {

bool has_byte_above_ascii(const unsigned char* bytes, std::size_t length) {
  unsigned char all = 0;
  for (std::size_t i = 0; i < length; ++i) all |= bytes[i];
  return (all & 0x80) != 0;
}

// ASCII also gives 0, so a caller has to handle single bytes itself and can't take 0 as proof of a
// bad byte.
std::size_t utf8_lead_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::size_t utf8_sequence_length(const unsigned char* bytes,
                                 std::size_t available) {
  // The length is tested before bytes[0] is read, so an empty range gives 0 without touching
  // memory.
  const std::size_t length = available == 0 ? 0 : utf8_lead_length(bytes[0]);
  // From here on length is at least 2 and fits in the range, which is what makes reading bytes[1]
  // below valid.
  if (length == 0 || available < length) return 0;
  // The second byte's range excludes overlong forms (E0, F0), surrogates
  // (ED) and code points above U+10FFFF (F4).
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  switch (bytes[0]) {
    case 0xE0:
      low = 0xA0;
      break;
    case 0xED:
      high = 0x9F;
      break;
    case 0xF0:
      low = 0x90;
      break;
    case 0xF4:
      high = 0x8F;
      break;
    default:
      break;
  }
  if (bytes[1] < low || bytes[1] > high) return 0;
  // Starts at 2 because the second byte has already passed its own, sometimes narrower, range.
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_utf8_continuation(bytes[i])) return 0;
  }
  return length;
}

std::size_t encode_utf8(char32_t code_point, char* out) {
  if (code_point < 0x80) {
    out[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code_point >> 6));
    out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  // U+20AC takes this branch and becomes E2 82 AC.
  if (code_point < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code_point >> 12));
    out[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code_point >> 18));
  out[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code_point & 0x3F));
  return 4;
}

namespace {

void put_utf16_unit(char16_t unit, bool big_endian, char* out) {
  const auto low = static_cast<char>(unit & 0xFF);
  const auto high = static_cast<char>(unit >> 8);
  out[big_endian ? 1 : 0] = low;
  out[big_endian ? 0 : 1] = high;
}

// The characters of Windows-1252's bytes 0x80 to 0x9F, 0 where the byte is
// undefined.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

std::size_t encode_utf16(char32_t code_point, bool big_endian, char* out) {
  if (code_point < 0x10000) {
    put_utf16_unit(static_cast<char16_t>(code_point), big_endian, out);
    return 2;
  }
  // For U+1F600 this is 0xF600: its upper bits 0x3D give the unit D83D, its lower ten bits 0x200
  // give DE00.
  const char32_t above = code_point - 0x10000;
  put_utf16_unit(static_cast<char16_t>(0xD800 + (above >> 10)), big_endian,
                 out);
  put_utf16_unit(static_cast<char16_t>(0xDC00 + (above & 0x3FF)), big_endian,
                 out + 2);
  return 4;
}

int windows_1252_byte(char32_t code_point) {
  if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
    return static_cast<int>(code_point);
  }
  // The index is the byte's distance from 0x80: U+20AC at index 0 gives 0x80, U+0178 at index 31
  // gives 0x9F. U+0081 is not in the table and gives -1, although windows_1252_character(0x81)
  // returns U+0081, so those bytes do not survive a round trip.
  for (int i = 0; i < 32; ++i) {
    if (kWindows1252High[i] != 0 && kWindows1252High[i] == code_point) {
      return 0x80 + i;
    }
  }
  return -1;
}

char32_t windows_1252_character(unsigned char byte) {
  // What passes this test lies in 0x80 to 0x9F, which keeps the table index within 0 to 31.
  if (byte < 0x80 || byte >= 0xA0) return byte;
  const char16_t character = kWindows1252High[byte - 0x80];
  return character != 0 ? character : byte;
}

}  // namespace korvan
