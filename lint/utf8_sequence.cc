/*
 * Recognises one multi-byte UTF-8 sequence at the start of a byte range. The lead byte gives the
 * length and, for four leads, narrows the second byte's range; later bytes need only be
 * continuations.
 */
#include "lint/utf8_sequence.h"

namespace korvan {
std::size_t utf8_lead_length(unsigned char lead) {
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::size_t utf8_sequence_length(const unsigned char* bytes,
                                 std::size_t available) {
  const std::size_t length = available == 0 ? 0 : utf8_lead_length(bytes[0]);
  // Tested before bytes[1] is read, so a sequence cut off by the end gives 0.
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
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_utf8_continuation(bytes[i])) return 0;
  }
  return length;
}

bool has_byte_above_ascii(const unsigned char* bytes, std::size_t length) {
  unsigned char all = 0;
  for (std::size_t i = 0; i < length; ++i) all |= bytes[i];
  return (all & 0x80) != 0;
}

}  // namespace korvan
