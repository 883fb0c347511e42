// The marker lines an editor shows where korvan reads none: the start of
// each editor line, enough of it to read a marker's number, for the lines
// behind a 0x1A and the lines that CRs alone end.
#ifndef KORVAN_LINT_MARKER_HEADS_H_
#define KORVAN_LINT_MARKER_HEADS_H_

#include <cstddef>
#include <cstdint>

#include "formats/line_piece.h"

namespace korvan {

struct MarkerHeads {
  // Bit n - 1 set if a line begins with a marker of help text n.
  std::uint64_t texts[kMaxHelpTextNumber / 64] = {};
  unsigned char head[32] = {};
  std::size_t head_length = 0;
  // False for bytes that begin no line (the rest of a 0x1A's own line).
  bool in_head = false;
};

// Ends the line whose start is in `heads`: its marker, if it is one, is
// noted; the next byte begins a line.
void end_marker_head(MarkerHeads& heads);

// The next byte; a line feed ends the line, a CR is dropped as korvan
// drops it.
void add_marker_byte(MarkerHeads& heads, unsigned char byte);

}  // namespace korvan

#endif  // KORVAN_LINT_MARKER_HEADS_H_
