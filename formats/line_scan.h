// Finding the line ends of a help source by bitmask.
//
// The scan turns each block of 64 source bytes into two masks of one bit per
// byte: the line feeds, and the bytes that the reader must treat one by one
// (a NUL, which ends the text of a line, and a CR that is not directly
// followed by a line feed, which is dropped from inside a line). It lists the
// positions of the line feeds with count-trailing-zeros, block after block,
// and stops at the first byte that needs care. The reader then cuts the
// stretch into line pieces from the positions alone; 0x1A never reaches the
// scan, since the reader ends its buffer in front of it.
//
// For a caller that asks (the checker, whose encoding checks need to look
// only where such bytes are), the scan also tells which blocks hold a byte
// at or above 0x80: the bytes of a block ORed together show it in their top
// bit.
//
// The masks are computed by one of several paths with the same results: a
// portable one in standard C++ that the compiler vectorises, SSE2 on x86-64
// (the baseline there, so it needs no check at run time), AVX2 on x86-64
// where the CPU turns out to have it, and NEON on 64-bit ARM, each built
// where the compiler offers it. This is the only file of the tool that uses
// instruction-set intrinsics.
#ifndef KORVAN_FORMATS_LINE_SCAN_H_
#define KORVAN_FORMATS_LINE_SCAN_H_

#include <cstddef>
#include <cstdint>

namespace korvan {

enum class ScanPath { kPortable, kSse2, kNeon, kAvx2 };

constexpr std::size_t kScanBlock = 64;

// Whether this build holds `path` and this CPU can run it (asked anew on
// each call, for AVX2); the portable path is always built.
bool scan_path_built(ScanPath path);

// The path the tool reads with: the fastest one that scan_path_built
// accepts, or the portable path if the build was configured with
// KORVAN_PORTABLE_SCAN.
ScanPath default_scan_path();

struct LineEnds {
  // bytes[0, clean) hold no NUL, and each CR among them is directly followed
  // by a line feed (which may be bytes[clean]).
  std::size_t clean = 0;
  // The line feeds in bytes[0, clean), all of them, listed in positions.
  std::size_t count = 0;
};

// Scans bytes[0, size) in whole blocks, each with the byte behind it also
// within `size`, and stops at the first byte that needs care, at the end of
// the last whole block, or when `positions` could not take another block's
// line feeds. Writes only positions[0, capacity). `size` must be below 2^32.
//
// Where `high_before` is given, it takes size / kScanBlock + 1 entries, and
// the scan tells in it which blocks hold a byte at or above 0x80, block k
// being bytes[64 k, 64 k + 64): high_before[k] is the number of such blocks
// in front of block k, for each k from 0 to the number of blocks that hold
// a byte of bytes[0, clean). So bytes[begin, end) of the clean ones hold no
// such byte if high_before[(end - 1) / 64 + 1] == high_before[begin / 64].
// The scan of a caller that does not ask costs nothing more.
LineEnds find_line_ends(const unsigned char* bytes, std::size_t size,
                        std::uint32_t* positions, std::size_t capacity,
                        ScanPath path, std::uint32_t* high_before = nullptr);

}  // namespace korvan

#endif  // KORVAN_FORMATS_LINE_SCAN_H_
