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

#include "formats/line_piece.h"
#include "lint/editor_columns.h"
#include "lint/encoding_check.h"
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

// Each character that code page 437 lacks, at its first place with its
// count, and its further places kept, as notes behind it: to `report`, in
// the order in which the characters first came.
void report_lacking(const LackingCharacters& lacking, const SourceForm& form,
                    void (*report)(void* context, const SourceFinding& finding),
                    void* context);

// The characters that code page 437 lacks in a file that may be UTF-8 or
// Windows-1252, decided only at its end: both readings are kept.
struct LackingCheck {
  // Read as UTF-8 while the file is UTF-8 so far (in a UTF-16 file, read by
  // its units instead).
  LackingCharacters as_utf8;
  // Each byte at or above 0x80, read as Windows-1252.
  LackingCharacters as_windows_1252;
  // The character of each byte from 0x80 on in Windows-1252 if code page
  // 437 lacks it, else 0.
  char32_t windows_lacking_of[128] = {};
};

void begin_lacking_check(LackingCheck& check);

// The current piece, which `encoding` has just been fed and `columns`
// stands at.
void check_lacking(LackingCheck& check, const EncodingCheck& encoding,
                   const EditorColumns& columns, const LinePiece& piece);

}  // namespace korvan

#endif  // KORVAN_LINT_LACKING_CHARACTERS_H_
