// Telling a help source, given to korvan-dump by mistake, from a compiled
// help file: its first bytes are a marker or comment line, text where the
// index would be.
#ifndef KORVAN_DUMP_SOURCE_DETECTION_H_
#define KORVAN_DUMP_SOURCE_DETECTION_H_

#include <cstddef>
#include <cstdio>

namespace korvan {

// True if `bytes`, the first `size` bytes of a file (the index's 1024, or
// all of a shorter file), read as a help source: after an optional
// byte-order mark a ';' or a '.', and no NUL. A help file's index holds
// offsets below 2^32 as little-endian words, with NUL bytes in all but
// files of more than 16 MiB whose 256 entries all avoid them.
bool starts_like_help_source(const unsigned char* bytes, std::size_t size);

// The same for the file behind `file`, read from its start and put back
// there; false for a stream that cannot seek (a pipe), which is read once,
// by the mode itself.
bool file_starts_like_help_source(std::FILE* file);

}  // namespace korvan

#endif  // KORVAN_DUMP_SOURCE_DETECTION_H_
