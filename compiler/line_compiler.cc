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
      if (marker_closes_text(output.position) &&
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

// A marker line of a batch, through a cursor with room for it; returns the
// cursor moved on.
inline RecordCursor put_clean_marker(const unsigned char* bytes,
                                     std::size_t length, bool has_line_feed,
                                     RecordCursor cursor, Index& index,
                                     CompileFailure& failure) {
  if (marker_closes_text(cursor.position)) put_text_terminator(cursor);
  failure = enter_marker(clean_line_piece(bytes, length, has_line_feed),
                         cursor.position, index);
  return cursor;
}

// A batch of clean pieces through a cursor with room for all they write,
// the state in local variables: per text line a look at the first byte and
// one copy. Returns the failure of a marker whose entry fails. Not inlined,
// so that the loop has the registers to itself.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
CompileFailure
compile_with_room(CleanPieces& batch, RecordCursor& cursor, Index& index,
                  std::uint64_t& line_number) {
  std::uint64_t line = line_number;
  RecordCursor at = cursor;
  CompileFailure failure = CompileFailure::kNone;
  for_each_clean_piece(batch, [&](const unsigned char* bytes,
                                  std::size_t length, bool has_line_feed) {
    ++line;
    // A clean piece holds no NUL: all its bytes are text, and an empty one
    // starts with its CR or line feed.
    const LineKind kind = kind_of_first_byte(bytes[0]);
    if (kind == LineKind::kText) {
      put_text_record(at, bytes, length);
      return true;
    }
    if (kind == LineKind::kComment) return true;
    at = put_clean_marker(bytes, length, has_line_feed, at, index, failure);
    return failure == CompileFailure::kNone;
  });
  cursor = at;
  line_number = line;
  return failure;
}

CompileFailure compile_clean_pieces(CleanPieces& batch, HelpFileWriter& output,
                                    Index& index, std::uint64_t& line_number) {
  RecordCursor cursor;
  const std::size_t span = batch.end - batch.start;
  if (reserve_unchecked(output, span + span / kMaxLinePiece, cursor)) {
    const CompileFailure failure =
        compile_with_room(batch, cursor, index, line_number);
    end_unchecked(output, cursor);
    return failure;
  }
  // No such room (near 2^32, or the writer has failed): each piece checked.
  CompileFailure failure = CompileFailure::kNone;
  for_each_clean_piece(batch, [&](const unsigned char* bytes,
                                  std::size_t length, bool has_line_feed) {
    ++line_number;
    failure = compile_piece(clean_line_piece(bytes, length, has_line_feed),
                            output, index);
    return failure == CompileFailure::kNone;
  });
  return failure;
}

}  // namespace

CompileResult compile_source(SourceReader& source, HelpFileWriter& output,
                             Index& index) {
  CompileResult result;
  LinePiece piece;
  for (;;) {
    CleanPieces batch = take_clean_pieces(source);
    if (batch.start != batch.end) {
      result.failure =
          compile_clean_pieces(batch, output, index, result.line_number);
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
