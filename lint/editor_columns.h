// Where a place of a help source stands in the author's editor: its line
// and column, worked out from the line pieces that korvan reads, fed in
// order with the offsets where they stand in the file.
//
// A line is the line feeds before it, plus 1. A column counts the
// characters of the line before the place, plus 1, as the file's encoding
// has them: a byte each in code page 437 and Windows-1252, a sequence each
// while the file is UTF-8 so far, a 16-bit unit each in UTF-16 (a surrogate
// pair one); the byte-order mark none. Memory is the current piece and a
// few counters.
#ifndef KORVAN_LINT_EDITOR_COLUMNS_H_
#define KORVAN_LINT_EDITOR_COLUMNS_H_

#include <cstddef>
#include <cstdint>

#include "formats/line_piece.h"

namespace korvan {

struct Utf16Lines;

struct EditorColumns {
  // The editor line, the offset of its first byte, and the pieces of it
  // read before the current one.
  std::uint64_t line = 1;
  std::uint64_t line_start = 0;
  std::uint64_t pieces_in_line = 0;
  // The current piece covers the file's bytes [piece_start, piece_end).
  const LinePiece* piece = nullptr;
  std::uint64_t piece_start = 0;
  std::uint64_t piece_end = 0;
  // The UTF-8 continuation bytes in the line's pieces before the current
  // one (the byte-order mark's not among them).
  std::uint64_t line_continuations = 0;
  // The current piece holds bytes at or above 0x80.
  bool piece_above_ascii = false;
  // The file begins with the UTF-8 byte-order mark.
  bool byte_order_mark = false;
};

// The next piece, which covers the file's bytes [start, end).
inline void begin_piece(EditorColumns& columns, const LinePiece& piece,
                        std::uint64_t start, std::uint64_t end) {
  columns.piece = &piece;
  columns.piece_start = start;
  columns.piece_end = end;
}

// The file offset of byte `index` of the current piece (its length for the
// place behind it): the reader tells where a piece lost CRs from inside it;
// elsewhere the piece's bytes stand as they do in the file.
inline std::uint64_t piece_byte_offset(const EditorColumns& columns,
                                       const LinePiece& piece,
                                       std::size_t index) {
  if (piece.byte_offsets == nullptr) return columns.piece_start + index;
  if (index < piece.length) return piece.byte_offsets[index];
  return index == 0 ? columns.piece_start : piece.byte_offsets[index - 1] + 1;
}

// True while the byte-order mark stands in the current piece, at its start.
inline bool mark_in_piece(const EditorColumns& columns) {
  return columns.line == 1 && columns.byte_order_mark &&
         columns.pieces_in_line == 0;
}

// The column of the byte at `offset` of the current line with a byte for a
// character (code page 437, Windows-1252).
std::uint64_t byte_column(const EditorColumns& columns, std::uint64_t offset);

// The column with a UTF-8 sequence for a character.
std::uint64_t utf8_column(const EditorColumns& columns, std::uint64_t offset);

// The column in a UTF-16 file, whose lines `utf16` has been fed up to the
// current piece.
std::uint64_t utf16_column(const EditorColumns& columns,
                           const Utf16Lines& utf16, std::uint64_t offset);

// The current piece is done: a line that goes on (a cut, or the input's end
// without a line feed) keeps its continuation bytes if the file is UTF-8 so
// far; a line feed begins the next line.
// The UTF-8 continuation bytes of the current piece, whose line goes on.
void keep_continuations(EditorColumns& columns, const LinePiece& piece);

inline void end_piece(EditorColumns& columns, const LinePiece& piece,
                      bool utf8_so_far) {
  if (piece.has_line_feed) {
    ++columns.line;
    columns.line_start = columns.piece_end;
    columns.pieces_in_line = 0;
    columns.line_continuations = 0;
  } else {
    // Within a piece, utf8_column counts them when a finding needs them.
    if (columns.piece_above_ascii && utf8_so_far) {
      keep_continuations(columns, piece);
    }
    ++columns.pieces_in_line;
  }
  columns.piece_above_ascii = false;
}

}  // namespace korvan

#endif  // KORVAN_LINT_EDITOR_COLUMNS_H_
