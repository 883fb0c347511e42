// What a line piece of a help source means.
//
// A line piece is what one read of the source yields (see source_reader.h):
// up to 255 bytes, the last of which may be the line feed that ended it. The
// kind of a piece is decided by its first byte:
//
//   ';'              comment line, ignored whatever follows
//   '.'              marker line, starts the help text whose number follows
//   any other byte   text line, one line of help text; this includes a
//                    blank, the line feed of an empty line and NUL
//
// There is no escape: a text line cannot begin with ';' or '.', though it may
// begin with a blank followed by either.
#ifndef KORVAN_FORMATS_LINE_PIECE_H_
#define KORVAN_FORMATS_LINE_PIECE_H_

#include <cstddef>
#include <cstdint>

namespace korvan {

constexpr std::size_t kMaxLinePiece = 255;
// LinePiece::stray_cr when no CR was dropped from inside the piece.
constexpr std::size_t kNoStrayCr = static_cast<std::size_t>(-1);
constexpr int kMinHelpTextNumber = 1;
constexpr int kMaxHelpTextNumber = 256;

// The piece is bytes[0, length) followed by a line feed if has_line_feed;
// length + has_line_feed is at most 255. The bytes never hold a CR or a line
// feed, and the reader that filled the piece owns them until its next read.
struct LinePiece {
  const unsigned char* bytes = nullptr;
  std::size_t length = 0;
  bool has_line_feed = false;
  // Set by a reader that has checked the bytes already: no NUL among them.
  bool nul_free = false;
  // Set by a reader asked to tell (the checker's): no byte at or above 0x80
  // among them. Unset says nothing.
  bool ascii_only = false;
  // The number of bytes of the piece in front of the first CR that the
  // reader dropped without a line feed right behind it (a CR inside the
  // line, or a last CR of the input), or kNoStrayCr. The compiler ignores
  // it; the checker reports such CRs.
  std::size_t stray_cr = kNoStrayCr;
  // Where a piece had CRs dropped from inside it, the offset in the source
  // file of each of its bytes; nullptr where byte i stands i bytes behind
  // the piece's first byte. The compiler ignores it; the checker places its
  // findings by it.
  const std::uint64_t* byte_offsets = nullptr;
};

enum class LineKind { kComment, kMarker, kText };

LineKind line_kind(const LinePiece& piece);

// The kind of a piece of at least one byte, which its first byte decides.
// A caller that can read a byte at an empty piece, and knows it is neither
// ';' nor '.' (the reader's line end, say), may ask this without the length
// test of line_kind_of.
inline LineKind kind_of_first_byte(unsigned char first) {
  switch (first) {
    case ';':
      return LineKind::kComment;
    case '.':
      return LineKind::kMarker;
    default:
      return LineKind::kText;
  }
}

// The same as line_kind for `length` bytes at `bytes`, for a caller that has
// no LinePiece at hand; inline, as it is asked once per line.
inline LineKind line_kind_of(const unsigned char* bytes, std::size_t length) {
  // An empty piece is a lone line feed, which starts a text line.
  if (length == 0) return LineKind::kText;
  return kind_of_first_byte(bytes[0]);
}

// How a marker line writes its number, read from the bytes after the '.':
// white space (blank, tab, LF, VT, FF, CR), at most one sign, then decimal
// digits of any length; what follows the digits is ignored, so a title may
// stand there.
struct MarkerNumber {
  // The digits are bytes[digits_begin, digits_end); equal when there are
  // none, and then both index the first byte that is not white space or a
  // sign (or the end of the piece).
  std::size_t digits_begin = 0;
  std::size_t digits_end = 0;
  bool negative = false;
  // The value of the digits, 0 without digits; any value above 256 is
  // given as 257, however many digits it has.
  int value = 0;
};

MarkerNumber read_marker_number(const LinePiece& piece);

// The help text number of a marker line (see read_marker_number): the number
// if it is 1 to 256, and 0 for a bad number: no digits, zero, negative or
// above 256.
int help_text_number(const LinePiece& piece);

// The length of the text a text line carries: its bytes up to the first NUL
// (all of them if there is none), without the final line feed. Bytes behind
// a NUL are not part of the text.
std::size_t text_length(const LinePiece& piece);

}  // namespace korvan

#endif  // KORVAN_FORMATS_LINE_PIECE_H_
