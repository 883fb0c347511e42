#include "lint/editor_columns.h"

#include "formats/text_encoding.h"
#include "lint/utf16_source.h"

namespace korvan {
namespace {

std::uint64_t continuations(const unsigned char* bytes, std::size_t from,
                            std::size_t to) {
  std::uint64_t count = 0;
  for (std::size_t i = from; i < to; ++i) {
    count += is_utf8_continuation(bytes[i]);
  }
  return count;
}

// The number of bytes of the current piece that stand in the file before
// `offset`.
std::size_t piece_bytes_before(const EditorColumns& columns,
                               std::uint64_t offset) {
  const LinePiece& piece = *columns.piece;
  if (offset <= columns.piece_start) return 0;
  if (piece.byte_offsets == nullptr) {
    const std::uint64_t before = offset - columns.piece_start;
    return before < piece.length ? static_cast<std::size_t>(before)
                                 : piece.length;
  }
  std::size_t count = 0;
  while (count < piece.length && piece.byte_offsets[count] < offset) ++count;
  return count;
}

}  // namespace

std::uint64_t byte_column(const EditorColumns& columns, std::uint64_t offset) {
  const std::uint64_t before = offset - columns.line_start;
  const bool mark = columns.line == 1 && columns.byte_order_mark;
  return before + 1 - (mark ? (before < 3 ? before : 3) : 0);
}

std::uint64_t utf8_column(const EditorColumns& columns, std::uint64_t offset) {
  std::uint64_t column = byte_column(columns, offset);
  if (columns.piece == nullptr) return column;
  if (offset < columns.piece_start) {
    // The lead byte of a sequence that a cut split: the bytes behind it in
    // the piece before are its continuation bytes.
    return column -
           (columns.line_continuations - (columns.piece_start - offset - 1));
  }
  column -= columns.line_continuations;
  if (columns.piece_above_ascii) {
    const LinePiece& piece = *columns.piece;
    const std::size_t from = mark_in_piece(columns) ? 3 : 0;
    const std::size_t to = piece_bytes_before(columns, offset);
    if (to > from) column -= continuations(piece.bytes, from, to);
    // A place inside a sequence (a cut) is in the character it belongs to.
    if (to >= from && to < piece.length &&
        piece_byte_offset(columns, piece, to) == offset &&
        is_utf8_continuation(piece.bytes[to])) {
      --column;
    }
  }
  return column;
}

std::uint64_t utf16_column(const EditorColumns& columns,
                           const Utf16Lines& utf16, std::uint64_t offset) {
  // A unit per two bytes behind the mark, a surrogate pair one character.
  // The line begins at the first unit behind its line feed byte, which is
  // the line feed's first of two in little-endian.
  const std::uint64_t base = has_utf16_mark(utf16.form) ? 2 : 0;
  if (offset < base) return 1;
  const std::uint64_t unit = (offset - base) / 2;
  const std::uint64_t start =
      columns.line == 1 ? 0 : (columns.line_start - base + 1) / 2;
  const std::uint64_t units = unit >= start ? unit - start : 0;
  const std::uint64_t pairs = utf16.low_surrogates;
  return units > pairs ? units - pairs + 1 : 1;
}

void keep_continuations(EditorColumns& columns, const LinePiece& piece) {
  columns.line_continuations +=
      continuations(piece.bytes, mark_in_piece(columns) ? 3 : 0, piece.length);
}

}  // namespace korvan
