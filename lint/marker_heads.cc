/*
 * Gathers up to 32 bytes of a line's start and, at the line feed, sets the bit for its marker's
 * number; a last line without a line feed needs a direct end_marker_head call.
 */
#include "lint/marker_heads.h"

namespace korvan {

void end_marker_head(MarkerHeads& heads) {
  if (heads.in_head && heads.head_length != 0 && heads.head[0] == '.') {
    LinePiece piece;
    piece.bytes = heads.head;
    piece.length = heads.head_length;
    const int number = help_text_number(piece);
    // Digits that run to the end of a full head may go on behind it.
    const bool whole = heads.head_length < sizeof heads.head ||
                       read_marker_number(piece).digits_end < piece.length;
    if (number != 0 && whole) {
      // Number 65 gives bit 64, which is word 1, bit 0; a 0 let through would wrap to an index far
      // outside the array.
      const auto bit = static_cast<unsigned>(number - 1);
      heads.texts[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
  }
  heads.head_length = 0;
  heads.in_head = true;
}

void add_marker_byte(MarkerHeads& heads, unsigned char byte) {
  if (byte == '\n') {
    end_marker_head(heads);
  } else if (heads.in_head && byte != '\r' &&
             heads.head_length < sizeof heads.head) {
    heads.head[heads.head_length++] = byte;
  }
}

}  // namespace korvan
