// Reading the language server's input as it comes: whether more input
// waits to be read, without waiting for it, so that the server skips the
// check of a buffer that a change already waiting replaces; and a read that
// returns what has come rather than waiting for a whole block.
#ifndef KORVAN_PLATFORM_INPUT_PENDING_H_
#define KORVAN_PLATFORM_INPUT_PENDING_H_

#include <cstddef>
#include <cstdio>

namespace korvan {

// True if a read of `stream` (read only through read_some, so that no
// bytes wait in the stream itself) would return at once: bytes wait in
// the pipe, or the input is a file, or its end has come. False if a read
// would wait, and where the system cannot tell.
bool input_pending(std::FILE* stream);

// Reads at most `size` bytes of `stream` into `buffer` from its
// descriptor, past the stream's own buffer: waits for the first byte only,
// and returns as many as have come, at least 1; 0 at the end of the input
// or when reading fails.
std::size_t read_some(std::FILE* stream, char* buffer, std::size_t size);

}  // namespace korvan

#endif  // KORVAN_PLATFORM_INPUT_PENDING_H_
