#include "dump/screen_text.h"

#include <array>
#include <cstddef>

#include "formats/code_page_437.h"
#include "formats/text_encoding.h"

namespace korvan {
namespace {

// The UTF-8 bytes of one glyph; every glyph lies below U+10000, in three
// bytes at most.
struct Utf8Glyph {
  char bytes[kMaxUtf8Sequence];
  unsigned char length;
};

std::array<Utf8Glyph, 256> make_glyphs() {
  std::array<Utf8Glyph, 256> glyphs{};
  for (std::size_t byte = 0; byte < glyphs.size(); ++byte) {
    const char32_t code = code_page_437_glyph(static_cast<unsigned char>(byte));
    Utf8Glyph& glyph = glyphs[byte];
    glyph.length = static_cast<unsigned char>(encode_utf8(code, glyph.bytes));
  }
  return glyphs;
}

}  // namespace

void write_screen_text(DataOutput& output, std::string_view bytes) {
  static const std::array<Utf8Glyph, 256> kGlyphs = make_glyphs();
  // Converted in blocks: at most three bytes out for each byte in.
  char block[3 * 1024];
  std::size_t used = 0;
  for (const char c : bytes) {
    // Where char is signed, a byte from 0x80 up would index before the table without the cast.
    const Utf8Glyph& glyph = kGlyphs[static_cast<unsigned char>(c)];
    for (unsigned char i = 0; i < glyph.length; ++i) {
      block[used++] = glyph.bytes[i];
    }
    // Flushes once fewer than three bytes are free, so the next glyph fits whole: at 3069 used,
    // three more fill the block exactly.
    if (used > sizeof block - 3) {
      write_data(output, std::string_view(block, used));
      used = 0;
    }
  }
  if (used != 0) write_data(output, std::string_view(block, used));
}

}  // namespace korvan
