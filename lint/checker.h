// The checker's one pass over a help source.
//
// It reads the source through the tool's own reader (formats/source_reader.h)
// and classifies each line piece with the tool's own rules
// (formats/line_piece.h), so it sees exactly the pieces korvan compiles. The
// reader tells where each piece lies in the file, CRs included; from that
// the checker keeps the editor line and its start, and maps each finding
// back to the bytes the author typed.
//
// Memory is the reader's block and a few counters, whatever the size of the
// source: the line of the last marker for each of the 256 numbers, the
// last bytes of a cut piece, and where the current editor line began.
#ifndef KORVAN_LINT_CHECKER_H_
#define KORVAN_LINT_CHECKER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "formats/source_reader.h"
#include "lint/findings.h"

namespace korvan {

// A marker line as korvan reads it.
struct MarkerLine {
  // Its help text number, 0 where that is bad (not 1 to 256).
  int number = 0;
  // The offset in the file of its '.', and the editor line it stands on;
  // the offset behind the last byte of its piece.
  std::uint64_t offset = 0;
  std::uint64_t line = 0;
  std::uint64_t end = 0;
  // Its title: the bytes of the piece behind the number's digits, without
  // the line feed; valid only during the call.
  const unsigned char* title = nullptr;
  std::size_t title_length = 0;
  // The offset of the earlier marker line of the same number, whose text
  // this one replaces for that number, or kNoOffset.
  std::uint64_t replaces = kNoOffset;
};

// Receives what the pass finds, in the order of the source. The finding's
// quote is valid only during the call.
struct FindingSink {
  void (*report)(void* context, const SourceFinding& finding) = nullptr;
  void* context = nullptr;
  // If set, told the file's form once the whole input has been seen.
  void (*form)(void* context, const SourceForm& form) = nullptr;
  // If set, told each marker line as it is read, a bad one too.
  void (*marker)(void* context, const MarkerLine& marker) = nullptr;
};

enum class CheckStatus {
  kChecked,          // the whole input was checked
  kCannotRead,       // not one byte could be read (a directory, say)
  kReadFailed,       // reading failed part way; findings up to there stand
  kTooManyFindings,  // stopped at a finding beyond the first kMaxFindings
                     // (an endless device such as /dev/zero yields two per
                     // 255 bytes)
};

// The findings reported at most for one source; the check stops behind
// the last of them.
constexpr std::uint64_t kMaxFindings = 10000;

// How the checker reads; the findings are the same whichever way, which
// the tests compare.
struct CheckWay {
  ScanPath path = default_scan_path();
  // The reader's scan tells which clean pieces hold only ASCII, so that the
  // checker passes over text lines of plain ASCII quickly.
  bool ascii_from_scan = true;
};

// What the caller asks to be checked beyond korvan's reading rules.
struct CheckOptions {
  // The help window's width in characters of the file's encoding: every
  // text line piece wider than it is reported. 0: none given, and a
  // comment line "; korvan-lint --width N" in the source sets it for the
  // lines behind it; a width given here wins over the source's.
  std::uint32_t width = 0;
  // The width for the lines before the source's own width line, if any: an
  // editor's setting, which the source's line overrides. 0 for none.
  std::uint32_t default_width = 0;
  // Go on to the input's end past the help file's size limit and the bound
  // of findings, for a caller that needs the form of all of it (--convert,
  // whose own findings are bounded).
  bool whole_input = false;
};

// The widths that a source's width line and the command line take.
constexpr std::uint32_t kMaxWidth = 65535;

// Reads a width from `text` (decimal digits alone, 1 to kMaxWidth); 0 for
// anything else.
std::uint32_t parse_width(const char* text, std::size_t length);

// Checks the source in `file` up to where korvan would stop: its end, or
// the first byte of a help file of 4 GiB (an endless source that korvan
// compiles ends there), an open stream in binary mode that should be
// unbuffered like korvan's own (the reader's block is the only buffer). Where
// the stream can seek, the checker reads the bytes behind a 0x1A a second
// time, to count what korvan ignores; a pipe gets what can be said without.
CheckStatus check_source(std::FILE* file, const FindingSink& sink,
                         std::size_t buffer_size = kReadBufferSize,
                         CheckWay way = CheckWay(),
                         CheckOptions options = CheckOptions());

// Checks the bytes[0, size) in memory as check_source checks a file of
// those bytes, with the same findings: the bytes that saving an editor's
// buffer would write, say.
CheckStatus check_source_bytes(const unsigned char* bytes, std::size_t size,
                               const FindingSink& sink,
                               std::size_t buffer_size = kReadBufferSize,
                               CheckWay way = CheckWay(),
                               CheckOptions options = CheckOptions());

}  // namespace korvan

#endif  // KORVAN_LINT_CHECKER_H_
