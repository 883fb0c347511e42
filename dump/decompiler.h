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
//
// The copies make the file compiled from the source up to 256 times as
// large as the help file, and the source up to 512 times (an empty record,
// one NUL, is a line end of two bytes). The source is written as a stream;
// the size of the recompiled file is known from the check's sums
// beforehand, so a source that korvan would refuse as too large is refused
// before a byte of it is written.
//
// Besides the check, the file is read once to vet the records (each byte of
// the texts once, however many texts overlap there) and then once per copy
// to write them; runs of empty records go out as runs of line ends.
#ifndef KORVAN_DUMP_DECOMPILER_H_
#define KORVAN_DUMP_DECOMPILER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dump/data_output.h"
#include "korvan/help_file_reader.h"

namespace korvan {

enum class DecompileProblem {
  kNone,
  kBrokenText,     // the file has errors: a help text cannot be read
  kTooLarge,       // the recompiled file would be larger than 2^32 bytes
  kInexpressible,  // a record that no source line can carry
  kReadError,      // reading the file failed
};

struct DecompilePlan {
  DecompileProblem problem = DecompileProblem::kNone;
  // For a broken text: its entry; for a record no source can express: its
  // offset, and why.
  std::uint64_t bad_offset = 0;
  const char* reason = "";
  // The size of the file that korvan compiles from the source.
  std::uint64_t recompiled_size = 0;
  // The defined help texts by offset, then number: {offset, number}.
  std::vector<std::pair<std::uint32_t, int>> texts;
  // The check's sums, by number - 1.
  std::array<HelpTextSummary, kIndexEntries> summaries{};
};

// The size of the blocks in which the decompiler reads the file.
constexpr std::size_t kDecompileBlockSize = std::size_t{1} << 18;

// Plans the source for a file that `check` found free of errors: the order
// of the markers and the size of the recompiled file, and reads the texts
// once to see that every record can be a source line.
DecompilePlan plan_decompile(HelpFileSource& help_file,
                             const HelpFileCheck& check,
                             std::size_t block_size = kDecompileBlockSize);

// Writes the planned source. False if the file could not be read (or no
// longer holds what was planned); the output is then incomplete.
bool write_decompiled_source(HelpFileSource& help_file,
                             const DecompilePlan& plan, DataOutput& output,
                             std::size_t block_size = kDecompileBlockSize);

struct DecompileResult {
  bool ok = false;
  std::string source;
  DecompilePlan plan;
};

// Check, plan and source of a whole file in memory, for the tests.
DecompileResult decompile_help_file(
    std::string_view file, std::size_t block_size = kDecompileBlockSize);

}  // namespace korvan

#endif  // KORVAN_DUMP_DECOMPILER_H_
