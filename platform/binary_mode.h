// Standard streams that carry bytes unchanged.
//
// On Windows the C runtime opens standard input and output as text streams:
// it reads CR LF as LF and stops at a 0x1A, and writes LF as CR LF. A
// program that reads a source from standard input, or writes help texts
// and sources to standard output, switches the stream to binary mode
// first. Elsewhere every stream is binary already.
#ifndef KORVAN_PLATFORM_BINARY_MODE_H_
#define KORVAN_PLATFORM_BINARY_MODE_H_

#include <cstdio>

namespace korvan {

// Puts `stream` (stdin or stdout) into binary mode, before anything is read
// from it or written to it. A stream without a descriptor (a closed one)
// is left as it is: reading or writing it fails where it is used.
void set_binary_mode(std::FILE* stream);

}  // namespace korvan

#endif  // KORVAN_PLATFORM_BINARY_MODE_H_
