// The line compiler: one pass over a help source that writes the text area of
// the compiled help file and fills the index.
//
// For each line piece, in the order of the source:
// - a comment line writes nothing;
// - a marker line first closes the help text before it with a terminator,
//   unless nothing has been written after the index yet, then stores the
//   write position in the entry of its number; a later marker with the same
//   number replaces the entry;
// - a text line writes its text and a NUL.
// Text before the first marker is written but belongs to no help text.
#ifndef KORVAN_COMPILER_LINE_COMPILER_H_
#define KORVAN_COMPILER_LINE_COMPILER_H_

#include <cstdint>

#include "formats/help_file_writer.h"
#include "formats/source_reader.h"
#include "korvan/help_file.h"

namespace korvan {

enum class CompileFailure {
  kNone,
  kBadHelpTextNumber,  // a marker line's number is not 1 to 256
  kReadError,          // the source could not be read to its end
  kWriteError,         // the output refused bytes
  kTooLarge,           // the output would pass 2^32 bytes
};

struct CompileResult {
  CompileFailure failure = CompileFailure::kNone;
  // Line pieces read, the failing one included; comment and marker lines
  // count too.
  std::uint64_t line_number = 0;
};

// Whether a marker line met at write position `position` first closes the
// help text before it with a terminator: not while nothing has been written
// after the index.
constexpr bool marker_closes_text(std::uint64_t position) {
  return position > kFirstTextOffset;
}

// Compiles the source to its end. On a failure it stops at once, reading and
// writing nothing more, and reports it to the caller, who owns the files and
// the clean-up.
CompileResult compile_source(SourceReader& source, HelpFileWriter& output,
                             Index& index);

}  // namespace korvan

#endif  // KORVAN_COMPILER_LINE_COMPILER_H_
