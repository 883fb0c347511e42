#include "lint/encoding_check.h"

#include <cstring>

#include "formats/code_page_437.h"
#include "formats/text_encoding.h"

namespace korvan {
namespace {

// ä ö ü Ä Ö Ü ß in Windows-1252 and Latin-1.
bool is_windows_sign(unsigned char byte) {
  switch (byte) {
    case 0xE4:
    case 0xF6:
    case 0xFC:
    case 0xC4:
    case 0xD6:
    case 0xDC:
    case 0xDF:
      return true;
    default:
      return false;
  }
}

// ä ö ü Ä Ö Ü ß in code page 437.
bool is_code_page_sign(unsigned char byte) {
  switch (byte) {
    case 0x84:
    case 0x94:
    case 0x81:
    case 0x8E:
    case 0x99:
    case 0x9A:
    case 0xE1:
      return true;
    default:
      return false;
  }
}

bool signs_open(const EncodingCheck& check) {
  return check.windows_signs < kDecisiveSigns &&
         check.code_page_signs < kDecisiveSigns;
}

void note_sign(EncodingCheck& check, unsigned char before, unsigned char sign,
               unsigned char after, std::uint64_t offset) {
  if (!signs_open(check) || !is_ascii_letter(before) ||
      !is_ascii_letter(after)) {
    return;
  }
  if (is_windows_sign(sign)) {
    if (check.windows_signs++ == 0) {
      check.first_windows_sign = offset;
      check.first_windows_byte = sign;
    }
  } else if (is_code_page_sign(sign)) {
    ++check.code_page_signs;
  }
}

void found_sequence(EncodingCheck& check, const unsigned char* sequence,
                    std::size_t length, std::uint64_t offset) {
  if (check.first_sequence == kNoEncodingOffset) check.first_sequence = offset;
  const char32_t code_point = decode_utf8(sequence, length);
  // The byte-order mark has a finding of its own.
  const bool mark = offset == 0 && code_point == 0xFEFF;
  if (!mark && code_page_437_byte(code_point) < 0 &&
      check.unmappable_count < kMaxUnmappableFound) {
    check.unmappable[check.unmappable_count++] = {offset, code_point};
  }
}

// utf8_sequence_length, with the common sequences of two bytes and the
// three-byte ones without special second bytes on the quick way.
inline std::size_t sequence_length(const unsigned char* bytes,
                                   std::size_t available) {
  const unsigned char lead = bytes[0];
  if (lead >= 0xC2 && lead <= 0xDF && available >= 2 &&
      is_utf8_continuation(bytes[1])) {
    return 2;
  }
  if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && available >= 3 &&
      is_utf8_continuation(bytes[1]) && is_utf8_continuation(bytes[2])) {
    return 3;
  }
  return utf8_sequence_length(bytes, available);
}

// The index of the first byte at or above 0x80 in bytes[from, length), or
// `length`: eight bytes at a time where it can.
std::size_t skip_ascii(const unsigned char* bytes, std::size_t from,
                       std::size_t length) {
  while (from + 8 <= length) {
    std::uint64_t word;
    std::memcpy(&word, bytes + from, sizeof word);
    if ((word & 0x8080808080808080u) != 0) break;
    from += 8;
  }
  while (from < length && bytes[from] < 0x80) ++from;
  return from;
}

void break_sequence(EncodingCheck& check) {
  if (check.pending_length != 0) check.not_utf8 = true;
  check.pending_length = 0;
}

// Starts a run at `offset`: the bytes that the reader dropped in front of
// it, if any, are ASCII.
bool begin_run(EncodingCheck& check, std::uint64_t offset) {
  check.completed_split = kNoEncodingOffset;
  if (offset != check.next_offset) {
    break_sequence(check);
    check.previous[0] = check.previous[1] = '\n';
  }
  return check.pending_length != 0;
}

void check_utf8_byte(EncodingCheck& check, unsigned char byte,
                     std::uint64_t offset, bool carried,
                     std::uint64_t run_offset) {
  if (check.pending_length != 0) {
    if (!is_utf8_continuation(byte)) {
      break_sequence(check);
      return;
    }
    check.pending[check.pending_length++] = byte;
    if (check.pending_length < check.pending_needed) return;
    check.pending_length = 0;
    if (utf8_sequence_length(check.pending, check.pending_needed) == 0) {
      check.not_utf8 = true;
      return;
    }
    // A sequence that began in an earlier run ends in this one.
    if (carried && offset - run_offset < check.pending_needed) {
      check.completed_split = run_offset;
    }
    found_sequence(check, check.pending, check.pending_needed,
                   check.pending_offset);
    return;
  }
  if (byte < 0x80) return;
  check.pending_needed = utf8_lead_length(byte);
  if (check.pending_needed == 0) {
    check.not_utf8 = true;
    return;
  }
  check.pending[0] = byte;
  check.pending_length = 1;
  check.pending_offset = offset;
}

}  // namespace

bool check_encoding_run(EncodingCheck& check, const unsigned char* bytes,
                        std::size_t length, std::uint64_t offset) {
  if (!has_byte_above_ascii(bytes, length)) {
    pass_ascii_run(check, bytes, length, offset);
    return false;
  }
  const bool carried = begin_run(check, offset);
  // UTF-8 only as long as the file may still be UTF-8: first the end of a
  // sequence that the run before began, then whole sequences, and byte by
  // byte from one that is not whole (invalid, or cut by the run's end).
  std::size_t i = 0;
  for (; i < length && check.pending_length != 0 && !check.not_utf8; ++i) {
    check_utf8_byte(check, bytes[i], offset + i, carried, offset);
  }
  while (i < length && !check.not_utf8) {
    if (bytes[i] < 0x80) {
      i = skip_ascii(bytes, i + 1, length);
      continue;
    }
    const std::size_t sequence = sequence_length(bytes + i, length - i);
    if (sequence == 0) {
      for (; i < length && !check.not_utf8; ++i) {
        check_utf8_byte(check, bytes[i], offset + i, false, offset);
      }
      break;
    }
    found_sequence(check, bytes + i, sequence, offset + i);
    i += sequence;
  }
  // The signs stand at bytes at or above 0x80, between two letters; one at
  // the end of the run before has its second neighbour here, and one at
  // the end of this run in the next.
  if (check.previous[1] >= 0x80) {
    note_sign(check, check.previous[0], check.previous[1], bytes[0],
              offset - 1);
  }
  // No sign stands inside valid UTF-8: its neighbours would be part of the
  // sequence, not letters. So only a run that is not UTF-8 is looked at.
  const bool look_for_signs = check.not_utf8;
  for (std::size_t at = 0;
       look_for_signs && at + 1 < length && signs_open(check); ++at) {
    if (bytes[at] < 0x80) continue;
    const unsigned char before = at == 0 ? check.previous[1] : bytes[at - 1];
    note_sign(check, before, bytes[at], bytes[at + 1], offset + at);
  }
  check.previous[0] = length >= 2 ? bytes[length - 2] : check.previous[1];
  check.previous[1] = bytes[length - 1];
  check.next_offset = offset + length;
  return true;
}

void pass_ascii_run(EncodingCheck& check, const unsigned char* bytes,
                    std::size_t length, std::uint64_t offset) {
  begin_run(check, offset);
  if (length == 0) return;
  break_sequence(check);
  if (check.previous[1] >= 0x80) {
    note_sign(check, check.previous[0], check.previous[1], bytes[0],
              offset - 1);
  }
  check.previous[0] = length >= 2 ? bytes[length - 2] : check.previous[1];
  check.previous[1] = bytes[length - 1];
  check.next_offset = offset + length;
}

void end_encoding_check(EncodingCheck& check) { break_sequence(check); }

}  // namespace korvan
