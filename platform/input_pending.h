// Whether more input waits to be read, without waiting for it: the
// language server skips the check of a buffer that a change already
// waiting in its input replaces.
#ifndef KORVAN_PLATFORM_INPUT_PENDING_H_
#define KORVAN_PLATFORM_INPUT_PENDING_H_

#include <cstdio>

namespace korvan {

// True if a read of `stream` (unbuffered, so that no bytes wait in the
// stream itself) would return at once: bytes wait in the pipe, or the
// input is a file, or its end has come. False if a read would wait, and
// where the system cannot tell.
bool input_pending(std::FILE* stream);

}  // namespace korvan

#endif  // KORVAN_PLATFORM_INPUT_PENDING_H_
