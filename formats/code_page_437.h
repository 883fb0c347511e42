// Code page 437, the character set of the text screens that help files are
// shown on, and the encoding a help source is meant to be written in.
//
// A text screen shows every byte of its character memory as a glyph: the
// control bytes 0x01 to 0x1F as the symbols ☺ ☻ ♥ ... ▼, 0x7F as ⌂, 0x00
// as a blank and 0xFF as a blank that does not break. The conversion tools
// map the control bytes to the ASCII controls instead; code_page_437_byte
// follows them, so that it says which characters a conversion can keep.
#ifndef KORVAN_FORMATS_CODE_PAGE_437_H_
#define KORVAN_FORMATS_CODE_PAGE_437_H_

namespace korvan {

// The Unicode code point of the glyph that a text screen shows for `byte`.
char32_t code_page_437_glyph(unsigned char byte);

// The byte that stands for `code_point` in code page 437 text: the code
// point itself below 0x80, the byte of its glyph in 0x80 to 0xFF, or -1 if
// code page 437 has no byte for it.
int code_page_437_byte(char32_t code_point);

}  // namespace korvan

#endif  // KORVAN_FORMATS_CODE_PAGE_437_H_
