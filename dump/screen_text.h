// A help text as a code page 437 text screen shows it, written in UTF-8:
// every byte through the full table of screen glyphs (code_page_437.h), the
// control bytes as the symbols a screen shows for them, so that nothing of
// a record reaches a terminal as a control.
#ifndef KORVAN_DUMP_SCREEN_TEXT_H_
#define KORVAN_DUMP_SCREEN_TEXT_H_

#include <string_view>

#include "dump/data_output.h"

namespace korvan {

// Writes the glyphs of `bytes`, a piece of a record, to `output` in UTF-8.
void write_screen_text(DataOutput& output, std::string_view bytes);

}  // namespace korvan

#endif  // KORVAN_DUMP_SCREEN_TEXT_H_
