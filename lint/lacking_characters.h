// The characters of a source that code page 437 has no byte for, kept in
// constant memory for the end of the checker's pass, when the file's
// encoding is known: each character told apart with the count of its
// places, up to kKeptUnmappableCharacters of them (any more only counted),
// and the first kKeptUnmappable places, which are reported one by one.
#ifndef KORVAN_LINT_LACKING_CHARACTERS_H_
#define KORVAN_LINT_LACKING_CHARACTERS_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "lint/findings.h"

namespace korvan {

struct LackingPlace {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::uint64_t offset = 0;
  char32_t code_point = 0;
};

struct LackingCharacter {
  char32_t code_point = 0;
  std::uint64_t places = 0;
  std::uint64_t kept = 0;
};

struct LackingCharacters {
  std::array<LackingCharacter, kKeptUnmappableCharacters> characters{};
  std::size_t character_count = 0;
  std::uint64_t places = 0;
  std::array<LackingPlace, kKeptUnmappable> kept{};
  std::size_t kept_count = 0;
  // More characters lack a byte than are told apart.
  bool more = false;
};

// Counts a place of `code_point`, and returns the slot where the caller
// writes where it stands, or nullptr where the place is only counted.
LackingPlace* note_lacking(LackingCharacters& lacking, char32_t code_point);

// The counts as the file's encoding finding tells them.
LackingCount lacking_count(const LackingCharacters& lacking);

}  // namespace korvan

#endif  // KORVAN_LINT_LACKING_CHARACTERS_H_
