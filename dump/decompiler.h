// Turning a compiled help file back into a help source.
//
// The source holds one marker line per defined help text, in the order of
// the texts' offsets, each followed by the text's records as lines with CR
// LF line ends, so that korvan compiles it into a file in which every help
// text 1 to 256 holds the same records as before. For a file compiled from a
// source whose markers come in ascending order, each number once, with no
// text before the first marker, the recompiled file is the same byte for
// byte. The rules of the source shape the output:
//
// - Help texts that share the first offset get their markers one after the
//   other, before any text, as the compiler shares only there; others that
//   share an offset each get a copy of the text.
// - An empty help text is a marker directly followed by the next marker (or
//   the end); if the first text is empty and others follow, an empty line
//   before the first marker makes the compiler close it.
// - A record of 255 bytes is written without a line end, since the reading
//   rules cut a line after 255 bytes anyway; a line end behind it would add
//   an empty record.
// - A record that no source line can carry (one beginning with ';' or '.',
//   one holding CR, LF or 0x1A, one longer than 255 bytes) is an error.
#ifndef KORVAN_DUMP_DECOMPILER_H_
#define KORVAN_DUMP_DECOMPILER_H_

#include <cstdint>
#include <string>

#include "formats/help_file_reader.h"

namespace korvan {

struct DecompileResult {
  bool ok = false;
  std::string source;
  // For a record that no source can express: its offset and why.
  std::uint64_t bad_offset = 0;
  const char* reason = "";
};

// `file` must be free of errors (check_help_file).
DecompileResult decompile_help_file(HelpFileBytes file);

}  // namespace korvan

#endif  // KORVAN_DUMP_DECOMPILER_H_
