// What a line piece means: its kind, a marker's number, a text line's text.
#include "formats/line_piece.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvan {
namespace {

// A piece from its bytes as the reader yields them: a final line feed is
// kept apart.
struct Piece {
  // The piece points into this object's own string and owns nothing, so it can be used only while
  // this Piece lives; the tests below pass it on within the expression that creates the temporary.
  explicit Piece(std::string text) : bytes(std::move(text)) {
    // Only one line feed is taken off, and the empty check must come first because back() on an
    // empty string is undefined.
    if (!bytes.empty() && bytes.back() == '\n') {
      bytes.pop_back();
      piece.has_line_feed = true;
    }
    // Pointer and length are taken after pop_back, so that the length leaves out the line feed:
    // "Text\n" gives 4 and has_line_feed.
    piece.bytes = reinterpret_cast<const unsigned char*>(bytes.data());
    piece.length = bytes.size();
  }
  std::string bytes;
  LinePiece piece;
};

TEST(LinePiece, KindIsDecidedByTheFirstByte) {
  struct Row {
    std::string bytes;
    LineKind kind;
  };
  // A blank or a NUL before ';' or '.' makes the line text. The NUL row gives its length, as a
  // plain literal would end at the NUL.
  const std::vector<Row> rows = {
      {";Kommentar\n", LineKind::kComment},
      {";", LineKind::kComment},
      {".12\n", LineKind::kMarker},
      {".", LineKind::kMarker},
      {"Text\n", LineKind::kText},
      {" ;kein Kommentar\n", LineKind::kText},
      {" .12\n", LineKind::kText},
      {"\n", LineKind::kText},
      {std::string("\0;", 2), LineKind::kText},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(line_kind(Piece(row.bytes).piece), row.kind);
  }
}

TEST(LinePiece, HelpTextNumber) {
  struct Row {
    std::string bytes;
    int number;  // 0: bad
  };
  // Blanks may precede one sign, but none may follow it. 2^32 + 1 and 2^64 + 1 would wrap to a
  // valid 1 in 32 or 64 bits, so they catch unchecked overflow. The last literal is split because
  // "\012" would be a single octal escape, a line feed.
  const std::vector<Row> rows = {
      {".12 Titel der Hilfe\n", 12},
      {". 12\n", 12},
      {".\t12\n", 12},
      {".+12\n", 12},
      {".012\n", 12},
      {".\v\f 0000000000000000000012x", 12},
      {".1\n", 1},
      {".256\n", 256},
      {".256", 256},
      {".12abc", 12},
      {".\n", 0},
      {".", 0},
      {".Titel\n", 0},
      {".0\n", 0},
      {".257\n", 0},
      {".-3\n", 0},
      {".-0\n", 0},
      {".+-3\n", 0},
      {".+ 3\n", 0},
      {". \n", 0},
      {".4294967297\n", 0},            // 2^32 + 1
      {".18446744073709551617\n", 0},  // 2^64 + 1
      {"." + std::string(200, '9') + "\n", 0},
      {"." + std::string(200, '0') + "7\n", 7},
      {std::string(".\0"
                   "12",
                   4),
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(help_text_number(Piece(row.bytes).piece), row.number);
  }
}

// Where the digits stand, for the checker's messages about what follows
// them; help_text_number above judges the same digits.
TEST(LinePiece, MarkerNumberTellsWhereItsDigitsStand) {
  struct Row {
    std::string bytes;
    std::size_t digits_begin;
    // One past the last digit; equal to digits_begin when there are none.
    std::size_t digits_end;
    bool negative;
    int value;
  };
  // Offsets count from the dot: in ". \t+012a" the sign is at 3 and the digits fill 4 to 6. The
  // value leaves out the sign and stops at 257, one above the highest valid number, while
  // digits_end still passes all 40 nines.
  const std::vector<Row> rows = {
      {".12 Titel\n", 1, 3, false, 12},
      {".1O\n", 1, 2, false, 1},
      {". \t+012a", 4, 7, false, 12},
      {".-3\n", 2, 3, true, 3},
      {".Titel\n", 1, 1, false, 0},
      {". \n", 2, 2, false, 0},
      {".", 1, 1, false, 0},
      {".+-3", 2, 2, false, 0},
      {"." + std::string(40, '9') + "x", 1, 41, false, 257},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    const MarkerNumber number = read_marker_number(Piece(row.bytes).piece);
    EXPECT_EQ(number.digits_begin, row.digits_begin);
    EXPECT_EQ(number.digits_end, row.digits_end);
    EXPECT_EQ(number.negative, row.negative);
    EXPECT_EQ(number.value, row.value);
  }
}

TEST(LinePiece, TextEndsAtTheFirstNulAndLosesTheLineFeed) {
  struct Row {
    std::string bytes;
    std::size_t text_length;
  };
  // Lengths are in bytes, whatever their values. The last two rows are both 255 bytes long as
  // read, with and without a line feed.
  const std::vector<Row> rows = {
      {"Text\n", 4},
      {"Text", 4},
      {"\n", 0},
      {std::string("A\0B\n", 4), 1},
      {std::string("\0B\n", 3), 0},
      {"\xFF\xFE\n", 2},
      {std::string(254, 'x') + "\n", 254},
      {std::string(255, 'x'), 255},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(text_length(Piece(row.bytes).piece), row.text_length);
  }
}

}  // namespace
}  // namespace korvan
