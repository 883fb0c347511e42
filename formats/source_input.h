// Where a help source's bytes come from: an open stream, or bytes in memory
// that stay as they are while they are read (an editor's buffer, saved as it
// would be). The reader takes its blocks from here, its size check measures
// here, and the checker reads the bytes behind a 0x1A again from here, each
// with one call, whichever form the input has.
#ifndef KORVAN_FORMATS_SOURCE_INPUT_H_
#define KORVAN_FORMATS_SOURCE_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace korvan {

// An offset that is not known, or a byte that is not there.
constexpr std::uint64_t kNoOffset = static_cast<std::uint64_t>(-1);

struct SourceInput {
  // The stream, binary and best unbuffered (the reader's block is the only
  // buffer); nullptr for the bytes memory[0, memory_size), of which the
  // next to be read is memory[position].
  std::FILE* file = nullptr;
  const unsigned char* memory = nullptr;
  std::size_t memory_size = 0;
  std::size_t position = 0;
};

inline SourceInput file_input(std::FILE* file) {
  SourceInput input;
  input.file = file;
  return input;
}

inline SourceInput memory_input(const unsigned char* bytes, std::size_t size) {
  SourceInput input;
  input.memory = bytes;
  input.memory_size = size;
  return input;
}

// Reads up to `wanted` bytes into `into` and returns how many it read:
// fewer at the end of the input, or where a stream fails (input_failed).
std::size_t read_input(SourceInput& input, unsigned char* into,
                       std::size_t wanted);

// True if a read of the stream failed; bytes in memory never fail.
bool input_failed(const SourceInput& input);

// Where the input stands and where it ends, from its start: for a stream,
// measured through the stream itself (a second look-up by name might reach
// another file); both kNoOffset where it cannot seek or tells no position (a
// pipe, a terminal). False if a stream cannot be put back where it stood.
bool measure_input(SourceInput& input, std::uint64_t& here, std::uint64_t& end);

// Moves the input to `offset` from its start, to read again from there;
// false where it cannot (a pipe) or `offset` is kNoOffset: it then reads on
// from where it stands.
bool reread_from(SourceInput& input, std::uint64_t offset);

}  // namespace korvan

#endif  // KORVAN_FORMATS_SOURCE_INPUT_H_
