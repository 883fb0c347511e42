// Code page 437 as a text screen shows it and as conversions map it: the
// glyph of every byte, the byte of a code point, and korvan-dump's screen
// text built from them.
#include "dump/screen_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dump/data_output.h"
#include "formats/code_page_437.h"

namespace korvan::test {
namespace {

std::string screen_text(const std::string& bytes) {
  std::string text;
  DataOutput output = data_output(text);
  write_screen_text(output, bytes);
  EXPECT_TRUE(finish_data(output));
  return text;
}

TEST(ScreenText, EachByteShowsItsGlyph) {
  struct Row {
    unsigned char byte;
    const char* glyph;  // in UTF-8
  };
  const std::vector<Row> rows = {
      {0x00, " "}, {0x01, "☺"}, {0x02, "☻"}, {0x03, "♥"},        {0x07, "•"},
      {0x08, "◘"}, {0x09, "○"}, {0x0A, "◙"}, {0x0D, "♪"},        {0x0E, "♫"},
      {0x10, "►"}, {0x14, "¶"}, {0x15, "§"}, {0x1A, "→"},        {0x1B, "←"},
      {0x1F, "▼"}, {0x20, " "}, {0x41, "A"}, {0x7E, "~"},        {0x7F, "⌂"},
      {0x80, "Ç"}, {0x81, "ü"}, {0x84, "ä"}, {0x8E, "Ä"},        {0x94, "ö"},
      {0x99, "Ö"}, {0x9A, "Ü"}, {0x9B, "¢"}, {0x9E, "₧"},        {0xA8, "¿"},
      {0xB0, "░"}, {0xB3, "│"}, {0xBA, "║"}, {0xBB, "╗"},        {0xC4, "─"},
      {0xC9, "╔"}, {0xCD, "═"}, {0xDB, "█"}, {0xDF, "▀"},        {0xE1, "ß"},
      {0xE3, "π"}, {0xE4, "Σ"}, {0xE6, "µ"}, {0xEE, "ε"},        {0xF9, "∙"},
      {0xFA, "·"}, {0xFB, "√"}, {0xFE, "■"}, {0xFF, "\xC2\xA0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.byte));
    EXPECT_EQ(screen_text(std::string(1, static_cast<char>(row.byte))),
              row.glyph);
  }
  // A whole record at once, long enough to need more than one block.
  std::string record;
  std::string shown;
  for (int i = 0; i < 2000; ++i) {
    record +=
        "\x01\xC9\xCD\xBB"
        "a";
    shown += "☺╔═╗a";
  }
  EXPECT_EQ(screen_text(record), shown);
}

// Every byte has a glyph of its own, ASCII its own character, and the upper
// half maps back to its byte.
TEST(ScreenText, TheTableIsComplete) {
  std::set<char32_t> glyphs;
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const char32_t glyph =
        code_page_437_glyph(static_cast<unsigned char>(byte));
    if (byte >= 0x20 && byte < 0x7F) {
      EXPECT_EQ(glyph, static_cast<char32_t>(byte));
    }
    if (byte >= 0x80) {
      EXPECT_EQ(code_page_437_byte(glyph), byte);
    }
    glyphs.insert(glyph);
  }
  // Only 0x00 and 0x20 share the blank.
  EXPECT_EQ(glyphs.size(), 255u);
}

TEST(ScreenText, CodePointsAndTheirBytes) {
  struct Row {
    char32_t code_point;
    int byte;
  };
  const std::vector<Row> rows = {
      {U'A', 0x41},   {0x0009, 0x09}, {0x00FC, 0x81}, {0x00E4, 0x84},
      {0x00DF, 0xE1}, {0x00C4, 0x8E}, {0x2550, 0xCD}, {0x2557, 0xBB},
      {0x00A0, 0xFF}, {0x03C0, 0xE3}, {0x2013, -1},   {0x2022, -1},
      {0x00D7, -1},   {0x00A9, -1},   {0x20AC, -1},   {0x263A, -1},
      {0x037B, -1},   {0x1F600, -1},  {0x0080, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<unsigned long>(row.code_point));
    EXPECT_EQ(code_page_437_byte(row.code_point), row.byte);
  }
}

}  // namespace
}  // namespace korvan::test
