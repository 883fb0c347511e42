#include "compiler/line_compiler.h"

namespace korvan {
namespace {

CompileFailure failure_of(const HelpFileWriter& output) {
  return output.status == WriteStatus::kTooLarge ? CompileFailure::kTooLarge
                                                 : CompileFailure::kWriteError;
}

}  // namespace

CompileResult compile_source(SourceReader& source, HelpFileWriter& output,
                             Index& index) {
  CompileResult result;
  LinePiece piece;
  for (;;) {
    const ReadStatus status = read_line_piece(source, piece);
    if (status == ReadStatus::kEnd) return result;
    if (status == ReadStatus::kError) {
      result.failure = CompileFailure::kReadError;
      return result;
    }
    ++result.line_number;
    switch (line_kind(piece)) {
      case LineKind::kComment:
        break;
      case LineKind::kMarker: {
        if (output.position > kFirstTextOffset &&
            !append_text_terminator(output)) {
          result.failure = failure_of(output);
          return result;
        }
        const int number = help_text_number(piece);
        if (number == 0) {
          result.failure = CompileFailure::kBadHelpTextNumber;
          return result;
        }
        // A help text may start at 2^32 only if no byte follows, and the
        // next byte (a record or the last terminator) is refused then.
        if (output.position >= kMaxHelpFileSize) {
          result.failure = CompileFailure::kTooLarge;
          return result;
        }
        index[static_cast<std::size_t>(number - 1)] =
            static_cast<std::uint32_t>(output.position);
        break;
      }
      case LineKind::kText:
        if (!append_text_record(output, piece.bytes, text_length(piece))) {
          result.failure = failure_of(output);
          return result;
        }
        break;
    }
  }
}

}  // namespace korvan
