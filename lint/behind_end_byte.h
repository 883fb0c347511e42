// What stands in a source behind the 0x1A that ends korvan's input: the
// only part of the checker that seeks and reads by itself, since the
// reader stops at that byte. Counted, it tells the author how much korvan
// ignores and which help texts are among it.
#ifndef KORVAN_LINT_BEHIND_END_BYTE_H_
#define KORVAN_LINT_BEHIND_END_BYTE_H_

#include <cstddef>
#include <cstdint>

#include "formats/line_piece.h"
#include "formats/source_input.h"
#include "lint/utf16_source.h"

namespace korvan {

struct BehindEndByte {
  // The bytes and lines behind the 0x1A, the rest of its own line counted
  // as one; at least these many if `at_least` (a stream that cannot seek
  // back to the byte behind it, or more than the count's limit).
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
  bool at_least = false;
  // The line feeds behind it, and those with a CR in front (in a UTF-16
  // file, its Utf16Lines counts them).
  std::uint64_t line_feeds = 0;
  std::uint64_t crlf_line_feeds = 0;
  // Reading failed part way: the counts are what came before.
  bool read_failed = false;
  // Nothing but more 0x1A bytes, CRs and line feeds, the padding that
  // editors and old tools leave at the end of a file.
  bool only_padding = true;
  // Bit n - 1 set if a line that starts with a marker of help text n
  // stands behind the 0x1A.
  std::uint64_t hidden_texts[kMaxHelpTextNumber / 64] = {};
};

// Reads what follows the 0x1A at offset `end_byte` of `input`, counted from
// `stream_start` (where the input stood when the check began, as the reader
// told it; kNoOffset where it told none): from the input where it can read
// again from there, else on from where the reader stopped. `at_line_start`
// is true if the 0x1A begins its line, whose rest then reads as a line of
// its own, as the author sees it.
//
// In a UTF-16 file (`utf16` not nullptr, fed the file's bytes up to and with
// the 0x1A) the 0x1A is a byte inside a character: the bytes behind it go
// on to `utf16`, and the lines and markers are the editor's, by units.
BehindEndByte read_behind_end_byte(SourceInput& input,
                                   std::uint64_t stream_start,
                                   std::uint64_t end_byte, bool at_line_start,
                                   Utf16Lines* utf16 = nullptr);

}  // namespace korvan

#endif  // KORVAN_LINT_BEHIND_END_BYTE_H_
