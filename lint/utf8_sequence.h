// UTF-8 as the checker recognises it in a help source, which korvan itself
// takes as plain bytes: a help source is meant to be in code page 437, and a
// valid multi-byte sequence is the sign that an editor saved it as UTF-8.
#ifndef KORVAN_LINT_UTF8_SEQUENCE_H_
#define KORVAN_LINT_UTF8_SEQUENCE_H_

#include <cstddef>

namespace korvan {

// The longest UTF-8 sequence, in bytes.
constexpr std::size_t kMaxUtf8Sequence = 4;

// True for A to Z and a to z.
inline bool is_ascii_letter(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// True for a byte that continues a multi-byte sequence: 10xxxxxx.
inline bool is_utf8_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length (2 to 4) of the valid multi-byte UTF-8 sequence that starts at
// bytes[0], or 0 if none starts there: no overlong forms, no surrogates,
// nothing above U+10FFFF, and all of it within the `available` bytes.
std::size_t utf8_sequence_length(const unsigned char* bytes,
                                 std::size_t available);

// The length a sequence would have that `lead` begins (2 to 4), or 0 if
// `lead` cannot begin a multi-byte sequence.
std::size_t utf8_lead_length(unsigned char lead);

// True if any of bytes[0, length) is 0x80 or above. Cheap enough to run on
// every piece: a plain loop without early exit, which compilers vectorise.
bool has_byte_above_ascii(const unsigned char* bytes, std::size_t length);

}  // namespace korvan

#endif  // KORVAN_LINT_UTF8_SEQUENCE_H_
