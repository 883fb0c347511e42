// What korvan-lint finds in a help source, and how each finding reads.
//
// A finding stands at an editor position: LINE counts line feeds (the first
// line is 1) and COLUMN the characters of that line before it, plus 1: a
// byte each, CRs included, and a UTF-8 sequence one as long as every byte
// at or above 0x80 so far is part of one; a byte-order mark counts none. korvan
// itself counts line pieces instead, so a bad help text number also carries the
// piece number that korvan's message names.
//
// Each finding prints as one line in the form compilers use and editors
// jump to, German with umlauts spelt ae, oe, ue:
//
//   FILE:LINE:COLUMN: Fehler: ...     the source does not compile
//   FILE:LINE:COLUMN: Warnung: ...    it compiles into what was hardly meant
//   FILE:LINE:COLUMN: Hinweis: ...    worth knowing; the status stays 0
#ifndef KORVAN_LINT_FINDINGS_H_
#define KORVAN_LINT_FINDINGS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/line_piece.h"

namespace korvan {

enum class Severity { kError, kWarning, kNote };

// Every kind of finding, one row each: its name, its severity, whether a
// source saved as UTF-16 reports it, and whether it covers an extent of the
// source rather than a place (none does yet). In a UTF-16 file every line
// holds NULs and begins with one, and CRs stand alone: what follows from the
// encoding alone is not repeated on every line; what korvan itself says of
// the file, the 0x1A where it stops and the characters the conversion
// replaces are. A new kind is a row here and its text in findings.cc, whose
// switch (no default:) does not compile until the kind is handled there.
#define KORVAN_SOURCE_FINDING_KINDS(ROW)                                  \
  /* a marker line's number is not 1 to 256 */                            \
  ROW(kBadNumber, kError, true, false)                                    \
  /* a number given before; its earlier text is lost */                   \
  ROW(kNumberAgain, kWarning, false, false)                               \
  /* text that belongs to no help text (once per file) */                 \
  ROW(kTextBeforeMarker, kWarning, false, false)                          \
  /* EF BB BF at the start: the first line is text */                     \
  ROW(kByteOrderMark, kWarning, false, false)                             \
  /* a line of more than 255 bytes is cut here */                         \
  ROW(kLineCut, kWarning, false, false)                                   \
  /* a line of exactly 255 bytes: an empty line follows */                \
  ROW(kLineOf255, kWarning, false, false)                                 \
  /* a 0x1A ends the input, and more follows it */                        \
  ROW(kEndByteWithMore, kWarning, true, false)                            \
  /* a 0x1A ends the input; what follows is not known */                  \
  ROW(kEndByteUncounted, kNote, true, false)                              \
  /* a NUL in a text line drops the bytes behind it */                    \
  ROW(kNulInText, kWarning, false, false)                                 \
  /* a CR without a line feed (once per editor line) */                   \
  ROW(kStrayCr, kWarning, false, false)                                   \
  /* readers take a leading 0xFF for the text's end */                    \
  ROW(kTextStartsWithFF, kWarning, false, false)                          \
  /* ".1O", ".12a": the letter ends the number */                         \
  ROW(kDigitsIntoLetter, kWarning, false, false)                          \
  /* " .13", ",12", ":12": a text line meant as a marker */               \
  ROW(kLooksLikeMarker, kWarning, false, false)                           \
  /* the file is UTF-8 and not all ASCII (at the end) */                  \
  ROW(kLooksLikeUtf8, kWarning, false, false)                             \
  /* a character that code page 437 lacks, at its first place with its */ \
  /* count (at the end, behind the file's encoding) */                    \
  ROW(kNoCodePage437Byte, kWarning, true, false)                          \
  /* a further place of such a character */                               \
  ROW(kNoCodePage437Again, kNote, true, false)                            \
  /* German in Windows-1252 or Latin-1 (at the end) */                    \
  ROW(kLooksLikeWindows1252, kWarning, false, false)                      \
  /* the file is UTF-16: korvan sees no marker line */                    \
  ROW(kUtf16, kWarning, true, false)                                      \
  /* lines end in CR alone: one line for korvan */                        \
  ROW(kCrOnlyLineEnds, kWarning, false, false)                            \
  /* a text line wider than the help window */                            \
  ROW(kLineTooWide, kWarning, false, false)                               \
  /* a "; korvan-lint --width" line with a bad value */                   \
  ROW(kBadWidth, kWarning, false, false)                                  \
  /* a cut falls inside a UTF-8 sequence */                               \
  ROW(kCutSplitsUtf8, kNote, false, false)                                \
  /* the help file would need an offset of 2^32 or more */                \
  ROW(kTooLarge, kError, true, false)                                     \
  /* --convert: replacements make a line 255 bytes or longer, so that */  \
  /* korvan cuts it */                                                    \
  ROW(kLineLengthened, kWarning, true, false)

enum class SourceFindingKind {
#define KORVAN_KIND_NAME(name, severity, in_utf16, extent) name,
  KORVAN_SOURCE_FINDING_KINDS(KORVAN_KIND_NAME)
#undef KORVAN_KIND_NAME
};

// What the table says of each kind.
struct SourceFindingFacts {
  SourceFindingKind kind;
  Severity severity;
  bool reported_in_utf16;
  bool has_extent;
};

const SourceFindingFacts& facts_of(SourceFindingKind kind);

Severity severity_of(SourceFindingKind kind);

// The places of characters that code page 437 lacks that are reported one
// by one, and the characters told apart; any more are only counted.
constexpr std::uint64_t kKeptUnmappable = 256;
constexpr std::uint64_t kKeptUnmappableCharacters = 64;

// The encoding of a source's bytes.
enum class SourceEncoding {
  kCodePage437,
  kUtf8,
  kWindows1252,
  kUtf16LittleEndian,
  kUtf16BigEndian,
};

inline bool is_utf16(SourceEncoding encoding) {
  return encoding == SourceEncoding::kUtf16LittleEndian ||
         encoding == SourceEncoding::kUtf16BigEndian;
}

// The form of a source, decided once by the checker's pass on the whole
// input: what korvan-lint --convert writes it as code page 437 from, and
// what saving an editor's buffer writes it as.
struct SourceForm {
  SourceEncoding encoding = SourceEncoding::kCodePage437;
  // A byte-order mark in front: EF BB BF (in front of UTF-8, or of
  // Windows-1252 where an editor left it), FF FE or FE FF (UTF-16). The
  // conversion leaves it out.
  bool byte_order_mark = false;
  // Lines end in CR LF: a CR in front of every line feed, and one line
  // feed at least, behind a 0x1A too.
  bool crlf = false;
  // Lines end in CR alone: no line feed in front of the first 0x1A, and a
  // CR between two lines at least, so that korvan reads them as one; the
  // conversion makes each CR LF.
  bool cr_only = false;
  // The line end an editor saves is CR: no line feed at all, and a CR at
  // least, one at the file's end too.
  bool cr_line_ends = false;
  // The bytes decided the encoding: UTF-16, or a byte at or above 0x80 in
  // front of the first 0x1A (else the file is ASCII, the same in each).
  bool from_bytes = false;
};
// The characters that code page 437 lacks in a file of another encoding,
// and their places: all of them counted, `shown` of the places reported one
// by one; `more` if more characters lack one than are told apart.
struct LackingCount {
  std::uint64_t characters = 0;
  std::uint64_t places = 0;
  std::uint64_t shown = 0;
  bool more = false;
};

struct SourceFinding {
  SourceFindingKind kind = SourceFindingKind::kBadNumber;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  // The offset in the file of the byte at LINE:COLUMN that the finding is
  // about (for a cut, the first byte behind it).
  std::uint64_t offset = 0;
  // The line piece korvan counts to, if it differs from `line`, else 0
  // (kBadNumber).
  std::uint64_t korvan_line = 0;
  // The marker line as it stands, without its line feed; valid only while
  // the finding is being reported (kBadNumber, kDigitsIntoLetter,
  // kLooksLikeMarker).
  const unsigned char* quote = nullptr;
  std::size_t quote_length = 0;
  // How the marker wrote its number (kBadNumber, kDigitsIntoLetter,
  // kNumberAgain).
  MarkerNumber number;
  // The editor line of the earlier marker with that number (kNumberAgain).
  std::uint64_t earlier_line = 0;
  // kLooksLikeMarker: the help text the line belongs to, 0 for none.
  int current_text = 0;
  // kEndByteWithMore: bit n - 1 set if a marker of help text n stands
  // among the lines behind the 0x1A. kUtf16, kCrOnlyLineEnds: the help
  // texts whose marker lines an editor shows and korvan does not see.
  const std::uint64_t* hidden_texts = nullptr;
  // kEndByteWithMore: what stands behind the 0x1A.
  struct BehindEndByteCount {
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
    // At least these many (a stream that cannot seek back to the 0x1A).
    bool at_least = false;
  } behind;
  // kNulInText: the bytes the NUL drops.
  std::uint64_t dropped = 0;
  // kLineCut: what the rest of the line becomes, by its first byte; an
  // empty rest is a lone line feed, an empty text line.
  LineKind rest_kind = LineKind::kText;
  bool rest_empty = false;
  // kLooksLikeUtf8, kLooksLikeWindows1252, kUtf16, kCrOnlyLineEnds: the
  // file's form; kNoCodePage437Byte and kNoCodePage437Again: the encoding
  // their character is read in.
  SourceForm form;
  // kLooksLikeUtf8, kLooksLikeWindows1252, kUtf16: the characters that code
  // page 437 lacks.
  LackingCount lacking;
  // kNoCodePage437Byte, kNoCodePage437Again: the character (in
  // Windows-1252, a byte it leaves undefined as the C1 control of its
  // value).
  char32_t code_point = 0;
  // kNoCodePage437Byte: the character's places, and how many of them are
  // reported, the first included.
  struct CharacterPlaces {
    std::uint64_t places = 0;
    std::uint64_t reported = 0;
  } character;
  // kLooksLikeWindows1252: the first sign, the byte of an umlaut.
  unsigned char sign = 0;
  // kLineTooWide: the width in force, and the characters of the piece.
  // kBadWidth: the quote is the comment line.
  std::uint64_t width = 0;
  std::uint64_t characters = 0;
  // kLineLengthened: the converted line's length in bytes.
  std::uint64_t length = 0;
};

// Appends a code point as the findings name it: "U+2013", "U+1F600", at
// least four hex digits.
void append_code_point(char32_t code_point, std::string& out);

// Appends a count with the word for one or for many: "1 Zeile", "2 Zeilen".
void append_count(std::uint64_t count, const char* one, const char* many,
                  std::string& out);

// Appends the finding's line, "FILE:LINE:COLUMN: Kind: text\n", to `out`;
// FILE as append_file_name (companion/control_escapes.h) writes it.
// `file_name` is also the name in the advice "umwandeln: korvan-lint
// --convert FILE", unless `in_place` is false (standard input, a pipe, a
// device): then the advice says to save the source as a file, DATEI.txt.
void append_finding(const SourceFinding& finding, const std::string& file_name,
                    std::string& out, bool in_place = true);

// The same line from ":LINE", for a caller that wrote FILE itself (once per
// file, rather than escaping the name again for every finding).
void append_finding_behind_name(const SourceFinding& finding,
                                const std::string& file_name, std::string& out,
                                bool in_place);

// Appends the finding's text alone, what follows "Kind: " in its line, as
// an editor shows it at the finding's place.
void append_finding_text(const SourceFinding& finding,
                         const std::string& file_name, std::string& out,
                         bool in_place = true);

}  // namespace korvan

#endif  // KORVAN_LINT_FINDINGS_H_
