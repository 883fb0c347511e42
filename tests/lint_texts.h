// Texts of korvan-lint's findings that more than one test file compares
// whole, each written here once.
#ifndef KORVAN_TESTS_LINT_TEXTS_H_
#define KORVAN_TESTS_LINT_TEXTS_H_

namespace korvan::test {

// The UTF-8 warning up to what it says of the characters that code page
// 437 lacks and its conversion command.
inline constexpr char kUtf8Warning[] =
    "Warnung: Datei ist UTF-8, hier steht das erste Zeichen ausserhalb von "
    "ASCII; korvan uebernimmt die Bytes unveraendert, und in Codepage 437 "
    "zeigt der Bildschirm jedes solche Zeichen als zwei bis vier falsche; ";

// The advice of every encoding and line-end finding, up to the file's name.
inline constexpr char kUtf8Conversion[] = "umwandeln: korvan-lint --convert ";

}  // namespace korvan::test

#endif  // KORVAN_TESTS_LINT_TEXTS_H_
