// Moving a stream to an offset anywhere in a file of up to 4 GiB, and
// telling where it stands, on every host: std::fseek and std::ftell take and
// give a long, which has 32 bits on Windows and on 32-bit hosts. Shared by
// the readers of help files and of sources and the checker of sources; in
// the header, so that a shared reader library need not export it.
#ifndef KORVAN_FORMATS_FILE_SEEK_H_
#define KORVAN_FORMATS_FILE_SEEK_H_

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace korvan {

// Moves `file` to `offset` from its start, in steps that fit a long, the
// later ones from where the stream stands; false if the stream refuses (a
// pipe, or an offset the system cannot reach).
inline bool seek_to(std::FILE* file, std::uint64_t offset) {
  constexpr std::uint64_t kLongMax = LONG_MAX;
  const std::uint64_t first = std::min(offset, kLongMax);
  if (std::fseek(file, static_cast<long>(first), SEEK_SET) != 0) return false;
  for (std::uint64_t left = offset - first; left > 0;) {
    const std::uint64_t step = std::min(left, kLongMax);
    if (std::fseek(file, static_cast<long>(step), SEEK_CUR) != 0) return false;
    left -= step;
  }
  return true;
}

// Where `file` stands, as an offset from its start. std::ftell is not
// trusted past what a long holds: some C libraries fail there, others
// (Wine's) give the offset cut to 32 bits. So the stream steps back by a
// long's reach for as long as it can (at most 64 steps, 128 GiB where a
// long has 32 bits), tells the rest, which then fits, and is put back.
// False where it tells no position, a pipe say; the stream then stands
// where it stood unless it cannot be put back.
inline bool tell_position(std::FILE* file, std::uint64_t& offset) {
  constexpr long kStep = LONG_MAX;
  constexpr int kMaxSteps = 64;
  int steps = 0;
  while (steps < kMaxSteps && std::fseek(file, -kStep, SEEK_CUR) == 0) {
    ++steps;
  }
  const long rest = std::ftell(file);
  if (rest < 0) {
    for (; steps > 0; --steps) (void)std::fseek(file, kStep, SEEK_CUR);
    return false;
  }
  offset =
      static_cast<std::uint64_t>(steps) * static_cast<std::uint64_t>(kStep) +
      static_cast<std::uint64_t>(rest);
  return steps == 0 || seek_to(file, offset);
}

}  // namespace korvan

#endif  // KORVAN_FORMATS_FILE_SEEK_H_
