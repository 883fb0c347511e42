#include "lint/transliteration.h"

#include <algorithm>
#include <iterator>

namespace korvan {
namespace {

struct Replacement {
  char32_t code_point;
  const char* bytes;
};

// By code point, for a binary search. The letters of Latin-1 and
// Windows-1252 that code page 437 lacks lose their accent; signs become
// their ASCII forms. \x15 and \x14 are the bytes a text screen shows as
// the section and paragraph signs.
constexpr Replacement kReplacements[] = {
    {0x00A4, "$"},   {0x00A6, "|"},    {0x00A7, "\x15"}, {0x00A8, "\""},
    {0x00A9, "(C)"}, {0x00AD, "-"},    {0x00AE, "(R)"},  {0x00AF, "-"},
    {0x00B3, "3"},   {0x00B4, "'"},    {0x00B6, "\x14"}, {0x00B8, ","},
    {0x00B9, "1"},   {0x00BE, "3/4"},  {0x00C0, "A"},    {0x00C1, "A"},
    {0x00C2, "A"},   {0x00C3, "A"},    {0x00C8, "E"},    {0x00CA, "E"},
    {0x00CB, "E"},   {0x00CC, "I"},    {0x00CD, "I"},    {0x00CE, "I"},
    {0x00CF, "I"},   {0x00D0, "D"},    {0x00D2, "O"},    {0x00D3, "O"},
    {0x00D4, "O"},   {0x00D5, "O"},    {0x00D7, "x"},    {0x00D8, "O"},
    {0x00D9, "U"},   {0x00DA, "U"},    {0x00DB, "U"},    {0x00DD, "Y"},
    {0x00DE, "Th"},  {0x00E3, "a"},    {0x00F0, "d"},    {0x00F5, "o"},
    {0x00F8, "o"},   {0x00FD, "y"},    {0x00FE, "th"},   {0x0141, "L"},
    {0x0142, "l"},   {0x0152, "OE"},   {0x0153, "oe"},   {0x0160, "S"},
    {0x0161, "s"},   {0x0178, "Y"},    {0x017D, "Z"},    {0x017E, "z"},
    {0x02C6, "^"},   {0x02DC, "~"},    {0x2010, "-"},    {0x2011, "-"},
    {0x2012, "-"},   {0x2013, "-"},    {0x2014, "-"},    {0x2015, "-"},
    {0x2018, "'"},   {0x2019, "'"},    {0x201A, ","},    {0x201B, "'"},
    {0x201C, "\""},  {0x201D, "\""},   {0x201E, "\""},   {0x201F, "\""},
    {0x2020, "+"},   {0x2022, "\xF9"}, {0x2026, "..."},  {0x2030, "o/oo"},
    {0x2032, "'"},   {0x2033, "\""},   {0x2039, "<"},    {0x203A, ">"},
    {0x20AC, "EUR"}, {0x2122, "(TM)"}, {0x2212, "-"},
};

}  // namespace

const char* code_page_437_replacement(char32_t code_point) {
  const Replacement* const found = std::lower_bound(
      std::begin(kReplacements), std::end(kReplacements), code_point,
      [](const Replacement& entry, char32_t wanted) {
        return entry.code_point < wanted;
      });
  if (found == std::end(kReplacements) || found->code_point != code_point) {
    return "?";
  }
  return found->bytes;
}

}  // namespace korvan
