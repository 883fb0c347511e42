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

// The conversion of a UTF-8 source without a byte-order mark, up to its
// file names.
inline constexpr char kUtf8Conversion[] =
    "umwandeln: iconv -f UTF-8 -t CP437//TRANSLIT ";

}  // namespace korvan::test

#endif  // KORVAN_TESTS_LINT_TEXTS_H_
