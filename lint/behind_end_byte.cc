#include "lint/behind_end_byte.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "formats/source_reader.h"
#include "lint/marker_heads.h"

namespace korvan {
namespace {

// The block for the bytes behind a 0x1A, which the checker reads itself.
constexpr std::size_t kRereadBlock = 4096;
// Bytes behind a 0x1A counted at most; past them the count is a lower bound.
constexpr std::uint64_t kEndByteCountLimit = std::uint64_t{64} << 20;

// The count as it goes, block by block.
struct Counting {
  BehindEndByte behind;
  MarkerHeads hidden;
  unsigned char last = '\n';
  // A UTF-16 file's lines, and its line where the 0x1A stands.
  Utf16Lines* utf16 = nullptr;
  std::uint64_t utf16_line = 0;
};

void begin_counting(Counting& counting, bool at_line_start, Utf16Lines* utf16) {
  counting.hidden.in_head = at_line_start;
  if (utf16 == nullptr) return;
  counting.utf16 = utf16;
  counting.utf16_line = utf16->line;
  // The 0x1A's own character goes on behind it: no marker begins there.
  counting.hidden.in_head = false;
  utf16->behind = &counting.hidden;
}

void count_block(Counting& counting, const unsigned char* block,
                 std::size_t got) {
  BehindEndByte& behind = counting.behind;
  if (counting.utf16 != nullptr) {
    for (std::size_t i = 0; i < got; ++i) {
      add_utf16_byte(*counting.utf16, block[i]);
      // The zero bytes of the padding's units are padding too.
      if (block[i] != kEndOfInput && block[i] != '\r' && block[i] != '\n' &&
          block[i] != 0) {
        behind.only_padding = false;
      }
    }
    behind.bytes += got;
    return;
  }
  unsigned char before = counting.last;
  for (std::size_t i = 0; i < got; ++i) {
    add_marker_byte(counting.hidden, block[i]);
    if (block[i] == '\n') {
      ++behind.line_feeds;
      behind.crlf_line_feeds += before == '\r';
    }
    before = block[i];
    if (block[i] != kEndOfInput && block[i] != '\r' && block[i] != '\n') {
      behind.only_padding = false;
    }
  }
  if (got != 0) counting.last = block[got - 1];
  behind.bytes += got;
}

BehindEndByte end_count(Counting& counting) {
  BehindEndByte& behind = counting.behind;
  if (counting.utf16 != nullptr) {
    Utf16Lines& utf16 = *counting.utf16;
    behind.lines = utf16.line - counting.utf16_line;
    // The rest of the 0x1A's own line counts as a line too.
    if (!utf16.at_line_end && behind.bytes != 0) ++behind.lines;
    utf16.behind = nullptr;
  } else {
    behind.lines = behind.line_feeds;
    // The rest of the 0x1A's own line counts as a line too.
    if (counting.last != '\n') ++behind.lines;
  }
  end_marker_head(counting.hidden);
  std::copy(std::begin(counting.hidden.texts), std::end(counting.hidden.texts),
            behind.hidden_texts);
  return behind;
}

}  // namespace

BehindEndByte read_behind_end_byte(SourceInput& input,
                                   std::uint64_t stream_start,
                                   std::uint64_t end_byte, bool at_line_start,
                                   Utf16Lines* utf16) {
  Counting counting;
  BehindEndByte& behind = counting.behind;
  behind.at_least = !reread_from(input, stream_start == kNoOffset
                                            ? kNoOffset
                                            : stream_start + end_byte + 1);
  unsigned char block[kRereadBlock];
  // From where the reader stopped, the bytes are no longer the ones behind
  // the 0x1A: neither markers nor a UTF-16 file's units can be told.
  begin_counting(counting, !behind.at_least && at_line_start,
                 behind.at_least ? nullptr : utf16);
  for (;;) {
    if (behind.bytes >= kEndByteCountLimit) {
      // A device or a pipe may never end: count no further.
      behind.at_least = true;
      break;
    }
    const std::size_t got = read_input(input, block, sizeof block);
    count_block(counting, block, got);
    if (got < sizeof block) break;
  }
  behind.read_failed = input_failed(input);
  return end_count(counting);
}

}  // namespace korvan
