/*
 * Turns one finding about a help source into a line of German text that is appended to a caller's
 * string. append_finding writes the file name and hands on to append_finding_behind_name, which
 * adds line, column, severity word and line feed around append_finding_text. That one picks the
 * file name the advice may mention and lets append_text choose the wording by the finding's kind,
 * with the small helpers supplying numbers, quotes, lists and the conversion command. Severity
 * comes from a table with one row per kind, whose order is checked at compile time because it is
 * indexed by the kind's value. The functions add to the end of the string and do not clear it, so
 * the order of calls is the order of the words.
 */
#include "lint/findings.h"

#include <cstring>

#include "companion/control_escapes.h"
#include "formats/text_encoding.h"
#include "lint/shell_words.h"
#include "lint/transliteration.h"
#include "platform/shell.h"

namespace korvan {
namespace {

// Marker lines are quoted up to this many bytes, then "...".
constexpr std::size_t kMaxQuote = 60;

// Digits are collected from the lowest up and written out backwards: 305 is stored as 5, 0, 3. The
// loop runs once even for 0, which gives "0", and 20 places hold the largest 64-bit number,
// 18446744073709551615.
void append_number(std::uint64_t number, std::string& out) {
  char digits[20];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count != 0) out += digits[--count];
}

// The bytes in double quotes, printable ASCII as it is and everything else
// as \xNN, so that a quote never carries control bytes into a terminal.
void append_quote(const unsigned char* bytes, std::size_t length,
                  std::string& out) {
  out += '"';
  // Noted before the length is cut down, since the dots below depend on the original length. The
  // limit counts source bytes, so the quote grows longer than 60 characters when bytes are
  // escaped. A line of exactly 60 bytes gets no dots.
  const bool shortened = length > kMaxQuote;
  if (shortened) length = kMaxQuote;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char byte = bytes[i];
    // The backslash is escaped as well as the quote; otherwise the four characters \x1A typed in a
    // source would read the same as an escaped byte 0x1A.
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
    } else {
      append_hex_escape(byte, out);
    }
  }
  if (shortened) out += "...";
  out += '"';
}

// "umwandeln: korvan-lint --convert FILE", the last words of a finding, so
// that a copy to the line's end is the command and nothing else. Run from
// where korvan-lint ran, it writes the converted file beside the source and
// leaves the source as it is. Without a file name (standard input, a
// stream) the source is to be saved as a file first, DATEI.txt.
void append_conversion(const std::string& file_name, std::string& out) {
  static const char kCommand[] = "umwandeln: korvan-lint --convert ";
  // No command can name a source without a file, so the advice has two steps and the placeholder
  // name needs no shell quoting.
  if (file_name.empty()) {
    out += "die Quelle als Datei DATEI.txt speichern, dann ";
    out += kCommand;
    out += "DATEI.txt";
    return;
  }
  // The name is quoted into a string of its own, so that nothing of a failed attempt gets into the
  // message.
  std::string word;
  if (kWindowsShells) {
    // False means that the name has no form that both Windows shells read alike. The advice is
    // then to rename the file, and the command shows the placeholder instead of the name.
    if (!append_windows_shell_word(file_name, word)) {
      out +=
          "die Datei umbenennen, ohne \" % ! $ ` im Namen, die cmd und "
          "PowerShell nicht gleich lesen, dann ";
      out += kCommand;
      out += "DATEI.txt";
      return;
    }
  } else {
    append_posix_shell_word(file_name, word);
  }
  out += kCommand;
  out += word;
}

void append_byte(unsigned char byte, std::string& out) {
  out += "0x";
  append_hex_digits(byte, 2, out);
}

// The German letter a Windows-1252 sign stands for.
const char* windows_umlaut(unsigned char byte) {
  // The argument has to be one of the seven sign bytes: 0xDF has no case of its own and gets "ss"
  // from the default, and so would any other byte.
  switch (byte) {
    case 0xE4:
      return "ae";
    case 0xF6:
      return "oe";
    case 0xFC:
      return "ue";
    case 0xC4:
      return "Ae";
    case 0xD6:
      return "Oe";
    case 0xDC:
      return "Ue";
    default:
      return "ss";
  }
}

// Expects a number already found to be bad, because the last reason is reached by elimination: a
// valid 12 would come out as "groesser als 256". The order matters too. Missing digits are tested
// before the value is looked at, and a zero is called "Null" even if its negative flag is set.
const char* bad_number_reason(const MarkerNumber& number) {
  if (number.digits_begin == number.digits_end) return "keine Ziffern";
  if (number.value == 0) return "Null";
  if (number.negative) return "negativ";
  return "groesser als 256";
}

bool has_text(const std::uint64_t* texts, int number) {
  // Help text 1 is the lowest bit of the first word. Number 70 gives bit 69, which is bit 5 of
  // texts[1]; number 256 is the top bit of texts[3]. A number below 1 would wrap to a huge index,
  // so callers must stay within the help text range.
  const auto bit = static_cast<unsigned>(number - 1);
  return (texts[bit / 64] >> (bit % 64) & 1) != 0;
}

// ", darunter Hilfstext 12" or ", darunter die Hilfstexte 2, 5-7, 9" for
// the help texts whose markers stand among the lines korvan does not read.
void append_hidden_texts(const std::uint64_t* texts, std::string& out) {
  if (texts == nullptr) return;
  // Counted in a pass of its own, because the choice between singular and plural wording comes
  // before the first number. With no bit set nothing is written, which append_lost_texts relies
  // on.
  int count = 0;
  for (int n = kMinHelpTextNumber; n <= kMaxHelpTextNumber; ++n) {
    count += has_text(texts, n) ? 1 : 0;
  }
  if (count == 0) return;
  out += count == 1 ? ", darunter Hilfstext " : ", darunter die Hilfstexte ";
  bool first = true;
  for (int n = kMinHelpTextNumber; n <= kMaxHelpTextNumber; ++n) {
    if (!has_text(texts, n)) continue;
    // Extends to the end of the run of neighbouring numbers that starts at n; the test against the
    // maximum comes first, so no bit behind the last help text is read.
    int last = n;
    while (last < kMaxHelpTextNumber && has_text(texts, last + 1)) ++last;
    if (!first) out += ", ";
    first = false;
    append_number(static_cast<std::uint64_t>(n), out);
    // Only three or more in a row become a range. For the texts 2, 5, 6, 7, 9 the run at 5 ends at
    // 7 and gives "5-7". For 2 and 3 the loop simply goes on, and 3 is written in its own turn as
    // "2, 3".
    if (last > n + 1) {
      out += '-';
      append_number(static_cast<std::uint64_t>(last), out);
      // The loop's own increment then steps to the number behind the run.
      n = last;
    }
  }
}

// "; korvan sieht die Hilfstexte 1-10 nicht" for the help texts whose
// markers an editor shows and korvan does not read.
void append_lost_texts(const std::uint64_t* texts, std::string& out) {
  if (texts == nullptr) return;
  std::string list;
  append_hidden_texts(texts, list);
  if (list.empty()) return;
  // append_hidden_texts writes ", darunter Hilfstext 2" or ", darunter die
  // Hilfstexte 2-5".
  const std::string lead = ", darunter ";
  // Both forms of the list start with the same lead, which is cut off here so that the rest can be
  // the object of "sieht". A change to the opening words in append_hidden_texts has to be made to
  // `lead` as well, or the cut falls in the wrong place.
  out += "; korvan sieht ";
  out += list.substr(lead.size());
  out += " nicht";
}

// Takes the first byte of the quoted line. Whatever is neither comma nor colon is reported as
// white space before the dot, so the caller must have settled that it is one of these three.
const char* look_alike_reason(unsigned char first) {
  switch (first) {
    case ',':
      return "Komma statt Punkt";
    case ':':
      return "Doppelpunkt statt Punkt";
    default:
      return "Leerraum vor dem Punkt";
  }
}

const char* rest_of_cut_line(const SourceFinding& finding) {
  // An empty rest is settled first, so rest_kind does not matter for it. The switch has no
  // default, which lets a compiler that checks enum switches point out a line kind added later.
  if (finding.rest_empty) return "danach folgt eine leere Textzeile";
  switch (finding.rest_kind) {
    case LineKind::kComment:
      return "der Rest beginnt mit ';' und wird als Kommentar verworfen";
    case LineKind::kMarker:
      return "der Rest beginnt mit '.' und wird als Markierungszeile gelesen";
    case LineKind::kText:
      break;
  }
  return "der Rest wird eine eigene Textzeile";
}

// "N Zeichen ohne Byte in Codepage 437 (an M Stellen, sie folgen) ersetzt
// die Umwandlung durch aehnliche oder '?'; ", or nothing where there are
// none.
void append_lacking_count(const LackingCount& lacking, std::string& out) {
  // The clause ends in "; " so that the conversion advice can follow directly, and is left out
  // whole when no character is lacking. With 5 characters at 3 places, 2 of them shown, it reads
  // "5 Zeichen ohne Byte in Codepage 437 (an 3 Stellen, 2 davon folgen) ersetzt ...".
  if (lacking.characters == 0) return;
  if (lacking.more) out += "mindestens ";
  append_count(lacking.characters, "Zeichen", "Zeichen", out);
  out += " ohne Byte in Codepage 437 (an ";
  append_count(lacking.places, "Stelle", "Stellen", out);
  if (lacking.shown == lacking.places) {
    out += ", sie folgen";
  } else {
    out += ", ";
    append_number(lacking.shown, out);
    out += " davon folgen";
  }
  out += ") ersetzt die Umwandlung durch aehnliche oder '?'; ";
}

// A byte that Windows-1252 leaves undefined, which the conversion keeps.
bool is_undefined_byte(const SourceFinding& finding) {
  // An undefined byte is recognised by mapping to itself between 0x80 and 0x9F. The encoding is
  // part of the test because the same code point in a UTF-8 or UTF-16 file is a real character,
  // not a single byte. The range test comes before the cast, which therefore loses no bits.
  return finding.form.encoding == SourceEncoding::kWindows1252 &&
         finding.code_point >= 0x80 && finding.code_point < 0xA0 &&
         windows_1252_character(static_cast<unsigned char>(
             finding.code_point)) == finding.code_point;
}

// "Zeichen U+2013" or "Byte 0x81".
void append_lacking_name(const SourceFinding& finding, std::string& out) {
  if (is_undefined_byte(finding)) {
    out += "Byte ";
    append_byte(static_cast<unsigned char>(finding.code_point), out);
    return;
  }
  out += "Zeichen ";
  append_code_point(finding.code_point, out);
}

// What the conversion does with the character, as quoted code page 437
// bytes: "Zeichen U+20AC hat kein Byte in Codepage 437, die Umwandlung
// ersetzt es durch "EUR"".
void append_lacking_character(const SourceFinding& finding, std::string& out) {
  append_lacking_name(finding, out);
  // Such a byte is kept, so the message must end before a replacement is looked up for it.
  if (is_undefined_byte(finding)) {
    out += " hat in Windows-1252 kein Zeichen, die Umwandlung behaelt es";
    return;
  }
  out += " hat kein Byte in Codepage 437, die Umwandlung ersetzt es durch ";
  const char* const replacement = code_page_437_replacement(finding.code_point);
  // The replacement is a zero-terminated string of code page 437 bytes. Those outside printable
  // ASCII show up as \xNN, since append_quote does not translate them.
  append_quote(reinterpret_cast<const unsigned char*>(replacement),
               std::strlen(replacement), out);
}

// Writes the bare message, without position, severity or line feed. Each case returns by itself
// and there is no default, so a new kind needs a case here or its message stays empty. Cases that
// advise a conversion write it last, to keep the command at the line's end.
void append_text(const SourceFinding& finding, const std::string& file_name,
                 std::string& out) {
  switch (finding.kind) {
    case SourceFindingKind::kBadNumber:
      out += "fehlerhafte Hilfstextnummer in ";
      append_quote(finding.quote, finding.quote_length, out);
      out += ": ";
      out += bad_number_reason(finding.number);
      out += ", erlaubt sind 1 bis 256";
      if (finding.korvan_line != 0) {
        out += " (korvan meldet Zeile ";
        append_number(finding.korvan_line, out);
        out += ')';
      }
      return;
    case SourceFindingKind::kNumberAgain:
      out += "Hilfstextnummer ";
      append_number(static_cast<std::uint64_t>(finding.number.value), out);
      out += " schon in Zeile ";
      append_number(finding.earlier_line, out);
      out += " vergeben; der Text ab dort geht fuer Nummer ";
      append_number(static_cast<std::uint64_t>(finding.number.value), out);
      out += " verloren";
      return;
    case SourceFindingKind::kTextBeforeMarker:
      out += "Text vor der ersten Markierungszeile gehoert zu keinem Hilfstext";
      return;
    case SourceFindingKind::kByteOrderMark:
      out +=
          "Byte-Order-Mark (EF BB BF) am Dateianfang; die erste Zeile ist "
          "damit eine Textzeile";
      return;
    case SourceFindingKind::kLineCut:
      out += "Zeile laenger als 255 Bytes, korvan teilt sie hier; ";
      out += rest_of_cut_line(finding);
      return;
    case SourceFindingKind::kLineOf255:
      out +=
          "Zeile ist genau 255 Bytes lang; korvan liest danach eine leere "
          "Textzeile";
      return;
    case SourceFindingKind::kEndByteWithMore:
      out += "0x1A beendet hier die Eingabe; ";
      if (finding.behind.at_least) out += "mindestens ";
      append_count(finding.behind.lines, "Zeile", "Zeilen", out);
      out += " (";
      append_count(finding.behind.bytes, "Byte", "Bytes", out);
      out += ") dahinter liest korvan nicht";
      append_hidden_texts(finding.hidden_texts, out);
      return;
    case SourceFindingKind::kEndByteUncounted:
      out +=
          "0x1A beendet hier die Eingabe; was dahinter steht, liest korvan "
          "nicht (aus dieser Quelle nicht zu zaehlen)";
      return;
    case SourceFindingKind::kNulInText:
      out += "NUL in einer Textzeile; korvan verwirft ";
      // The article has to agree with the singular or plural that append_count picks: "das 1
      // Byte", but "die 2 Bytes".
      out += finding.dropped == 1 ? "das " : "die ";
      append_count(finding.dropped, "Byte", "Bytes", out);
      out += " dahinter";
      return;
    case SourceFindingKind::kStrayCr:
      out +=
          "CR ohne folgendes LF beendet keine Zeile, korvan ueberliest es "
          "(einmal je Zeile gemeldet)";
      return;
    case SourceFindingKind::kTextStartsWithFF:
      out +=
          "Textzeile beginnt mit 0xFF; Leser halten das fuer das Ende des "
          "Hilfstexts";
      return;
    case SourceFindingKind::kDigitsIntoLetter:
      out += "in ";
      append_quote(finding.quote, finding.quote_length, out);
      out += " folgt auf die Ziffern direkt ein Buchstabe; korvan liest ";
      out += "Hilfstextnummer ";
      append_number(static_cast<std::uint64_t>(finding.number.value), out);
      return;
    case SourceFindingKind::kLooksLikeMarker:
      out += "Textzeile ";
      append_quote(finding.quote, finding.quote_length, out);
      out += " sieht aus wie eine Markierungszeile (";
      // The quote must begin with the character that stands where the marker's dot would be, since
      // the reason is read from its first byte.
      out += look_alike_reason(finding.quote[0]);
      out += "), ist aber Text ";
      if (finding.current_text == 0) {
        out += "vor der ersten Markierungszeile";
      } else {
        out += "von Hilfstext ";
        append_number(static_cast<std::uint64_t>(finding.current_text), out);
      }
      // A number outside the valid range could not begin a help text even with a proper dot, so
      // nothing is said about a text that is missing.
      if (finding.number.value >= kMinHelpTextNumber &&
          finding.number.value <= kMaxHelpTextNumber) {
        out += "; Hilfstext ";
        append_number(static_cast<std::uint64_t>(finding.number.value), out);
        out += " beginnt hier nicht";
      }
      return;
    case SourceFindingKind::kLooksLikeUtf8:
      out +=
          "Datei ist UTF-8, hier steht das erste Zeichen ausserhalb von "
          "ASCII; korvan uebernimmt die Bytes unveraendert, und in Codepage "
          "437 zeigt der Bildschirm jedes solche Zeichen als zwei bis vier "
          "falsche; ";
      append_lacking_count(finding.lacking, out);
      append_conversion(file_name, out);
      return;
    case SourceFindingKind::kNoCodePage437Byte:
      append_lacking_character(finding, out);
      if (finding.character.places == 1) {
        out += "; nur hier";
        return;
      }
      out += "; ";
      append_count(finding.character.places, "Stelle", "Stellen", out);
      out += ", diese die erste";
      // `reported` includes this first place, hence the 1 taken off below. With 9 places and 4
      // reported the text ends in "3 weitere als Hinweis". If just this one was reported out of
      // several, neither branch adds anything and the total stands alone.
      if (finding.character.reported == finding.character.places) {
        out += ", die weiteren als Hinweis";
      } else if (finding.character.reported > 1) {
        out += ", ";
        append_number(finding.character.reported - 1, out);
        out += " weitere als Hinweis";
      }
      return;
    case SourceFindingKind::kNoCodePage437Again:
      append_lacking_name(finding, out);
      out += " auch hier";
      return;
    case SourceFindingKind::kLooksLikeWindows1252:
      out += "Datei sieht nach Windows-1252 (Latin-1) aus: ";
      append_byte(finding.sign, out);
      out += " zwischen Buchstaben ist dort ";
      out += windows_umlaut(finding.sign);
      out +=
          ", in Codepage 437 ein Rahmen-, griechisches oder mathematisches "
          "Zeichen; ";
      append_lacking_count(finding.lacking, out);
      append_conversion(file_name, out);
      return;
    case SourceFindingKind::kUtf16:
      out += "Datei ist UTF-16 ";
      // Every encoding other than big-endian is worded as little-endian, so this kind must be
      // given to UTF-16 files only.
      if (finding.form.encoding == SourceEncoding::kUtf16BigEndian) {
        out += finding.form.byte_order_mark ? "BE mit Byte-Order-Mark (FE FF)"
                                            : "BE ohne Byte-Order-Mark";
      } else {
        out += finding.form.byte_order_mark ? "LE mit Byte-Order-Mark (FF FE)"
                                            : "LE ohne Byte-Order-Mark";
      }
      out +=
          "; korvan liest jedes Zeichen als zwei Bytes und findet darin keine "
          "Markierungszeile mit Nummer";
      // May add nothing. The separator is therefore written after it, by this case, and not by the
      // helper.
      append_lost_texts(finding.hidden_texts, out);
      out += "; ";
      append_lacking_count(finding.lacking, out);
      append_conversion(file_name, out);
      return;
    case SourceFindingKind::kCrOnlyLineEnds:
      out +=
          "Datei beendet ihre Zeilen mit CR allein; fuer korvan ist sie eine "
          "einzige Zeile, die es alle 255 Bytes teilt";
      append_lost_texts(finding.hidden_texts, out);
      out += "; ";
      append_conversion(file_name, out);
      return;
    case SourceFindingKind::kLineTooWide:
      out += "Textzeile ist ";
      append_number(finding.characters, out);
      out += " Zeichen breit, das Hilfefenster ";
      append_number(finding.width, out);
      out += "; ab hier schneidet das Fenster sie ab oder bricht sie um";
      return;
    case SourceFindingKind::kBadWidth:
      out += "Breite in ";
      append_quote(finding.quote, finding.quote_length, out);
      out += " ist keine Zahl von 1 bis 65535 und gilt nicht";
      return;
    case SourceFindingKind::kCutSplitsUtf8:
      out += "der Schnitt nach 255 Bytes teilt eine UTF-8-Folge";
      return;
    case SourceFindingKind::kTooLarge:
      out +=
          "die Hilfedatei wuerde hier groesser als 4 GiB; korvan bricht ab "
          "(\"waere groesser als 4 GiB\")";
      return;
    case SourceFindingKind::kLineLengthened:
      out += "die Ersetzungen machen die Zeile ";
      append_count(finding.length, "Byte", "Bytes", out);
      out += " lang, ab hier; korvan teilt sie nach 255 Bytes";
      return;
  }
}

// The rows are expanded from the same list macro as the count below, so a kind added to that list
// gets its row by itself. facts_of depends on their order.
constexpr SourceFindingFacts kFacts[] = {
#define KORVAN_KIND_FACTS(name, severity, in_utf16, extent) \
  {SourceFindingKind::name, Severity::severity, in_utf16, extent},
    KORVAN_SOURCE_FINDING_KINDS(KORVAN_KIND_FACTS)
#undef KORVAN_KIND_FACTS
};

// One for each row, counted apart from the table.
constexpr std::size_t kKindCount = 0
// A term of the sum above, which parentheses would break.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define KORVAN_KIND_COUNT(name, severity, in_utf16, extent) +1
    KORVAN_SOURCE_FINDING_KINDS(KORVAN_KIND_COUNT)
#undef KORVAN_KIND_COUNT
    ;

// Each row at the index of its kind, so that facts_of is a look-up.
constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < kKindCount; ++i) {
    // A kind whose numeric value differs from its place in the list, after a reordering of one of
    // the two or a gap in the values, stops the build here instead of giving a finding the
    // severity of another kind.
    if (static_cast<std::size_t>(kFacts[i].kind) != i) return false;
  }
  return true;
}

static_assert(sizeof kFacts / sizeof kFacts[0] == kKindCount,
              "every kind of finding has its row");
static_assert(rows_in_order(), "the rows stand in the order of the kinds");

}  // namespace

const SourceFindingFacts& facts_of(SourceFindingKind kind) {
  // There is no bounds check: the kind must be one that has a row. A value cast from elsewhere
  // would read outside the table.
  return kFacts[static_cast<std::size_t>(kind)];
}

void append_code_point(char32_t code_point, std::string& out) {
  out += "U+";
  // At least four digits, as code points are usually written, and more only where needed: U+20AC
  // has four, U+1F600 five and U+10FFFF six.
  const int digits = code_point > 0xFFFF ? (code_point > 0xFFFFF ? 6 : 5) : 4;
  append_hex_digits(static_cast<std::uint32_t>(code_point), digits, out);
}

Severity severity_of(SourceFindingKind kind) { return facts_of(kind).severity; }

// The singular is for exactly 1, so zero takes the plural: "0 Zeilen", "1 Zeile", "2 Zeilen".
void append_count(std::uint64_t count, const char* one, const char* many,
                  std::string& out) {
  append_number(count, out);
  out += ' ';
  out += count == 1 ? one : many;
}

// A whole line has the form name:line:column: Fehler: text. Here the name is written whatever
// `in_place` says; the flag affects only the conversion command inside the text.
void append_finding(const SourceFinding& finding, const std::string& file_name,
                    std::string& out, bool in_place) {
  append_file_name(file_name, out);
  append_finding_behind_name(finding, file_name, out, in_place);
}

// For callers that have already written the file name themselves: the output starts with the colon
// behind it and ends with the line feed.
void append_finding_behind_name(const SourceFinding& finding,
                                const std::string& file_name, std::string& out,
                                bool in_place) {
  out += ':';
  append_number(finding.line, out);
  out += ':';
  append_number(finding.column, out);
  switch (severity_of(finding.kind)) {
    case Severity::kError:
      out += ": Fehler: ";
      break;
    case Severity::kWarning:
      out += ": Warnung: ";
      break;
    case Severity::kNote:
      out += ": Hinweis: ";
      break;
  }
  append_finding_text(finding, file_name, out, in_place);
  out += '\n';
}

void append_finding_text(const SourceFinding& finding,
                         const std::string& file_name, std::string& out,
                         bool in_place) {
  // No copy of the name for each finding: the empty name is one string.
  static const std::string no_name;
  // When the finding is not read where the command could be run, the empty name makes
  // append_conversion advise saving the source as DATEI.txt first. The real name is then absent
  // from the advice.
  append_text(finding, in_place ? file_name : no_name, out);
}

}  // namespace korvan
