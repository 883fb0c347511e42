// What korvan-lint --convert writes for a character that code page 437
// lacks: a few bytes of code page 437 that read alike, from one fixed
// table, so that the result is the same on every system and in every
// locale. A character the table does not hold becomes '?'.
#ifndef KORVAN_LINT_TRANSLITERATION_H_
#define KORVAN_LINT_TRANSLITERATION_H_

namespace korvan {

// The code page 437 bytes that stand in for `code_point`, a character that
// code page 437 has no byte for, as a NUL-terminated string: "EUR" for
// U+20AC, "-" for U+2013, "?" where the table holds none.
const char* code_page_437_replacement(char32_t code_point);

}  // namespace korvan

#endif  // KORVAN_LINT_TRANSLITERATION_H_
