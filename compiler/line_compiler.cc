#include "compiler/line_compiler.h"

namespace korvan {
namespace {

static_assert(kPieceReadable >= kRecordOverCopy &&
                  kRecordOverCopy > kMaxLinePiece,
              "a clean piece may be copied in the writer's fixed sizes");

CompileFailure failure_of(const HelpFileWriter& output) {
  return output.status == WriteStatus::kTooLarge ? CompileFailure::kTooLarge
                                                 : CompileFailure::kWriteError;
}

// A help text may start at 2^32 only if no byte follows, and the next byte
// (a record or the last terminator) is refused then.
CompileFailure enter_marker(const LinePiece& piece, std::uint64_t position,
                            Index& index) {
  const int number = help_text_number(piece);
  if (number == 0) return CompileFailure::kBadHelpTextNumber;
  if (position >= kMaxHelpFileSize) return CompileFailure::kTooLarge;
  index[static_cast<std::size_t>(number - 1)] =
      static_cast<std::uint32_t>(position);
  return CompileFailure::kNone;
}

// What one line piece writes, every append checked.
CompileFailure compile_piece(const LinePiece& piece, HelpFileWriter& output,
                             Index& index) {
  switch (line_kind(piece)) {
    case LineKind::kComment:
      return CompileFailure::kNone;
    case LineKind::kMarker:
      if (output.position > kFirstTextOffset &&
          !append_text_terminator(output)) {
        return failure_of(output);
      }
      return enter_marker(piece, output.position, index);
    case LineKind::kText:
      if (!append_text_record(output, piece.bytes, text_length(piece))) {
        return failure_of(output);
      }
      return CompileFailure::kNone;
  }
  return CompileFailure::kNone;
}

LinePiece line_piece_of(const CleanPieces& run, const CleanPiece& clean) {
  LinePiece piece;
  piece.bytes = run.buffer + clean.start;
  piece.length = clean.length;
  piece.has_line_feed = clean.has_line_feed;
  piece.nul_free = true;
  return piece;
}

// The same for a run of clean pieces, through a cursor with room for all
// they write, the state in local variables: a classification of the first
// byte and one copy per line.
CompileFailure compile_with_room(const CleanPieces& run, RecordCursor& cursor,
                                 Index& index, std::uint64_t& line_number) {
  const CleanPieces pieces = run;
  std::uint64_t line = line_number;
  CompileFailure failure = CompileFailure::kNone;
  for (std::size_t i = 0; i < pieces.count; ++i) {
    const LinePiece piece = line_piece_of(pieces, pieces.pieces[i]);
    ++line;
    const LineKind kind = line_kind(piece);
    if (kind == LineKind::kText) {
      put_text_record(cursor, piece.bytes, text_length(piece));
    } else if (kind == LineKind::kMarker) {
      if (cursor.position > kFirstTextOffset) put_text_terminator(cursor);
      failure = enter_marker(piece, cursor.position, index);
      if (failure != CompileFailure::kNone) break;
    }
  }
  line_number = line;
  return failure;
}

CompileFailure compile_clean_pieces(const CleanPieces& run,
                                    HelpFileWriter& output, Index& index,
                                    std::uint64_t& line_number) {
  RecordCursor cursor;
  // No piece writes more than its bytes and one more.
  if (reserve_unchecked(output, run.span + run.count, cursor)) {
    const CompileFailure failure =
        compile_with_room(run, cursor, index, line_number);
    end_unchecked(output, cursor);
    return failure;
  }
  for (std::size_t i = 0; i < run.count; ++i) {
    ++line_number;
    const CompileFailure failure =
        compile_piece(line_piece_of(run, run.pieces[i]), output, index);
    if (failure != CompileFailure::kNone) return failure;
  }
  return CompileFailure::kNone;
}

}  // namespace

CompileResult compile_source(SourceReader& source, HelpFileWriter& output,
                             Index& index) {
  CompileResult result;
  LinePiece piece;
  for (;;) {
    const CleanPieces run = take_clean_pieces(source);
    if (run.count != 0) {
      result.failure =
          compile_clean_pieces(run, output, index, result.line_number);
      if (result.failure != CompileFailure::kNone) return result;
      continue;
    }
    const ReadStatus status = read_line_piece(source, piece);
    if (status == ReadStatus::kEnd) return result;
    if (status == ReadStatus::kError) {
      result.failure = CompileFailure::kReadError;
      return result;
    }
    ++result.line_number;
    result.failure = compile_piece(piece, output, index);
    if (result.failure != CompileFailure::kNone) return result;
  }
}

}  // namespace korvan
