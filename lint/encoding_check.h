// What a help source's bytes at or above 0x80 say about its encoding,
// decided on the whole input in one pass and in constant memory.
//
// korvan takes every byte as it is, and the menu shows it as code page 437.
// The check is fed the file's bytes in order, as runs of consecutive bytes
// with their offsets in the file; the bytes between two runs (the CRs and
// line feeds that the reader drops) are ASCII. It keeps:
//
// - whether every byte at or above 0x80 so far is part of a valid UTF-8
//   sequence (a CR or line feed inside one breaks it), and where the first
//   such sequence stands: only a file valid to its end is UTF-8;
// - the characters of such sequences that code page 437 has no byte for;
// - the signs of Windows-1252 (or Latin-1) German: the bytes of ä ö ü Ä Ö
//   Ü ß (E4 F6 FC C4 D6 DC DF) between two ASCII letters, where code page
//   437 has box, Greek and maths glyphs, against the signs of code page 437
//   German, its umlaut bytes (84 94 81 8E 99 9A E1) between two letters,
//   each counted until one of them reaches 64, which decides.
//
// A run without a byte at or above 0x80 costs a test of its bytes and
// nothing per byte, so that a caller that knows which blocks hold such
// bytes may hand the others to pass_ascii_run.
#ifndef KORVAN_LINT_ENCODING_CHECK_H_
#define KORVAN_LINT_ENCODING_CHECK_H_

#include <cstddef>
#include <cstdint>

#include "formats/text_encoding.h"

namespace korvan {

constexpr std::uint64_t kNoEncodingOffset = static_cast<std::uint64_t>(-1);

// Enough for every character of a line piece: one carried over from the
// piece before and one per two of its 255 bytes.
constexpr std::size_t kMaxUnmappableFound = 129;

struct EncodingCheck {
  // The offset in the file of the byte behind the last run.
  std::uint64_t next_offset = 0;
  // The start of a UTF-8 sequence that the last run ended inside.
  unsigned char pending[kMaxUtf8Sequence] = {};
  std::size_t pending_length = 0;
  std::size_t pending_needed = 0;
  std::uint64_t pending_offset = 0;
  // Some byte at or above 0x80 is not part of a valid UTF-8 sequence.
  bool not_utf8 = false;
  // The offset of the first valid multi-byte sequence, or none.
  std::uint64_t first_sequence = kNoEncodingOffset;
  // The last two bytes fed, the later one in previous[1]; a line feed
  // where a gap or the start of the file stands.
  unsigned char previous[2] = {'\n', '\n'};
  // Signs of each single-byte encoding, and where the first Windows-1252
  // sign stands.
  std::uint64_t windows_signs = 0;
  std::uint64_t code_page_signs = 0;
  std::uint64_t first_windows_sign = kNoEncodingOffset;
  unsigned char first_windows_byte = 0;
  // The characters without a code page 437 byte found since the caller
  // last set `unmappable_count` to 0 (the checker does so for each piece),
  // at most kMaxUnmappableFound of them; and the offset of a sequence that
  // the last run completed which an earlier run had begun, kNoEncodingOffset
  // for none.
  struct Unmappable {
    std::uint64_t offset = 0;
    char32_t code_point = 0;
  };
  Unmappable unmappable[kMaxUnmappableFound];
  std::size_t unmappable_count = 0;
  std::uint64_t completed_split = kNoEncodingOffset;
};

// Feeds the file's bytes [offset, offset + length); returns whether any of
// them is at or above 0x80.
bool check_encoding_run(EncodingCheck& check, const unsigned char* bytes,
                        std::size_t length, std::uint64_t offset);

// The same for a run known to hold no byte at or above 0x80; O(1).
void pass_ascii_run(EncodingCheck& check, const unsigned char* bytes,
                    std::size_t length, std::uint64_t offset);

// Ends the input: a sequence still open is not UTF-8.
void end_encoding_check(EncodingCheck& check);

// True if the bytes so far are UTF-8 with at least one non-ASCII character.
inline bool is_utf8(const EncodingCheck& check) {
  return !check.not_utf8 && check.first_sequence != kNoEncodingOffset;
}

// Signs are counted until one encoding has kDecisiveSigns of them: that
// one it is, and the bytes need no more looking at for it.
constexpr std::uint64_t kDecisiveSigns = 64;

// True once the signs have decided for code page 437: whatever follows, the
// file is not Windows-1252.
inline bool windows_1252_ruled_out(const EncodingCheck& check) {
  return check.code_page_signs >= kDecisiveSigns;
}

// True if the bytes look like Windows-1252 German rather than code page 437.
inline bool looks_like_windows_1252(const EncodingCheck& check) {
  return check.not_utf8 && check.windows_signs > check.code_page_signs;
}

}  // namespace korvan

#endif  // KORVAN_LINT_ENCODING_CHECK_H_
