// korvan-lint's findings: a table of small sources run through the built
// program, each with its exact output and status, and properties over
// generated sources against the reference compiler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "formats/source_reader.h"
#include "formats/text_encoding.h"
#include "lint/checker.h"
#include "lint/findings.h"
#include "tests/in_process_compile.h"
#include "tests/lint_texts.h"
#include "tests/reference_compiler.h"
#include "tests/source_generator.h"
#include "tests/test_support.h"

namespace korvan::test {
namespace {

// Builds a run of one byte value. The count is in bytes, which is the unit in which lines are cut
// after 255, so `repeat('a', 255) + ";Rest"` puts the ';' exactly at the start of the second
// piece. For a text of several bytes, such as a UTF-8 sequence or a whole line, `repeated` below
// is the one to use.
std::string repeat(char byte, std::size_t count) {
  return std::string(count, byte);
}

// Stops behind "; " and has no line end, because a row appends what becomes of the rest: a text
// line of its own, a comment that is dropped, a marker line, or an empty text line. Where it would
// be the first operand behind a string literal, the rows wrap it in std::string, since two char
// arrays cannot be joined with +.
const char kCut[] =
    "Warnung: Zeile laenger als 255 Bytes, korvan teilt sie hier; ";
// Unlike the neighbouring constants this one is a whole finding text with its line end. A row
// writes the position in front and goes straight on with the next "x.txt:" or with the count line.
const char kStrayCr[] =
    "Warnung: CR ohne folgendes LF beendet keine Zeile, korvan ueberliest es "
    "(einmal je Zeile gemeldet)\n";
// First part of the finding for a single character. The rows follow it with the code point, then
// `replaced(...)`, then how often the character occurs: "nur hier" for one place, or a number of
// places.
const char kNoByte[] = "Warnung: Zeichen ";
// Ends without separator or line end. A row continues it either with "; umwandeln: ..." directly
// or first with the help texts that korvan does not see, so the "; " belongs to what follows.
const char kCrOnly[] =
    "Warnung: Datei beendet ihre Zeilen mit CR allein; fuer korvan ist sie "
    "eine einzige Zeile, die es alle 255 Bytes teilt";
// What the character's finding says the conversion writes for it, as
// quoted code page 437 bytes.
std::string replaced(const char* by) {
  // `by` goes into the text as it stands, without escaping, so the caller passes the printed form:
  // for U+2022 the rows hand in "\\xF9", which is the four characters backslash, x, F and 9, not
  // the byte F9. The result ends in "; " because the number of places follows. The first literal
  // is made a std::string so that + joins text instead of adding pointers.
  return std::string(
             " hat kein Byte in Codepage 437, die Umwandlung ersetzt es "
             "durch \"") +
         by + "\"; ";
}
// Continues the sentence behind the bracket with the number of places, hence the leading blank,
// and ends in "; " because the conversion command comes next. A source whose characters all have a
// byte in code page 437 gets the command without this part.
const char kLacking[] = " ersetzt die Umwandlung durch aehnliche oder '?'; ";

// The lines korvan-lint x.txt prints for `source`, without its count line,
// from the checker's pass over the bytes in memory.
std::string findings_from_memory(const std::string& source) {
  // Collects the findings in the order in which the pass reports them, so a comparison with the
  // program's output also checks the order. The status of the check is dropped here; the text
  // alone is compared.
  std::string out;
  // The lambda captures nothing and reaches `out` through the context pointer given behind it. The
  // cast in the lambda has to name the type whose address is passed here, as void* carries no type
  // that the compiler could check.
  const FindingSink sink = {
      [](void* context, const SourceFinding& finding) {
        append_finding(finding, "x.txt", *static_cast<std::string*>(context));
      },
      &out};
  (void)check_source_bytes(
      reinterpret_cast<const unsigned char*>(source.data()), source.size(),
      sink);
  // The text holds one line for each finding and no totals, since `append_finding` is called for
  // findings alone. The caller therefore has to take the count line off the expected program
  // output before it compares the two.
  return out;
}

// Joins whole strings, where `repeat` multiplies one byte. The table uses it for sources with a
// chosen number of signs, such as 64 lines of "Gr\xE1e", and a count of 0 gives the empty string.
std::string repeated(const std::string& text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

// `text` in UTF-16, big-endian if `big`, with the byte-order mark if `mark`.
std::string utf16(const std::u16string& text, bool big, bool mark) {
  // The result is a byte string, not text: ASCII characters bring NUL bytes with them, so its
  // length has to travel with it. Two UTF-16 units such as u"\r\n" become the four bytes 0D 00 0A
  // 00 in little-endian and 00 0D 00 0A in big-endian.
  std::string out;
  // Writes one unit as two bytes in the chosen order. U+20AC has the low byte AC and the high byte
  // 20, so it is written AC 20 in little-endian and 20 AC in big-endian. Both bytes are taken from
  // the value by mask and shift, which makes the output independent of the byte order of the
  // machine that runs the test.
  auto put = [&](char16_t unit) {
    const auto low = static_cast<char>(unit & 0xFF);
    const auto high = static_cast<char>(unit >> 8);
    out += big ? high : low;
    out += big ? low : high;
  };
  // The mark goes through the same `put` as the text, so the one value FEFF comes out as FF FE in
  // little-endian and as FE FF in big-endian, the two forms that the expected warnings name.
  if (mark) put(0xFEFF);
  // Runs over units, not characters. U+1F600 is the pair D83D DE00 and gives four bytes, each half
  // in the chosen byte order. A lone half such as DC0A is written as it stands too, which lets a
  // row hold a unit that no valid text contains.
  for (const char16_t unit : text) put(unit);
  return out;
}

// Each row is checked twice: by the program on a file, with output, error output and status, and
// by a pass over the same bytes in memory. The expected text is compared whole, so wording,
// columns, order of findings and totals are all fixed by it. Rows that expect no output expect
// status 0; a row with at least one finding expects 1, whether it is an error or a warning.
TEST(Lint, FindingsOfSmallSources) {
  // Three help texts with CR LF. The umlauts and the sharp s have bytes in code page 437, so no
  // finding for a character is mixed in, and the rows that use this text can test the byte order,
  // the mark and the range "1-3" alone.
  const std::u16string texts =
      u".1 Gr\u00FC\u00DFe\r\nMen\u00FC\r\n.2 Stra\u00DFe\r\nText\r\n.3\r\n"
      u"Ende\r\n";
  // U+011A holds the byte 1A, which ends korvan's input in the middle of a character.
  // Little-endian writes it 1A 01, so 01, then x, CR and LF, then ".2" with CR LF stay behind: 1 +
  // 2 + 4 + 8 = 15 bytes. Big-endian writes 01 1A and leaves 14. The rows expect exactly these two
  // numbers.
  const std::u16string end_byte = u".1\r\nabc\u011Ax\r\n.2\r\n";
  // The position 1:1 is part of this text. The rows append LE or BE and whether a mark was found,
  // and then `utf16_said`.
  const std::string utf16_lead = "x.txt:1:1: Warnung: Datei ist UTF-16 ";
  // Begins with "; " and ends without one. Where the source has markers, a row inserts the help
  // texts that korvan does not see; where it has none, as in "A\0B\0", the command follows at
  // once.
  const std::string utf16_said =
      "; korvan liest jedes Zeichen als zwei Bytes und findet darin keine "
      "Markierungszeile mit Nummer";
  const std::string utf16_command = "umwandeln: korvan-lint --convert x.txt\n";
  const std::string windows_ss =
      "Warnung: Datei sieht nach Windows-1252 (Latin-1) aus: 0xDF zwischen "
      "Buchstaben ist dort ss, in Codepage 437 ein Rahmen-, griechisches oder "
      "mathematisches Zeichen; umwandeln: korvan-lint --convert x.txt";
  // Fits only a source with exactly one finding that is a warning. The program writes "1 Warnung"
  // but "0 Fehler" and "0 Hinweise", so the singular is part of what is checked.
  const std::string one_warning = "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n";
  // Follows the quoted line and holds for text that belongs to help text 1 and has white space in
  // front of the dot. It stops before the line end since a row adds "; Hilfstext N beginnt hier
  // nicht" for numbers from 1 to 256, and nothing for 0 or 257.
  const std::string look_alike =
      " sieht aus wie eine Markierungszeile (Leerraum vor dem Punkt), ist "
      "aber Text von Hilfstext 1";
  // Ends the finding with a line feed, so the next position can follow directly. The UTF-16 rows
  // use it too, as the conversion command is the same for both encodings.
  const std::string utf8_command = "umwandeln: korvan-lint --convert x.txt\n";
  // A line of U+2013 for each of `count` places: the UTF-8 warning and the
  // character's finding count them all, the notes list the places kept.
  // The euro signs at columns 3 on of a UTF-16 line, 8 of them, then from
  // column 33 on, up to `count` in all.
  const auto euros = [&](std::size_t count, std::size_t first_run) {
    // Starts in the middle of a finding: the row puts the UTF-16 warning and the unseen help text
    // in front. There is one distinct character however many places it has, hence the fixed "1
    // Zeichen". Its first place is column 3 because the sources begin with "; ".
    std::string out = "1 Zeichen ohne Byte in Codepage 437 (an " +
                      std::to_string(count) + " Stellen, sie folgen)" +
                      kLacking + utf8_command + "x.txt:1:3: " + kNoByte +
                      "U+20AC" + replaced("EUR") + std::to_string(count) +
                      " Stellen, diese die erste, die weiteren als Hinweis\n";
    // The first place is the warning itself, so the notes start at i = 1 and there are `count` - 1
    // of them.
    for (std::size_t i = 1; i < count; ++i) {
      // Maps the number of a euro sign to its column. For euros(16, 8) the signs 1 to 7 are at
      // columns 4 to 10; then 22 letters fill columns 11 to 32, and sign 8 gives 33 + 8 - 8 = 33,
      // sign 15 gives 40. With `first_run` equal to `count` the second branch is not reached. The
      // 33 depends on the 2 + 8 + 22 characters in the rows' sources.
      const std::size_t column = i < first_run ? 3 + i : 33 + i - first_run;
      out += "x.txt:1:" + std::to_string(column) +
             ": Hinweis: Zeichen U+20AC auch hier\n";
    }
    // Two warnings whatever the count: the one for the encoding, whose beginning the row supplies,
    // and the one for the euro sign.
    return out + "x.txt: 0 Fehler, 2 Warnungen, " + std::to_string(count - 1) +
           " Hinweise\n";
  };
  const auto dashes = [](std::size_t count) {
    return ".1\n" + repeated("\xE2\x80\x93\n", count);
  };
  // Builds the expected output for `dashes(count)` on both sides of the bound of 256 places. The
  // total stays exact beyond the bound; what changes is the wording around it and the number of
  // notes.
  const auto dash_findings = [&](std::size_t count) {
    // For 257 places 256 are kept: the text says "an 257 Stellen, 256 davon folgen", then the
    // character's own line announces "255 weitere" as notes, because that line is itself the first
    // of the 256.
    const std::size_t kept = count < 256 ? count : 256;
    // Selects between two wordings. When nothing is left out, the text names no second number
    // ("sie folgen", "die weiteren"); once places are left out, both sentences carry the number
    // that is listed.
    const bool all = kept == count;
    std::string out = "x.txt:2:1: " + std::string(kUtf8Warning) +
                      "1 Zeichen ohne Byte in Codepage 437 (an " +
                      std::to_string(count) + " Stellen, " +
                      (all ? std::string("sie folgen")
                           : std::to_string(kept) + " davon folgen") +
                      ")" + kLacking + utf8_command + "x.txt:2:1: " + kNoByte +
                      "U+2013" + replaced("-") + std::to_string(count) +
                      " Stellen, diese die erste, " +
                      (all ? std::string("die weiteren")
                           : std::to_string(kept - 1) + " weitere") +
                      " als Hinweis\n";
    for (std::size_t line = 3; line <= kept + 1; ++line) {
      out += "x.txt:" + std::to_string(line) +
             ":1: Hinweis: Zeichen U+2013 auch hier\n";
    }
    // One warning for UTF-8 and one for the single character U+2013. Places beyond the bound
    // appear in the totals of the text but not among the counted notes.
    return out + "x.txt: 0 Fehler, 2 Warnungen, " + std::to_string(kept - 1) +
           " Hinweise\n";
  };
  // 255 places of U+2013, then two of the euro sign: the places kept run
  // out behind the euro sign's first, which is its only one listed.
  const auto kept_once = [&]() {
    std::string out =
        "x.txt:2:1: " + std::string(kUtf8Warning) +
        "2 Zeichen ohne Byte in Codepage 437 (an 257 Stellen, 256 davon "
        "folgen)" +
        kLacking + utf8_command + "x.txt:2:1: " + kNoByte + "U+2013" +
        replaced("-") +
        "255 Stellen, diese die erste, die weiteren als Hinweis\n";
    for (std::size_t line = 3; line <= 256; ++line) {
      out += "x.txt:" + std::to_string(line) +
             ":1: Hinweis: Zeichen U+2013 auch hier\n";
    }
    return out + "x.txt:257:1: " + kNoByte + "U+20AC" + replaced("EUR") +
           "2 Stellen, diese die erste\n"
           "x.txt: 0 Fehler, 3 Warnungen, 254 Hinweise\n";
  };
  // A line for each of `count` characters from U+0100 on, none of which
  // code page 437 has: each named once, as far as they are told apart.
  const auto letters = [](std::size_t count) {
    // One character on each line, so that the line number alone tells which character a finding is
    // about: character i, counted from 0, is on line i + 2.
    std::string out = ".1\n";
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t code = 0x100 + i;
      // Two-byte UTF-8 by hand: the lead byte takes the bits above the lowest six, the second byte
      // those six. 0x100 gives C4 80 and 0x140, the 65th character, gives C5 80. The shift binds
      // tighter than the |, so no brackets are needed. The form holds for code points up to 0x7FF,
      // far above what the rows ask for.
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
      out += '\n';
    }
    return out;
  };
  const auto letter_findings = [&](std::size_t count) {
    // Here the bound is on distinct characters, not on places. With 65 characters the text reads
    // "mindestens 64 Zeichen" but still "an 65 Stellen": a character that is not told apart any
    // more still adds to the number of places.
    const std::size_t named = count < 64 ? count : 64;
    // At 64 the number of characters is exact and stands alone; at 65 "mindestens" goes in front
    // of it and the bracket says how many places follow.
    const bool all = named == count;
    std::string out = "x.txt:2:1: " + std::string(kUtf8Warning) +
                      (all ? "" : "mindestens ") + std::to_string(named) +
                      " Zeichen ohne Byte in Codepage 437 (an " +
                      std::to_string(count) + " Stellen, " +
                      (all ? std::string("sie folgen")
                           : std::to_string(named) + " davon folgen") +
                      ")" + kLacking + utf8_command;
    static const char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < named; ++i) {
      const std::size_t code = 0x100 + i;
      // "U+01" is fixed and two hex digits follow, which is right for code points from 0x100 to
      // 0x1FF. For i = 63 the code is 0x13F, so the line reads "x.txt:65:1:" and "U+013F". The
      // shift binds tighter than the &, so `code >> 4 & 15` is the middle digit. Each character
      // occurs once, hence "nur hier" and no notes.
      out += "x.txt:" + std::to_string(i + 2) + ":1: " + kNoByte + "U+01" +
             kHex[code >> 4 & 15] + kHex[code & 15] + replaced("?") +
             "nur hier\n";
    }
    // One warning for each named character and one for UTF-8: 65 in both rows, since the 65th
    // character gets no line of its own.
    return out + "x.txt: 0 Fehler, " + std::to_string(named + 1) +
           " Warnungen, 0 Hinweise\n";
  };
  // `name` serves the trace of a failing row alone. `out` is the complete output including the
  // count line, or empty where the program is to stay silent.
  struct Row {
    const char* name;
    std::string source;
    std::string out;  // what korvan-lint x.txt prints
    int status;
  };
  // Sources that hold a NUL go through `bytes` or `utf16`, because a std::string made from a plain
  // literal ends at the first NUL. Some literals are split in front of a letter, as in "\xDF" "e":
  // a hex escape takes in every hex digit behind it, and without the split the e would become part
  // of the number. Keep both in mind when adding a row.
  const std::vector<Row> rows = {
      {"clean source in LF and CR LF, code page 437 umlauts",
       bytes(".1 Titel\r\nText\r\n\r\n;Kommentar\n.2\n  .eingerueckt\nG\x81"
             "\x84"
             "e\n;a\0b\n"),
       "", 0},
      {"every bad number, quoted, with korvan's count where it differs",
       ".\n.0 null\n" + repeat('x', 300) + "\n.257\n.-3\n.\tT \"A\"\\\n",
       "x.txt:1:1: Fehler: fehlerhafte Hilfstextnummer in \".\": keine "
       "Ziffern, erlaubt sind 1 bis 256\n"
       "x.txt:2:1: Fehler: fehlerhafte Hilfstextnummer in \".0 null\": Null, "
       "erlaubt sind 1 bis 256\n"
       "x.txt:3:256: " +
           std::string(kCut) +
           "der Rest wird eine eigene Textzeile\n"
           "x.txt:4:1: Fehler: fehlerhafte Hilfstextnummer in \".257\": "
           "groesser als 256, erlaubt sind 1 bis 256 (korvan meldet Zeile 5)\n"
           "x.txt:5:1: Fehler: fehlerhafte Hilfstextnummer in \".-3\": "
           "negativ, erlaubt sind 1 bis 256 (korvan meldet Zeile 6)\n"
           "x.txt:6:1: Fehler: fehlerhafte Hilfstextnummer in "
           "\".\\x09T \\\"A\\\"\\\\\": keine Ziffern, erlaubt sind 1 bis 256 "
           "(korvan meldet Zeile 7)\n"
           "x.txt: 5 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"a long marker line is quoted up to 60 bytes",
       "." + repeat('T', 70) + "\n",
       "x.txt:1:1: Fehler: fehlerhafte Hilfstextnummer in \"." +
           repeat('T', 59) +
           "...\": keine Ziffern, erlaubt sind 1 bis 256\n"
           "x.txt: 1 Fehler, 0 Warnungen, 0 Hinweise\n",
       1},
      {"a number used again names the earlier marker's line",
       ".5\nA\n.6\n.5 neu\nB\n",
       "x.txt:4:1: Warnung: Hilfstextnummer 5 schon in Zeile 1 vergeben; der "
       "Text ab dort geht fuer Nummer 5 verloren\n"
       "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"text before the first marker, once; empty lines are no text",
       "\n\nVorwort\nnoch mehr\n.1\nA\n",
       "x.txt:3:1: Warnung: Text vor der ersten Markierungszeile gehoert zu "
       "keinem Hilfstext\n"
       "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"a byte-order mark turns the first marker into text",
       "\xEF\xBB\xBF.1\r\nText\r\n",
       "x.txt:1:1: Warnung: Byte-Order-Mark (EF BB BF) am Dateianfang; die "
       "erste Zeile ist damit eine Textzeile\n"
       "x.txt:1:1: Warnung: Text vor der ersten Markierungszeile gehoert zu "
       "keinem Hilfstext\n"
       "x.txt:1:1: " +
           std::string(kUtf8Warning) +
           "umwandeln: korvan-lint --convert x.txt\n"
           "x.txt: 0 Fehler, 3 Warnungen, 0 Hinweise\n",
       1},
      {"cut lines, by what their rest begins with",
       ".1\n" + repeat('a', 255) + ";Rest\n" + repeat('b', 255) + ".7 Titel\n" +
           repeat('c', 255) + ".0\n" + repeat('d', 255) + "Rest\n",
       "x.txt:2:256: " + std::string(kCut) +
           "der Rest beginnt mit ';' und wird als Kommentar verworfen\n"
           "x.txt:3:256: " +
           kCut +
           "der Rest beginnt mit '.' und wird als Markierungszeile gelesen\n"
           "x.txt:4:256: " +
           kCut +
           "der Rest beginnt mit '.' und wird als Markierungszeile gelesen\n"
           "x.txt:4:256: Fehler: fehlerhafte Hilfstextnummer in \".0\": Null, "
           "erlaubt sind 1 bis 256 (korvan meldet Zeile 7)\n"
           "x.txt:5:256: " +
           kCut +
           "der Rest wird eine eigene Textzeile\n"
           "x.txt: 1 Fehler, 4 Warnungen, 0 Hinweise\n",
       1},
      {"lines of exactly 255 bytes, and a second cut with nothing behind it",
       ".1\n" + repeat('e', 255) + "\r\n;" + repeat('k', 254) + "\n" +
           repeat('f', 510) + "\n" + repeat('g', 254) + "\n",
       "x.txt:2:256: Warnung: Zeile ist genau 255 Bytes lang; korvan liest "
       "danach eine leere Textzeile\n"
       "x.txt:3:256: Warnung: Zeile ist genau 255 Bytes lang; korvan liest "
       "danach eine leere Textzeile\n"
       "x.txt:4:256: " +
           std::string(kCut) +
           "der Rest wird eine eigene Textzeile\n"
           "x.txt:4:511: " +
           kCut +
           "danach folgt eine leere Textzeile\n"
           "x.txt: 0 Fehler, 4 Warnungen, 0 Hinweise\n",
       1},
      {"0x1A at the end, or padded with more of it, hides nothing",
       ".1\nA\n\x1A\x1A\x1A", "", 0},
      {"nor does the line end an editor adds behind the 0x1A",
       ".1\r\nA\r\n\x1A\r\n\x1A\n", "", 0},
      {"0x1A with lines behind it", ".1\nA\n\x1A.2\r\nB\r\nC",
       "x.txt:3:1: Warnung: 0x1A beendet hier die Eingabe; 3 Zeilen (8 Bytes) "
       "dahinter liest korvan nicht, darunter Hilfstext 2\n"
       "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"0x1A inside a line, only its line feed behind it", ".1\nAB\r\x1A\n",
       "x.txt:2:3: " + std::string(kStrayCr) +
           "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"a marker of minus zero is zero", ".-0\n",
       "x.txt:1:1: Fehler: fehlerhafte Hilfstextnummer in \".-0\": Null, "
       "erlaubt sind 1 bis 256\n"
       "x.txt: 1 Fehler, 0 Warnungen, 0 Hinweise\n",
       1},
      {"a NUL drops the rest of a text line; at its end it drops nothing",
       bytes(".1\nA\0BC\nD\0\n\0\nE\0F\n;a\0b\n"),
       "x.txt:2:2: Warnung: NUL in einer Textzeile; korvan verwirft die 2 "
       "Bytes dahinter\n"
       "x.txt:5:2: Warnung: NUL in einer Textzeile; korvan verwirft das 1 "
       "Byte dahinter\n"
       "x.txt: 0 Fehler, 2 Warnungen, 0 Hinweise\n",
       1},
      {"a NUL behind dropped CRs is placed by the bytes in the file",
       bytes(".1\na\r\rb\0cd\nx\ry\0z\r\n"),
       "x.txt:2:5: Warnung: NUL in einer Textzeile; korvan verwirft die 2 "
       "Bytes dahinter\n"
       "x.txt:2:2: " +
           std::string(kStrayCr) +
           "x.txt:3:4: Warnung: NUL in einer Textzeile; korvan verwirft das 1 "
           "Byte dahinter\n"
           "x.txt:3:2: " +
           kStrayCr + "x.txt: 0 Fehler, 4 Warnungen, 0 Hinweise\n",
       1},
      {"CR alone as line end: the file is one line for korvan",
       ".1\rText\rmehr\r",
       "x.txt:1:4: Warnung: in \".1Textmehr\" folgt auf die Ziffern direkt ein "
       "Buchstabe; korvan liest Hilfstextnummer 1\n"
       "x.txt:1:3: " +
           std::string(kStrayCr) + "x.txt:1:3: " + kCrOnly +
           "; umwandeln: korvan-lint --convert x.txt\n"
           "x.txt: 0 Fehler, 3 Warnungen, 0 Hinweise\n",
       1},
      {"CR alone: the help texts korvan does not see are named",
       ".1 Eins\rA\r.2 Zwei\rB\r.3\rC\r",
       "x.txt:1:8: " + std::string(kStrayCr) + "x.txt:1:8: " + kCrOnly +
           "; korvan sieht die Hilfstexte 2, 3 nicht; umwandeln: korvan-lint "
           "--convert x.txt\n"
           "x.txt: 0 Fehler, 2 Warnungen, 0 Hinweise\n",
       1},
      {"CR alone: a marker that a cut makes korvan read is not lost",
       ".1\r" + repeat('a', 253) + "\r.2\rB\r.3\rC\r",
       "x.txt:1:4: Warnung: in \".1" + repeat('a', 58) +
           "...\" folgt auf die Ziffern direkt ein Buchstabe; korvan liest "
           "Hilfstextnummer 1\n"
           "x.txt:1:3: " +
           kStrayCr + "x.txt:1:257: " + kCut +
           "der Rest beginnt mit '.' und wird als Markierungszeile gelesen\n"
           "x.txt:1:261: Warnung: in \".2B.3C\" folgt auf die Ziffern direkt "
           "ein Buchstabe; korvan liest Hilfstextnummer 2\n"
           "x.txt:1:3: " +
           kCrOnly +
           "; korvan sieht Hilfstext 3 nicht; umwandeln: korvan-lint --convert "
           "x.txt\n"
           "x.txt: 0 Fehler, 5 Warnungen, 0 Hinweise\n",
       1},
      {"CR alone in UTF-8 behind a mark: one command for both, in both",
       "\xEF\xBB\xBF.1\rGr\xC3\xBC\xC3\x9F"
       "e\r.2\rx\r",
       "x.txt:1:1: Warnung: Byte-Order-Mark (EF BB BF) am Dateianfang; die "
       "erste Zeile ist damit eine Textzeile\n"
       "x.txt:1:1: Warnung: Text vor der ersten Markierungszeile gehoert zu "
       "keinem Hilfstext\n"
       "x.txt:1:3: " +
           std::string(kStrayCr) + "x.txt:1:3: " + kCrOnly +
           "; korvan sieht die Hilfstexte 1, 2 nicht; umwandeln: korvan-lint "
           "--convert x.txt\n"
           "x.txt:1:1: " +
           kUtf8Warning +
           "umwandeln: korvan-lint --convert x.txt\n"
           "x.txt: 0 Fehler, 5 Warnungen, 0 Hinweise\n",
       1},
      {"one line feed anywhere: the CRs are stray ones, not line ends",
       ".1\rA\r.2\nB\r",
       "x.txt:1:4: Warnung: in \".1A.2\" folgt auf die Ziffern direkt ein "
       "Buchstabe; korvan liest Hilfstextnummer 1\n"
       "x.txt:1:3: " +
           std::string(kStrayCr) + "x.txt:2:2: " + kStrayCr +
           "x.txt: 0 Fehler, 3 Warnungen, 0 Hinweise\n",
       1},
      {"CR alone: one between two lines is enough", ".1 Titel\rText\r",
       "x.txt:1:9: " + std::string(kStrayCr) + "x.txt:1:9: " + kCrOnly +
           "; umwandeln: korvan-lint --convert x.txt\n"
           "x.txt: 0 Fehler, 2 Warnungen, 0 Hinweise\n",
       1},
      {"a CR alone at the input's end ends no line before another", ".1\r",
       "x.txt:1:3: " + std::string(kStrayCr) + one_warning, 1},
      {"stray CRs once per line, also a cut one, and one left at the end",
       ".1\na\rb\rc\nd\np\r" + repeat('x', 300) + "\rq\n\r",
       "x.txt:2:2: " + std::string(kStrayCr) + "x.txt:4:2: " + kStrayCr +
           "x.txt:4:257: " + kCut +
           "der Rest wird eine eigene Textzeile\n"
           "x.txt:5:1: " +
           kStrayCr + "x.txt: 0 Fehler, 4 Warnungen, 0 Hinweise\n",
       1},
      {"a marker behind CRs at the start of its line", ".1\n\r\r.0\n",
       "x.txt:2:3: Fehler: fehlerhafte Hilfstextnummer in \".0\": Null, "
       "erlaubt sind 1 bis 256\n"
       "x.txt:2:1: " +
           std::string(kStrayCr) + "x.txt: 1 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"0xFF at the start of a text line, not inside it",
       ".1\n\xFFText\nA\xFF\n",
       "x.txt:2:1: Warnung: Textzeile beginnt mit 0xFF; Leser halten das fuer "
       "das Ende des Hilfstexts\n"
       "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"digits that run straight into a letter",
       ".1O\n.12a Titel\n.3 Titel\n.4-\n",
       "x.txt:1:3: Warnung: in \".1O\" folgt auf die Ziffern direkt ein "
       "Buchstabe; korvan liest Hilfstextnummer 1\n"
       "x.txt:2:4: Warnung: in \".12a Titel\" folgt auf die Ziffern direkt "
       "ein Buchstabe; korvan liest Hilfstextnummer 12\n"
       "x.txt: 0 Fehler, 2 Warnungen, 0 Hinweise\n",
       1},
      {"text lines an author meant as markers; decimals and dots stay text",
       " .2 vorab\n.11 Titel\nText\n .13 Etiketten\n,12 Seitenansicht\n"
       ":7\n\t.300\n12,5 %\n  ... 3 Liter\n .x\nA,1\n.4\n  .5e\n",
       "x.txt:1:1: Warnung: Text vor der ersten Markierungszeile gehoert zu "
       "keinem Hilfstext\n"
       "x.txt:1:2: Warnung: Textzeile \" .2 vorab\" sieht aus wie eine "
       "Markierungszeile (Leerraum vor dem Punkt), ist aber Text vor der "
       "ersten Markierungszeile; Hilfstext 2 beginnt hier nicht\n"
       "x.txt:4:2: Warnung: Textzeile \" .13 Etiketten\" sieht aus wie eine "
       "Markierungszeile (Leerraum vor dem Punkt), ist aber Text von "
       "Hilfstext 11; Hilfstext 13 beginnt hier nicht\n"
       "x.txt:5:1: Warnung: Textzeile \",12 Seitenansicht\" sieht aus wie "
       "eine Markierungszeile (Komma statt Punkt), ist aber Text von "
       "Hilfstext 11; Hilfstext 12 beginnt hier nicht\n"
       "x.txt:6:1: Warnung: Textzeile \":7\" sieht aus wie eine "
       "Markierungszeile (Doppelpunkt statt Punkt), ist aber Text von "
       "Hilfstext 11; Hilfstext 7 beginnt hier nicht\n"
       "x.txt:7:2: Warnung: Textzeile \"\\x09.300\" sieht aus wie eine "
       "Markierungszeile (Leerraum vor dem Punkt), ist aber Text von "
       "Hilfstext 11\n"
       "x.txt:13:3: Warnung: Textzeile \"  .5e\" sieht aus wie eine "
       "Markierungszeile (Leerraum vor dem Punkt), ist aber Text von "
       "Hilfstext 4; Hilfstext 5 beginnt hier nicht\n"
       "x.txt: 0 Fehler, 7 Warnungen, 0 Hinweise\n",
       1},
      {"a cut rest that looks like a marker is reported as a cut only",
       ".1\n" + repeat('a', 255) + " .2\n",
       "x.txt:2:256: " + std::string(kCut) +
           "der Rest wird eine eigene Textzeile\n"
           "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"0x1A hiding markers: which help texts are among the lines",
       ".1\nA\n\x1A.2\r\n.3\n.4 x\nB\n.9\n.11\n.12\n;.5\n .6\n.0\n.x\n"
       ".13\n.14\n\x1A\n",
       "x.txt:3:1: Warnung: 0x1A beendet hier die Eingabe; 14 Zeilen (49 "
       "Bytes) dahinter liest korvan nicht, darunter die Hilfstexte 2-4, 9, "
       "11-14\n"
       "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"one hidden help text; a marker behind a 0x1A inside a line is none",
       ".1\nA\x1A.2\n.3 x\n",
       "x.txt:2:2: Warnung: 0x1A beendet hier die Eingabe; 2 Zeilen (8 "
       "Bytes) dahinter liest korvan nicht, darunter Hilfstext 3\n"
       "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"UTF-8 is a warning once per file, at the end, pointing at its start",
       ".1\nGr\xC3\xBC\xC3\x9F"
       "e\n\xC3\xA4\n",
       "x.txt:2:3: " + std::string(kUtf8Warning) +
           "umwandeln: korvan-lint --convert x.txt\n"
           "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"UTF-8: each character without a code page 437 byte once with its "
       "count, its further places as notes, columns in characters",
       bytes(".1 \xC3\x9C"
             "BERSICHT \xE2\x80\x93 Kunden\nGr\xC3\xBC\xC3\x9F"
             "e \xE2\x80\xA2 x \xC3\x97 y \xC2\xA9\xE2\x80\x93\n"
             "\xE2\x80\x93\xE2\x80\x93 "
             "a\0b\n\xC3\xA4\xC3\xB6\r.2\n\xF0\x9F\x98\x80\n"),
       "x.txt:3:5: Warnung: NUL in einer Textzeile; korvan verwirft das 1 "
       "Byte dahinter\n"
       "x.txt:4:3: " +
           std::string(kStrayCr) + "x.txt:1:4: " + kUtf8Warning +
           "5 Zeichen ohne Byte in Codepage 437 (an 8 Stellen, sie folgen)" +
           kLacking +
           "umwandeln: korvan-lint --convert x.txt\n"
           "x.txt:1:14: " +
           kNoByte + "U+2013" + replaced("-") +
           "4 Stellen, diese die erste, die weiteren als Hinweis\n"
           "x.txt:2:16: Hinweis: Zeichen U+2013 auch hier\n"
           "x.txt:3:1: Hinweis: Zeichen U+2013 auch hier\n"
           "x.txt:3:2: Hinweis: Zeichen U+2013 auch hier\n"
           "x.txt:2:7: " +
           kNoByte + "U+2022" + replaced("\\xF9") +
           "nur hier\nx.txt:2:11: " + kNoByte + "U+00D7" + replaced("x") +
           "nur hier\nx.txt:2:15: " + kNoByte + "U+00A9" + replaced("(C)") +
           "nur hier\nx.txt:5:1: " + kNoByte + "U+1F600" + replaced("?") +
           "nur hier\n"
           "x.txt: 0 Fehler, 8 Warnungen, 3 Hinweise\n",
       1},
      {"the byte-order mark takes no column",
       bytes("\xEF\xBB\xBF.1 \xC3\xA4\0x\n\xE2\x80\x93\n"),
       "x.txt:1:1: Warnung: Byte-Order-Mark (EF BB BF) am Dateianfang; die "
       "erste Zeile ist damit eine Textzeile\n"
       "x.txt:1:1: Warnung: Text vor der ersten Markierungszeile gehoert zu "
       "keinem Hilfstext\n"
       "x.txt:1:5: Warnung: NUL in einer Textzeile; korvan verwirft das 1 "
       "Byte dahinter\n"
       "x.txt:1:1: " +
           std::string(kUtf8Warning) +
           "1 Zeichen ohne Byte in Codepage 437 (an 1 Stelle, sie folgen)" +
           kLacking +
           "umwandeln: korvan-lint --convert x.txt\n"
           "x.txt:2:1: " +
           kNoByte + "U+2013" + replaced("-") +
           "nur hier\n"
           "x.txt: 0 Fehler, 5 Warnungen, 0 Hinweise\n",
       1},
      {"a cut that splits a UTF-8 sequence, in the character it splits",
       ".1\n" + repeat('g', 254) + "\xC3\xA4\n" + repeat('h', 253) +
           "\xE2\x82\xAC\n",
       "x.txt:2:255: " + std::string(kCut) +
           "der Rest wird eine eigene Textzeile\n"
           "x.txt:2:255: Hinweis: der Schnitt nach 255 Bytes teilt eine "
           "UTF-8-Folge\n"
           "x.txt:3:254: " +
           kCut +
           "der Rest wird eine eigene Textzeile\n"
           "x.txt:3:254: Hinweis: der Schnitt nach 255 Bytes teilt eine "
           "UTF-8-Folge\n"
           "x.txt:2:255: " +
           kUtf8Warning +
           "1 Zeichen ohne Byte in Codepage 437 (an 1 Stelle, sie folgen)" +
           kLacking +
           "umwandeln: korvan-lint --convert x.txt\n"
           "x.txt:3:254: " +
           kNoByte + "U+20AC" + replaced("EUR") +
           "nur hier\n"
           "x.txt: 0 Fehler, 4 Warnungen, 2 Hinweise\n",
       1},
      {"a character without a byte on both sides of a cut",
       ".1\n\xE2\x80\x93" + repeat('a', 300) + "\xE2\x80\x93\n",
       "x.txt:2:254: " + std::string(kCut) +
           "der Rest wird eine eigene Textzeile\n"
           "x.txt:2:1: " +
           kUtf8Warning +
           "1 Zeichen ohne Byte in Codepage 437 (an 2 Stellen, sie folgen)" +
           kLacking +
           "umwandeln: korvan-lint --convert x.txt\n"
           "x.txt:2:1: " +
           kNoByte + "U+2013" + replaced("-") +
           "2 Stellen, diese die erste, die weiteren als Hinweis\n"
           "x.txt:2:302: Hinweis: Zeichen U+2013 auch hier\n"
           "x.txt: 0 Fehler, 3 Warnungen, 1 Hinweis\n",
       1},
      {"a CR inside a sequence: no UTF-8, at a cut or not",
       ".1\n" + repeat('a', 254) + "\xC3\r\xA4\n\xC3\r\xA4\n",
       "x.txt:2:256: " + std::string(kCut) +
           "der Rest wird eine eigene Textzeile\n"
           "x.txt:2:256: " +
           kStrayCr + "x.txt:3:2: " + kStrayCr +
           "x.txt: 0 Fehler, 3 Warnungen, 0 Hinweise\n",
       1},
      // A sequence still open where the input or its line ends is no UTF-8:
      // the findings behind it, and in front of it in its line, count bytes.
      {"a sequence open at the input's end, before a last CR",
       ".1\nab\xE2\x82\r",
       "x.txt:2:5: " + std::string(kStrayCr) +
           "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"a sequence of four open at the input's end, before a last CR",
       ".1\n\xF0\x9F\x98\r",
       "x.txt:2:4: " + std::string(kStrayCr) +
           "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"a sequence open at the input's end, before a 0x1A",
       ".1\nab\xE2\x82\x1Ax\n",
       "x.txt:2:5: Warnung: 0x1A beendet hier die Eingabe; 1 Zeile (2 Bytes) "
       "dahinter liest korvan nicht\n"
       "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"a sequence open at the end of a piece of 255 bytes, before a 0x1A",
       ".1\n" + repeat('a', 253) + "\xE2\x82\x1Ax\n",
       "x.txt:2:256: Warnung: 0x1A beendet hier die Eingabe; 1 Zeile (2 "
       "Bytes) dahinter liest korvan nicht\n"
       "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"a byte-order mark cut by a 0x1A is two bytes", "\xEF\xBB\x1Ax\n",
       "x.txt:1:1: Warnung: Text vor der ersten Markierungszeile gehoert zu "
       "keinem Hilfstext\n"
       "x.txt:1:3: Warnung: 0x1A beendet hier die Eingabe; 1 Zeile (2 Bytes) "
       "dahinter liest korvan nicht\n"
       "x.txt: 0 Fehler, 2 Warnungen, 0 Hinweise\n",
       1},
      {"a sequence open at the end of a line of 254 bytes, behind a NUL",
       bytes(".1\n\xC3\xA4\0") + repeat('x', 249) + "\xE2\x82\n",
       "x.txt:2:3: Warnung: NUL in einer Textzeile; korvan verwirft die 251 "
       "Bytes dahinter\n"
       "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"code page 437 with frames and umlauts stays quiet, columns in bytes",
       bytes(".1\n  \xCD\xBB\nMen\x81\n\xDC\xDC\xDC\xDF\xDF\xDF\xC4\xC4\xC4\n"
             "\xC9\xCD\xCD\xBB\n\xBA Gr\x94\xE1"
             "e \xBA\n\xBA a\0b\n\xC8\xCD\xCD\xBC\n  \xCD\xBB\nM\x81ller, "
             "K\x84se, x\xC4y\n"),
       "x.txt:7:4: Warnung: NUL in einer Textzeile; korvan verwirft das 1 "
       "Byte dahinter\n"
       "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"Windows-1252 German, by its umlauts between letters",
       bytes(".1 Buchungss\xE4tze\nBetr\xE4ge in \x80, Stra\xDF"
             "e\0x\n"),
       "x.txt:2:21: Warnung: NUL in einer Textzeile; korvan verwirft das 1 "
       "Byte dahinter\n"
       "x.txt:1:13: Warnung: Datei sieht nach Windows-1252 (Latin-1) aus: "
       "0xE4 zwischen Buchstaben ist dort ae, in Codepage 437 ein Rahmen-, "
       "griechisches oder mathematisches Zeichen; 1 Zeichen ohne Byte in "
       "Codepage 437 (an 1 Stelle, sie folgen)" +
           std::string(kLacking) + utf8_command + "x.txt:2:12: " + kNoByte +
           "U+20AC" + replaced("EUR") +
           "nur hier\n"
           "x.txt: 0 Fehler, 3 Warnungen, 0 Hinweise\n",
       1},
      {"Windows-1252 behind a byte-order mark: the mark takes no column",
       "\xEF\xBB\xBF.1 Stra\xDF"
       "e\n",
       "x.txt:1:1: Warnung: Byte-Order-Mark (EF BB BF) am Dateianfang; die "
       "erste Zeile ist damit eine Textzeile\n"
       "x.txt:1:1: Warnung: Text vor der ersten Markierungszeile gehoert zu "
       "keinem Hilfstext\n"
       "x.txt:1:8: Warnung: Datei sieht nach Windows-1252 (Latin-1) aus: "
       "0xDF zwischen Buchstaben ist dort ss, in Codepage 437 ein Rahmen-, "
       "griechisches oder mathematisches Zeichen; umwandeln: korvan-lint "
       "--convert x.txt\n"
       "x.txt: 0 Fehler, 3 Warnungen, 0 Hinweise\n",
       1},
      {"a Windows-1252 sign across a cut; the first sign is named",
       ".1\n" + repeat('a', 255) + "\xDF" + "e\nGr\xF6\xDF" + "e\n",
       "x.txt:2:256: " + std::string(kCut) +
           "der Rest wird eine eigene Textzeile\n"
           "x.txt:2:256: Warnung: Datei sieht nach Windows-1252 (Latin-1) "
           "aus: 0xDF zwischen Buchstaben ist dort ss, in Codepage 437 ein "
           "Rahmen-, griechisches oder mathematisches Zeichen; umwandeln: "
           "korvan-lint --convert x.txt\n"
           "x.txt: 0 Fehler, 2 Warnungen, 0 Hinweise\n",
       1},
      // UTF-16: one warning that names it, the help texts korvan does not
      // see and the conversion; nothing that follows from the encoding
      // alone; columns in the characters the editor shows.
      {"UTF-16 LE with its mark", utf16(texts, false, true),
       utf16_lead + "LE mit Byte-Order-Mark (FF FE)" + utf16_said +
           "; korvan sieht die Hilfstexte 1-3 nicht; " + utf16_command +
           one_warning,
       1},
      {"UTF-16 BE with its mark", utf16(texts, true, true),
       utf16_lead + "BE mit Byte-Order-Mark (FE FF)" + utf16_said +
           "; korvan sieht die Hilfstexte 1-3 nicht; " + utf16_command +
           one_warning,
       1},
      {"UTF-16 LE with its mark and CR alone: one command for both",
       utf16(u".1 Gr\u00FC\u00DFe\rMen\u00FC\r.2\rText\r.3\rEnde\r", false,
             true),
       utf16_lead + "LE mit Byte-Order-Mark (FF FE)" + utf16_said +
           "; korvan sieht die Hilfstexte 1-3 nicht; umwandeln: korvan-lint "
           "--convert x.txt\n" +
           one_warning,
       1},
      // Lines end by their units: a character with the byte 0A in it
      // (U+010A, U+0A0D in BE) is no line feed, nor the byte 0D a CR.
      {"UTF-16 LE with CR alone, a character holding the byte of a line feed",
       utf16(u".1 Titel\rText \u010A\r.2\rEnde\r", false, true),
       utf16_lead + "LE mit Byte-Order-Mark (FF FE)" + utf16_said +
           "; korvan sieht die Hilfstexte 1, 2 nicht; " +
           "1 Zeichen ohne Byte in Codepage 437 (an 1 Stelle, sie folgen)" +
           kLacking + utf8_command + "x.txt:2:6: " + kNoByte + "U+010A" +
           replaced("?") +
           "nur hier\nx.txt: 0 Fehler, 2 Warnungen, 0 Hinweise\n",
       1},
      {"UTF-16 BE with CR LF, a character holding the byte of a CR",
       utf16(u".1 Titel\r\nText \u0D0A\r\n.2\r\nEnde\r\n", true, true),
       utf16_lead + "BE mit Byte-Order-Mark (FE FF)" + utf16_said +
           "; korvan sieht die Hilfstexte 1, 2 nicht; " +
           "1 Zeichen ohne Byte in Codepage 437 (an 1 Stelle, sie folgen)" +
           kLacking + utf8_command + "x.txt:2:6: " + kNoByte + "U+0D0A" +
           replaced("?") +
           "nur hier\nx.txt: 0 Fehler, 2 Warnungen, 0 Hinweise\n",
       1},
      {"UTF-16 LE without a mark: korvan's error stays",
       utf16(texts, false, false),
       "x.txt:1:1: Fehler: fehlerhafte Hilfstextnummer in "
       "\".\\x001\\x00 \\x00G\\x00r\\x00\\xFC\\x00\\xDF\\x00e\\x00\\x00\": "
       "keine "
       "Ziffern, erlaubt sind 1 bis 256\n" +
           utf16_lead + "LE ohne Byte-Order-Mark" + utf16_said +
           "; korvan sieht die Hilfstexte 1-3 nicht; umwandeln: korvan-lint "
           "--convert x.txt\n"
           "x.txt: 1 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"UTF-16 BE without a mark", utf16(texts, true, false),
       utf16_lead + "BE ohne Byte-Order-Mark" + utf16_said +
           "; korvan sieht die Hilfstexte 1-3 nicht; umwandeln: korvan-lint "
           "--convert x.txt\n" +
           one_warning,
       1},
      {"UTF-16 LE: a 0x1A in a character, at the editor's column",
       utf16(end_byte, false, true),
       "x.txt:2:4: Warnung: 0x1A beendet hier die Eingabe; 2 Zeilen (15 "
       "Bytes) dahinter liest korvan nicht, darunter Hilfstext 2\n" +
           utf16_lead + "LE mit Byte-Order-Mark (FF FE)" + utf16_said +
           "; korvan sieht die Hilfstexte 1, 2 nicht; " +
           "1 Zeichen ohne Byte in Codepage 437 (an 1 Stelle, sie folgen)" +
           kLacking + utf8_command + "x.txt:2:4: " + kNoByte + "U+011A" +
           replaced("?") +
           "nur hier\nx.txt: 0 Fehler, 3 Warnungen, 0 Hinweise\n",
       1},
      {"UTF-16 LE: a character beyond U+FFFF is one column, in its own line",
       utf16(u".1 \U0001F600\r\n\U0001F600x\u011Ax\r\n.2\r\n", false, true),
       "x.txt:2:3: Warnung: 0x1A beendet hier die Eingabe; 2 Zeilen (15 "
       "Bytes) dahinter liest korvan nicht, darunter Hilfstext 2\n" +
           utf16_lead + "LE mit Byte-Order-Mark (FF FE)" + utf16_said +
           "; korvan sieht die Hilfstexte 1, 2 nicht; 2 Zeichen ohne Byte in "
           "Codepage 437 (an 3 Stellen, sie folgen)" +
           kLacking + utf8_command + "x.txt:1:4: " + kNoByte + "U+1F600" +
           replaced("?") +
           "2 Stellen, diese die erste, die weiteren als Hinweis\n"
           "x.txt:2:1: Hinweis: Zeichen U+1F600 auch hier\n"
           "x.txt:2:3: " +
           kNoByte + "U+011A" + replaced("?") +
           "nur hier\nx.txt: 0 Fehler, 4 Warnungen, 1 Hinweis\n",
       1},
      // The units behind the 0x1A are read on, a pair among them on its
      // own line: the 0x1A's column is the characters before it alone.
      {"UTF-16 LE: a pair behind the 0x1A in its line",
       utf16(u".1\r\nab\u011A\U0001F600x\r\n", false, true),
       "x.txt:2:3: Warnung: 0x1A beendet hier die Eingabe; 1 Zeile (11 "
       "Bytes) dahinter liest korvan nicht\n" +
           utf16_lead + "LE mit Byte-Order-Mark (FF FE)" + utf16_said +
           "; korvan sieht Hilfstext 1 nicht; 2 Zeichen ohne Byte in "
           "Codepage 437 (an 2 Stellen, sie folgen)" +
           kLacking + utf8_command + "x.txt:2:3: " + kNoByte + "U+011A" +
           replaced("?") + "nur hier\nx.txt:2:4: " + kNoByte + "U+1F600" +
           replaced("?") +
           "nur hier\nx.txt: 0 Fehler, 4 Warnungen, 0 Hinweise\n",
       1},
      // The byte 0A of a unit (a lone DC0A here) ends korvan's line; the
      // unit it began counts in neither line.
      {"UTF-16 LE: a line that a unit's byte 0A ends, then a pair",
       utf16(u".1\xDC0A\U0001F600x\u011A", false, true),
       "x.txt:2:3: Warnung: 0x1A beendet hier die Eingabe; 1 Zeile (1 Byte) "
       "dahinter liest korvan nicht\n" +
           utf16_lead + "LE mit Byte-Order-Mark (FF FE)" + utf16_said +
           "; korvan sieht Hilfstext 1 nicht; 3 Zeichen ohne Byte in "
           "Codepage 437 (an 3 Stellen, sie folgen)" +
           kLacking + utf8_command + "x.txt:1:3: " + kNoByte + "U+DC0A" +
           replaced("?") + "nur hier\nx.txt:1:4: " + kNoByte + "U+1F600" +
           replaced("?") + "nur hier\nx.txt:1:6: " + kNoByte + "U+011A" +
           replaced("?") +
           "nur hier\nx.txt: 0 Fehler, 5 Warnungen, 0 Hinweise\n",
       1},
      // The reader drops CR bytes at the input's end, before the end or a
      // 0x1A: in UTF-16 they are bytes of a character in the last line
      // (U+0D0D is 0D 0D, U+0D1A in BE 0D 1A).
      {"UTF-16 LE: CR bytes at the input's very end, a character of its line",
       utf16(u".1\r\nab\u0D0D", false, true),
       utf16_lead + "LE mit Byte-Order-Mark (FF FE)" + utf16_said +
           "; korvan sieht Hilfstext 1 nicht; " +
           "1 Zeichen ohne Byte in Codepage 437 (an 1 Stelle, sie folgen)" +
           kLacking + utf8_command + "x.txt:2:3: " + kNoByte + "U+0D0D" +
           replaced("?") +
           "nur hier\nx.txt: 0 Fehler, 2 Warnungen, 0 Hinweise\n",
       1},
      {"UTF-16 BE: a CR byte right before the 0x1A, in the same character",
       utf16(u".1\r\nab\u0D1Ax\r\n.2\r\n", true, true),
       "x.txt:2:3: Warnung: 0x1A beendet hier die Eingabe; 2 Zeilen (14 "
       "Bytes) dahinter liest korvan nicht, darunter Hilfstext 2\n" +
           utf16_lead + "BE mit Byte-Order-Mark (FE FF)" + utf16_said +
           "; korvan sieht die Hilfstexte 1, 2 nicht; " +
           "1 Zeichen ohne Byte in Codepage 437 (an 1 Stelle, sie folgen)" +
           kLacking + utf8_command + "x.txt:2:3: " + kNoByte + "U+0D1A" +
           replaced("?") +
           "nur hier\nx.txt: 0 Fehler, 3 Warnungen, 0 Hinweise\n",
       1},
      {"UTF-16 BE: a 0x1A in a character, at the editor's column",
       utf16(end_byte, true, true),
       "x.txt:2:4: Warnung: 0x1A beendet hier die Eingabe; 2 Zeilen (14 "
       "Bytes) dahinter liest korvan nicht, darunter Hilfstext 2\n" +
           utf16_lead + "BE mit Byte-Order-Mark (FE FF)" + utf16_said +
           "; korvan sieht die Hilfstexte 1, 2 nicht; " +
           "1 Zeichen ohne Byte in Codepage 437 (an 1 Stelle, sie folgen)" +
           kLacking + utf8_command + "x.txt:2:4: " + kNoByte + "U+011A" +
           replaced("?") +
           "nur hier\nx.txt: 0 Fehler, 3 Warnungen, 0 Hinweise\n",
       1},
      // Without a mark: two characters of ASCII make the pattern, and three
      // in four of the first 32.
      {"UTF-16 LE without a mark: two characters are enough", bytes("A\0B\0"),
       utf16_lead + "LE ohne Byte-Order-Mark" + utf16_said +
           "; umwandeln: korvan-lint --convert x.txt\n" + one_warning,
       1},
      {"one character is no pattern", bytes("A\0"),
       "x.txt:1:1: Warnung: Text vor der ersten Markierungszeile gehoert zu "
       "keinem Hilfstext\n" +
           one_warning,
       1},
      {"24 of the first 32 characters ASCII is UTF-16",
       utf16(u"; " + std::u16string(8, u'\u20AC') + std::u16string(22, u'k') +
                 u"\n.1\nx\n",
             false, false),
       utf16_lead + "LE ohne Byte-Order-Mark" + utf16_said +
           "; korvan sieht Hilfstext 1 nicht; " + euros(8, 8),
       1},
      {"the characters behind the first 32 are not looked at",
       utf16(u"; " + std::u16string(8, u'\u20AC') + std::u16string(22, u'k') +
                 std::u16string(8, u'\u20AC') + u"\n.1\nx\n",
             false, false),
       utf16_lead + "LE ohne Byte-Order-Mark" + utf16_said +
           "; korvan sieht Hilfstext 1 nicht; " + euros(16, 8),
       1},
      {"23 of the first 32 is not",
       utf16(u"; " + std::u16string(9, u'\u20AC') + std::u16string(21, u'k') +
                 u"\n.1\nx\n",
             false, false),
       "x.txt:2:1: Warnung: NUL in einer Textzeile; korvan verwirft die 4 "
       "Bytes dahinter\n"
       "x.txt:3:1: Warnung: NUL in einer Textzeile; korvan verwirft die 2 "
       "Bytes dahinter\n"
       "x.txt: 0 Fehler, 2 Warnungen, 0 Hinweise\n",
       1},
      // The encoding check's edges. The signs decide as soon as one kind
      // has 64 of them, whatever follows.
      {"64 code page 437 signs decide before 65 Windows-1252 ones",
       ".1\n" +
           repeated("Gr\xE1"
                    "e\n",
                    64) +
           repeated("Stra\xDF"
                    "e\n",
                    65),
       "", 0},
      {"63 code page 437 signs do not decide; 64 Windows-1252 ones do",
       ".1\n" +
           repeated("Gr\xE1"
                    "e\n",
                    63) +
           repeated("Stra\xDF"
                    "e\n",
                    64),
       "x.txt:65:5: " + windows_ss + "\n" + one_warning, 1},
      {"64 Windows-1252 signs decide before 65 code page 437 ones",
       ".1\n" +
           repeated("Stra\xDF"
                    "e\n",
                    64) +
           repeated("Gr\xE1"
                    "e\n",
                    65),
       "x.txt:2:5: " + windows_ss + "\n" + one_warning, 1},
      {"63 Windows-1252 signs lose to 64 code page 437 ones",
       ".1\n" +
           repeated("Stra\xDF"
                    "e\n",
                    63) +
           repeated("Gr\xE1"
                    "e\n",
                    64),
       "", 0},
      {"a sign with a letter on one side only is none, across a cut too",
       ".1\nStra\xDF 1\n1\xDF"
       "e\n" +
           repeat('a', 254) +
           "\xDF"
           "1\n" +
           repeat('a', 254) +
           "1\xDF"
           "e\n",
       "x.txt:4:256: " + std::string(kCut) +
           "der Rest wird eine eigene Textzeile\n"
           "x.txt:5:256: " +
           kCut +
           "der Rest wird eine eigene Textzeile\n"
           "x.txt: 0 Fehler, 2 Warnungen, 0 Hinweise\n",
       1},
      {"a surrogate (ED A0 80) is no UTF-8",
       ".1\nGr\xC3\xBC\xC3\x9F"
       "e\n\xED\xA0\x80\n",
       "", 0},
      {"an overlong three-byte sequence (E0 80 80) is no UTF-8",
       ".1\nGr\xC3\xBC\xC3\x9F"
       "e\n\xE0\x80\x80\n",
       "", 0},
      {"ED 9F BF, the last character before the surrogates, is UTF-8",
       ".1\n\xED\x9F\xBF\n",
       "x.txt:2:1: " + std::string(kUtf8Warning) +
           "1 Zeichen ohne Byte in Codepage 437 (an 1 Stelle, sie folgen)" +
           kLacking +
           "umwandeln: korvan-lint --convert x.txt\n"
           "x.txt:2:1: " +
           kNoByte + "U+D7FF" + replaced("?") +
           "nur hier\n"
           "x.txt: 0 Fehler, 2 Warnungen, 0 Hinweise\n",
       1},
      // ASCII behind a sequence is passed over eight bytes at a time: a
      // lone high byte as the last of eight, the first of the next eight,
      // and in the bytes behind the last eight.
      {"a lone high byte at the end of eight ASCII bytes",
       ".1\n\xC3\xA4" + repeat('x', 8) + "\x84" + repeat('y', 8) + "\n", "", 0},
      {"a lone high byte at the start of eight bytes",
       ".1\n\xC3\xA4" + repeat('x', 9) + "\x84" + repeat('y', 8) + "\n", "", 0},
      {"a lone high byte last, behind eight ASCII bytes",
       ".1\n\xC3\xA4" + repeat('x', 9) + "\x84\n", "", 0},
      {"a lead byte alone at the input's end is no UTF-8",
       ".1\nGr\xC3\xBC"
       "e\xC3",
       "", 0},
      {"a sequence is not resumed across a whole piece of ASCII",
       ".1\n" + repeat('a', 254) + "\xE2" + repeat('b', 255) + "\x82\xAC\n",
       "x.txt:2:256: " + std::string(kCut) +
           "der Rest wird eine eigene Textzeile\n"
           "x.txt:2:511: " +
           kCut +
           "der Rest wird eine eigene Textzeile\n"
           "x.txt: 0 Fehler, 2 Warnungen, 0 Hinweise\n",
       1},
      {"look-alike markers name a help text only for 1 to 256",
       ".1\n .0\n .1\n .256\n .257\n:0\n",
       "x.txt:2:2: Warnung: Textzeile \" .0\"" + look_alike +
           "\n"
           "x.txt:3:2: Warnung: Textzeile \" .1\"" +
           look_alike +
           "; Hilfstext 1 beginnt hier nicht\n"
           "x.txt:4:2: Warnung: Textzeile \" .256\"" +
           look_alike +
           "; Hilfstext 256 beginnt hier nicht\n"
           "x.txt:5:2: Warnung: Textzeile \" .257\"" +
           look_alike +
           "\n"
           "x.txt:6:1: Warnung: Textzeile \":0\" sieht aus wie eine "
           "Markierungszeile (Doppelpunkt statt Punkt), ist aber Text von "
           "Hilfstext 1\n"
           "x.txt: 0 Fehler, 5 Warnungen, 0 Hinweise\n",
       1},
      {"a cut first line behind a byte-order mark: columns in characters",
       "\xEF\xBB\xBF\xC3\xA4" + repeat('a', 250) + bytes("\xC3\xB6\0c\n.1\n"),
       "x.txt:1:1: Warnung: Byte-Order-Mark (EF BB BF) am Dateianfang; die "
       "erste Zeile ist damit eine Textzeile\n"
       "x.txt:1:1: Warnung: Text vor der ersten Markierungszeile gehoert zu "
       "keinem Hilfstext\n"
       "x.txt:1:252: " +
           std::string(kCut) +
           "der Rest wird eine eigene Textzeile\n"
           "x.txt:1:253: Warnung: NUL in einer Textzeile; korvan verwirft das "
           "1 Byte dahinter\n"
           "x.txt:1:1: " +
           kUtf8Warning +
           "umwandeln: korvan-lint --convert x.txt\n"
           "x.txt: 0 Fehler, 5 Warnungen, 0 Hinweise\n",
       1},
      // The mark is left out of the first piece's characters only: a
      // sequence at the start of the second piece, which does not end the
      // line, counts whole for the columns behind it.
      {"a first line behind a byte-order mark cut twice, a sequence first "
       "in the second piece",
       "\xEF\xBB\xBF" + repeat('a', 252) + "\xC3\xA4" + repeat('b', 253) +
           bytes("c\0d\n.1\n"),
       "x.txt:1:1: Warnung: Byte-Order-Mark (EF BB BF) am Dateianfang; die "
       "erste Zeile ist damit eine Textzeile\n"
       "x.txt:1:1: Warnung: Text vor der ersten Markierungszeile gehoert zu "
       "keinem Hilfstext\n"
       "x.txt:1:253: " +
           std::string(kCut) +
           "der Rest wird eine eigene Textzeile\n"
           "x.txt:1:507: " +
           kCut +
           "der Rest wird eine eigene Textzeile\n"
           "x.txt:1:508: Warnung: NUL in einer Textzeile; korvan verwirft das "
           "1 Byte dahinter\n"
           "x.txt:1:1: " +
           kUtf8Warning +
           "umwandeln: korvan-lint --convert x.txt\n"
           "x.txt: 0 Fehler, 6 Warnungen, 0 Hinweise\n",
       1},
      // The places kept of the characters that code page 437 lacks, and
      // the characters told apart, each at its bound and one past it.
      {"256 places of a character, all listed", dashes(256), dash_findings(256),
       1},
      {"257 places of a character: 256 listed", dashes(257), dash_findings(257),
       1},
      {"64 characters, all named", letters(64), letter_findings(64), 1},
      {"65 characters: 64 named", letters(65), letter_findings(65), 1},
      {"a character kept at one of its places: no further ones as notes",
       dashes(255) + "\xE2\x82\xAC\n\xE2\x82\xAC\n", kept_once(), 1},
      // Four hex digits up to U+FFFF, five up to U+FFFFF, six beyond.
      {"characters named with as many hex digits as they need",
       ".1\n\xEF\xBF\xBF\xF0\x90\x80\x80\xF3\xBF\xBF\xBF\xF4\x80\x80\x80\n",
       "x.txt:2:1: " + std::string(kUtf8Warning) +
           "4 Zeichen ohne Byte in Codepage 437 (an 4 Stellen, sie folgen)" +
           kLacking + utf8_command + "x.txt:2:1: " + kNoByte + "U+FFFF" +
           replaced("?") + "nur hier\nx.txt:2:2: " + kNoByte + "U+10000" +
           replaced("?") + "nur hier\nx.txt:2:3: " + kNoByte + "U+FFFFF" +
           replaced("?") + "nur hier\nx.txt:2:4: " + kNoByte + "U+100000" +
           replaced("?") +
           "nur hier\nx.txt: 0 Fehler, 5 Warnungen, 0 Hinweise\n",
       1},
  };
  // A failed expectation does not end the loop, so one run shows the state of the whole table,
  // with the row's name in each message.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new directory for each row, so that x.txt cannot be left over from the row before.
    TempDir dir;
    write_file(dir / "x.txt", row.source);
    // Given the bare name, the program prints findings that begin with "x.txt:". The pass over
    // memory names the source the same way, which allows one expected text for both.
    const ProcessResult run = run_korvan_lint(dir.path(), {"x.txt"});
    // `console` is applied to the program's expected output here, while the comparison with the
    // findings from memory below uses the row's text as it is written in the table.
    EXPECT_EQ(run.out, console(row.out));
    // Findings, errors among them, belong on the standard output. The error output stays empty
    // even in the rows with status 1.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, row.status);
    // The same findings for the bytes in memory, as an editor's buffer.
    const std::size_t counts = row.out.rfind("x.txt: ");
    // Cuts off the count line, which the pass over memory does not produce. Searching "x.txt: "
    // with its blank from the end finds that line alone, because a finding has a line number right
    // behind the colon. Where the program prints nothing the search fails, and the length of the
    // empty text is used.
    EXPECT_EQ(findings_from_memory(row.source),
              row.out.substr(
                  0, counts == std::string::npos ? row.out.size() : counts));
  }
}

// Runs the checker over a file with the given block size and returns the findings as data. The
// tests that check offsets and kinds use this one; for the printed wording there is
// `printed_findings`.
std::vector<SourceFinding> check_bytes(const std::string& source,
                                       std::size_t buffer_size) {
  std::vector<SourceFinding> findings;
  std::FILE* file = temp_file_with(source);
  const FindingSink sink = {
      [](void* context, const SourceFinding& finding) {
        // This cast and the `&findings` behind the lambda have to name the same type. The order in
        // the vector is the order of reporting, which the search for the first error relies on.
        auto& list = *static_cast<std::vector<SourceFinding>*>(context);
        list.push_back(finding);
        // The stored finding outlives the call that reported it, and `quote` is a pointer that the
        // copy would share. It is cleared, so nobody can follow it later. A caller that needs the
        // quoted text has to format it inside the callback, as `printed_findings` does.
        list.back().quote = nullptr;
      },
      &findings};
  // An EXPECT and not an ASSERT, because the ASSERT macros return without a value and so cannot
  // stand in a function that returns one. A check that ends early is a failure here and is not
  // taken for a source with few findings.
  EXPECT_EQ(check_source(file, sink, buffer_size), CheckStatus::kChecked);
  (void)std::fclose(file);
  return findings;
}

// Bytes behind the first of a UTF-8 sequence have the top bits 10. A4 & C0 is 80, so it is one;
// the lead byte C3 gives C0 and the letter a gives 40, so they are not. Counting the bytes for
// which this is false counts characters, provided the text is valid UTF-8.
bool is_continuation_byte(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// True if every byte at or above 0x80 before the first 0x1A is part of a
// valid UTF-8 sequence.
bool input_is_utf8(const std::string& source) {
  // Without a 0x1A, `find` returns npos, the largest value of its type, and the minimum picks the
  // size. Bytes behind the first 0x1A do not count towards the answer.
  const std::size_t end = std::min(source.find('\x1A'), source.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(source.data());
  // The step is made in the body: one byte for ASCII, the whole length for a sequence. An empty or
  // purely ASCII source leaves the loop with true, which does no harm, as byte and character
  // columns agree there.
  for (std::size_t i = 0; i < end;) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    // The length handed over ends at the 0x1A or the end of the source, so a sequence that is cut
    // off there does not count as valid. "ab\xE2\x82" in front of a 0x1A is an example: two bytes
    // of a sequence of three are left, and the caller counts columns differently than for a UTF-8
    // source.
    const std::size_t length = utf8_sequence_length(bytes + i, end - i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// The editor position of the byte at `offset`, counted both ways: by
// bytes, and by UTF-8 characters (a place inside a sequence in the
// character it belongs to); the byte-order mark counts neither way.
struct Position {
  std::uint64_t line = 1;
  std::uint64_t byte_column = 1;
  std::uint64_t character_column = 1;
};

// Works the position out from the source alone, without the checker's bookkeeping for pieces and
// blocks, so that an error there cannot repeat itself here. `offset` may equal the size of the
// source, for a finding at its very end.
Position position_of(const std::string& source, std::size_t offset) {
  Position position;
  // Offset of the first byte of the line that is being looked at; both columns are counted from
  // here.
  std::size_t start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    // Only a line feed begins a line; a CR counts as an ordinary byte of its line. The loop stops
    // in front of `offset`, so a line feed at the place itself still belongs to the line it ends.
    if (source[i] == '\n') {
      ++position.line;
      start = i + 1;
    }
  }
  // `start` is 0 only as long as no line feed came before the place, that is, in the first line.
  // The same three bytes at the start of a later line are counted normally.
  if (start == 0 && source.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    // The minimum covers a place at the mark itself: for offset 0 the start stays 0 and the column
    // is 1. With a plain 3 the subtraction below would run below zero in an unsigned type and give
    // a huge column.
    start = std::min<std::size_t>(3, offset);
  }
  // For "Gr\xC3\xBC\xC3\x9F" and then "e", the e is at offset 6 and has byte column 7. In front of
  // it are four characters, so its character column, computed below, is 5.
  position.byte_column = offset - start + 1;
  std::uint64_t characters = 0;
  for (std::size_t i = start; i < offset; ++i) {
    // Adds 1 for ASCII and for the first byte of a sequence and 0 for the bytes that continue one,
    // so a sequence counts once however long it is.
    characters += is_continuation_byte(source[i]) ? 0u : 1u;
  }
  // The size is compared first because a place at the very end has no byte to look at.
  const bool inside =
      offset < source.size() && is_continuation_byte(source[offset]);
  // Both bytes of a sequence get the same column. In "Gr\xC3\xBC" the C3 at offset 2 has two
  // characters before it and gives 2 + 1 = 3. At offset 3 the C3 has already been counted, so
  // there are three, nothing is added, and the result is 3 again.
  position.character_column = characters + (inside ? 0 : 1);
  return position;
}

// The byte a finding is about, where it names one; -1 for the kinds that
// stand between bytes or may stand on more than one kind of byte.
int byte_of(SourceFindingKind kind) {
  // There is no default branch, and the kinds without a fixed byte are listed by name. A compiler
  // that warns about missing enumerators then points here when a new kind is added, and whoever
  // adds it has to decide whether it stands on a certain byte.
  switch (kind) {
    case SourceFindingKind::kBadNumber:
    case SourceFindingKind::kNumberAgain:
      return '.';
    case SourceFindingKind::kTextStartsWithFF:
      return 0xFF;
    case SourceFindingKind::kNulInText:
      return '\0';
    case SourceFindingKind::kStrayCr:
      return '\r';
    case SourceFindingKind::kEndByteWithMore:
      return 0x1A;
    case SourceFindingKind::kByteOrderMark:
      // The first byte of the mark EF BB BF, as the finding points at the beginning of the file.
      return 0xEF;
    case SourceFindingKind::kCrOnlyLineEnds:
      // Stands on a CR just like the stray CR finding; in the table the two appear at the same
      // position when a file uses CR alone.
      return '\r';
    case SourceFindingKind::kNoCodePage437Again:
    case SourceFindingKind::kUtf16:
    case SourceFindingKind::kLineTooWide:
    case SourceFindingKind::kBadWidth:
    case SourceFindingKind::kTextBeforeMarker:
    case SourceFindingKind::kLineCut:
    case SourceFindingKind::kLineOf255:
    case SourceFindingKind::kEndByteUncounted:
    case SourceFindingKind::kDigitsIntoLetter:
    case SourceFindingKind::kLooksLikeMarker:
    case SourceFindingKind::kLooksLikeUtf8:
    case SourceFindingKind::kNoCodePage437Byte:
    case SourceFindingKind::kLooksLikeWindows1252:
    case SourceFindingKind::kCutSplitsUtf8:
    case SourceFindingKind::kTooLarge:
    case SourceFindingKind::kLineLengthened:
      break;
  }
  // Byte values run from 0 to 255 and 0 is taken by the NUL finding, so "no fixed byte" needs a
  // negative value. The caller tests for >= 0, not for != 0.
  return -1;
}

// What the generated sources lack and authors' files have: a byte-order
// mark, CR alone as line end, runs of CRs inside lines, digits running into
// a letter, text lines meant as markers, and UTF-8.
std::string with_authors_habits(std::string source, std::mt19937& random) {
  // The modulus is the size plus 1, so the text may land behind the last byte too, and an empty
  // source does not lead to a division by zero. Later insertions may fall inside earlier ones and
  // split a UTF-8 sequence or a marker, which gives the checker broken input as well.
  auto insert_at_random = [&](const std::string& bytes, int count) {
    for (int i = 0; i < count; ++i) {
      source.insert(random() % (source.size() + 1), bytes);
    }
  };
  // One source in four gets one to four pairs of CRs. The draws below follow in a fixed order from
  // the same generator, so adding, removing or moving one changes the sources of the later rounds
  // as well.
  if (random() % 4 == 0)
    insert_at_random("\r\r", 1 + static_cast<int>(random() % 4));
  // The text brings its own line feeds, so that the marker begins a line wherever it lands. The
  // same holds for the look-alike markers below.
  if (random() % 4 == 0) insert_at_random("\n.12a Titel\n", 1);
  if (random() % 4 == 0) insert_at_random("\n .13 Titel\n,14\n", 1);
  if (random() % 4 == 0)
    insert_at_random("\xC3\xA4", 1 + static_cast<int>(random() % 3));
  if (random() % 8 == 0) insert_at_random("\xE2\x80\x93", 1);
  if (random() % 8 == 0)
    insert_at_random(
        "Stra\xDF"
        "e",
        1);
  // Comes after the insertions so that their line feeds are turned into CRs too. Afterwards the
  // source has no line feed left; a single one would make it a file with stray CRs, as one row of
  // the table shows, and no longer one with CR alone as line end.
  if (random() % 8 == 0) {
    for (char& byte : source) {
      if (byte == '\n') byte = '\r';
    }
  }
  // Done last, because a byte-order mark is one only at offset 0. An insertion after this step
  // could land in front of it or inside it.
  if (random() % 8 == 0) source.insert(0, "\xEF\xBB\xBF");
  return source;
}

// Over generated sources, with the reader's default block and its smallest
// one (so that pieces and CR LF pairs straddle block ends): the checker
// finds an error exactly when korvan fails, its first error carries
// korvan's line number, and every finding points at the byte it is about.
// What the pass reports beside its findings: the file's form, decided on
// the whole input (behind a 0x1A too), and each marker line korvan reads,
// from memory and from a file alike.
struct Told {
  // Says whether the form was reported at all. Without it a pass that never calls back could not
  // be told from one that reports a form equal to the default one.
  bool form_told = false;
  SourceForm form;
  std::string markers;  // "number@offset:line[title]<replaces" each
};

// The sink keeps the address of `told`, so the object has to live until the check has returned.
// The callers use a local variable and pass the sink directly to the check.
FindingSink telling_sink(Told& told) {
  FindingSink sink;
  // The findings are dropped here; what they say is covered by the other tests.
  sink.report = [](void*, const SourceFinding&) {};
  // One context serves the callbacks of this sink, so form and markers end up in the same `Told`.
  sink.context = &told;
  sink.form = [](void* context, const SourceForm& form) {
    auto& into = *static_cast<Told*>(context);
    into.form_told = true;
    into.form = form;
  };
  // Appends, so the markers stand in the order in which the pass reports them. For ".1
  // Eins\nA\n.2\n.1 Wieder\n" the text becomes "1@0:1[ Eins] 2@10:3[] 1@13:4[ Wieder]<0 ": the
  // title keeps its leading blank, and the last part says that the second ".1" replaces the marker
  // at offset 0.
  sink.marker = [](void* context, const MarkerLine& marker) {
    auto& into = *static_cast<Told*>(context);
    // The title comes as a pointer with a length, and just that many bytes are copied, so a
    // terminating NUL is not relied on. The copy is made during the callback, and nothing of the
    // marker's memory is kept.
    into.markers += std::to_string(marker.number) + "@" +
                    std::to_string(marker.offset) + ":" +
                    std::to_string(marker.line) + "[" +
                    std::string(reinterpret_cast<const char*>(marker.title),
                                marker.title_length) +
                    "]";
    // `kNoOffset` means that no earlier marker has this number. Testing for 0 would be wrong, as 0
    // is a real offset: that of a marker at the start of the file.
    if (marker.replaces != kNoOffset) {
      into.markers += "<" + std::to_string(marker.replaces);
    }
    // Written behind each marker, the last one included, which is why the expected strings end in
    // a blank.
    into.markers += " ";
  };
  return sink;
}

// Covers the two other things that the pass reports to its sink. The rows hold on to a difference
// between them: the form takes in bytes behind a 0x1A, while the markers are those korvan itself
// reads. A UTF-16 source therefore has a form and no markers.
TEST(Lint, PassTellsTheFormAndTheMarkers) {
  using E = SourceEncoding;
  // `crlf` and `cr_only` are separate, as both are false for a file with line feeds or with mixed
  // line ends. In no row are both true.
  struct Row {
    const char* name;
    std::string source;
    E encoding;
    bool mark;
    bool crlf;
    bool cr_only;
    std::string markers;
  };
  const std::string cut = ".1 " + std::string(252, 'x') + ".3 Dritter\n";
  // In the last row U+221A is written 1A 22, so korvan's input ends inside the first line, in
  // front of both CRs. The expected form still says CR alone, which shows that the line ends are
  // judged on the whole file.
  const std::vector<Row> rows = {
      {"line feeds", ".1 Eins\nA\n.2\n.1 Wieder\n.0 weg\n", E::kCodePage437,
       false, false, false,
       "1@0:1[ Eins] 2@10:3[] 1@13:4[ Wieder]<0 0@23:5[ weg] "},
      {"CR LF", ".1\r\n.2 T\r\n", E::kCodePage437, false, true, false,
       "1@0:1[] 2@4:2[ T] "},
      {"CR LF but for the last line", ".1\r\nA\r\nB\n", E::kCodePage437, false,
       false, false, "1@0:1[] "},
      {"a CR inside the last line is none in front of its line feed",
       ".1\r\nA\rB\n", E::kCodePage437, false, false, false, "1@0:1[] "},
      {"CR LF behind a 0x1A too", ".1\r\nA\r\n\x1A\r\nB\r\n", E::kCodePage437,
       false, true, false, "1@0:1[] "},
      {"a line feed alone behind a 0x1A", ".1\r\nA\r\n\x1A\nB\r\n",
       E::kCodePage437, false, false, false, "1@0:1[] "},
      // korvan reads one line, ".1A": the CRs are dropped.
      {"CR alone", ".1\rA\r", E::kCodePage437, false, false, true, "1@0:1[A] "},
      {"a marker that begins the rest of a cut line", cut, E::kCodePage437,
       false, false, false,
       "1@0:1[ " + std::string(252, 'x') + "] 3@255:1[ Dritter] "},
      {"UTF-8 behind its mark", "\xEF\xBB\xBF.1\nGr\xC3\xBC\n", E::kUtf8, true,
       false, false, ""},
      {"Windows-1252",
       ".1\nStra\xDF"
       "e\n",
       E::kWindows1252, false, false, false, "1@0:1[] "},
      {"UTF-16 LE with its mark, CR LF", utf16(u".1\r\nA\r\n", false, true),
       E::kUtf16LittleEndian, true, true, false, ""},
      {"UTF-16 BE without a mark", utf16(u".1\nAB\n", true, false),
       E::kUtf16BigEndian, false, false, false, ""},
      {"UTF-16 LE, CR alone behind a 0x1A inside a character",
       utf16(u".1 \u221A\rA\r", false, true), E::kUtf16LittleEndian, true,
       false, true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The file pass gets a `Told` of its own: `markers` is appended to, and a shared one would
    // hold the list twice.
    Told from_memory;
    (void)check_source_bytes(
        reinterpret_cast<const unsigned char*>(row.source.data()),
        row.source.size(), telling_sink(from_memory));
    Told from_file;
    std::FILE* file = temp_file_holding(row.source);
    // An ASSERT, since the lines below would go on to use the file.
    ASSERT_NE(file, nullptr);
    (void)check_source(file, telling_sink(from_file));
    std::fclose(file);
    for (const Told* told : {&from_memory, &from_file}) {
      // Stops the test if no form was reported, because the comparisons below would then judge
      // default values. ASSERT leaves the test function, so the rows behind this one do not run
      // either.
      ASSERT_TRUE(told->form_told);
      EXPECT_EQ(told->form.encoding, row.encoding);
      EXPECT_EQ(told->form.byte_order_mark, row.mark);
      EXPECT_EQ(told->form.crlf, row.crlf);
      EXPECT_EQ(told->form.cr_only, row.cr_only);
      EXPECT_EQ(told->markers, row.markers);
    }
  }
}

TEST(Lint, AgreesWithTheCompilerAndPointsAtTheBytes) {
  // A fixed seed, and mt19937 is specified to the bit, so the generator's raw numbers are the same
  // in every run. A failing round can thus be repeated by its number.
  std::mt19937 random(20261212);
  int failing = 0;
  // Even rounds take the generated source as it is, odd ones add the habits, so both kinds get
  // 1500 rounds.
  for (int round = 0; round < 3000; ++round) {
    const std::string source =
        round % 2 == 0 ? random_source(random)
                       : with_authors_habits(random_source(random), random);
    const ReferenceResult expected = reference_compile(source);
    // Counted outside the loop over the block sizes, so it is a number of sources out of 3000, the
    // scale that the two bounds at the end of the test use.
    if (!expected.ok) ++failing;
    // Decides for the whole source how columns are to be counted. It does not depend on the block
    // size, so it is worked out once for a round.
    const bool utf8 = input_is_utf8(source);
    for (std::size_t buffer : {kReadBufferSize, std::size_t{0}}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", buffer " +
                   std::to_string(buffer));
      const std::vector<SourceFinding> findings = check_bytes(source, buffer);
      // Points into `findings`, which is const and lives until the end of this pass of the loop,
      // so the pointer stays valid for the check behind the inner loop.
      const SourceFinding* first_error = nullptr;
      for (const SourceFinding& finding : findings) {
        // Takes the first error in the order of reporting. Warnings and notes are passed over,
        // since the compiler does not fail because of them.
        if (first_error == nullptr &&
            severity_of(finding.kind) == Severity::kError) {
          first_error = &finding;
        }
        const int byte = byte_of(finding.kind);
        const std::size_t at = static_cast<std::size_t>(finding.offset);
        // An ASSERT, because `position_of` and the lines below index the source with this offset.
        // The size itself is allowed: a finding may stand at the very end.
        ASSERT_LE(at, source.size());
        // Columns count characters: by UTF-8 sequences in a UTF-8 input,
        // and where the line holds no byte above ASCII before the place,
        // both ways alike.
        const Position position = position_of(source, at);
        // Holds for each finding, whatever the encoding, because lines are counted by line feeds
        // alone.
        EXPECT_EQ(finding.line, position.line) << "offset " << at;
        // A valid UTF-8 input leaves no choice, so here the character column has to match exactly,
        // even for a place inside a sequence.
        if (utf8) {
          EXPECT_EQ(finding.column, position.character_column)
              << "offset " << at;
        } else if (position.byte_column == position.character_column) {
          EXPECT_EQ(finding.column, position.byte_column) << "offset " << at;
        } else {
          // The source is no valid UTF-8 and the two ways of counting differ, so the test accepts
          // either result but no third one. The failure text shows offset and column, as
          // EXPECT_TRUE by itself would print neither.
          EXPECT_TRUE(finding.column == position.byte_column ||
                      finding.column == position.character_column)
              << "offset " << at << " column " << finding.column;
        }
        // There is no byte to compare at the end of the source. `source[at]` would be legal there
        // and read as NUL, so the checks below would compare against a byte that the source does
        // not hold.
        if (at == source.size()) continue;
        if (byte >= 0) {
          // The cast matters for bytes from 0x80 on. Where char is signed, FF would be -1 and
          // differ from the 255 that `byte_of` returns.
          EXPECT_EQ(static_cast<unsigned char>(source[at]), byte)
              << "finding " << static_cast<int>(finding.kind) << " at "
              << finding.line << ":" << finding.column;
        }
        if (finding.kind == SourceFindingKind::kLooksLikeMarker) {
          EXPECT_NE(std::string(".,:").find(source[at]), std::string::npos)
              << finding.line << ":" << finding.column;
        }
        if (finding.kind == SourceFindingKind::kDigitsIntoLetter) {
          // The place is the letter behind the digits, not the dot: column 3 in ".1O", column 4 in
          // ".12a Titel". The cast is needed because isalpha is undefined for negative values
          // other than EOF.
          EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(source[at])))
              << finding.line << ":" << finding.column;
        }
      }
      // Compares in both directions: an error for a source that compiles fails the test just like
      // a missing one for a source that does not compile.
      ASSERT_EQ(first_error != nullptr, !expected.ok);
      if (first_error != nullptr) {
        const std::uint64_t korvan_line = first_error->korvan_line != 0
                                              ? first_error->korvan_line
                                              : first_error->line;
        EXPECT_EQ(korvan_line, expected.bad_line);
      }
    }
  }
  // The sources must exercise both outcomes.
  EXPECT_GT(failing, 100);
  // Upper side of the same condition: at least 101 of the 3000 sources have to compile as well, or
  // the agreement would be tested on failures almost alone.
  EXPECT_LT(failing, 2900);
}

// Each finding as korvan-lint prints it, with its offset, for `way`; the
// source read from a file, or from memory as an editor's buffer is.
std::vector<std::string> printed_findings(const std::string& source,
                                          std::size_t buffer_size, CheckWay way,
                                          CheckOptions options,
                                          bool from_memory = false) {
  // Holds one string for each finding, so comparing two of these lists checks number, order and
  // wording together, and a failing comparison shows readable text.
  std::vector<std::string> printed;
  const FindingSink sink = {
      [](void* context, const SourceFinding& finding) {
        auto& list = *static_cast<std::vector<std::string>*>(context);
        // The offset is put in front because the printed column is less precise: two bytes of one
        // UTF-8 sequence share a column. Two ways of reading that differ by a byte inside a
        // character would otherwise look alike.
        std::string line = std::to_string(finding.offset) + " ";
        // Formatted while the finding is being reported, with its quote still in place, so the
        // quoted text is part of the comparison. `check_bytes` keeps the findings themselves and
        // has to give the quote up.
        append_finding(finding, "x.txt", line);
        list.push_back(line);
      },
      &printed};
  // Same sink, block size, way and options as for the file below, so a difference between the two
  // lists can come only from where the bytes are read.
  if (from_memory) {
    EXPECT_EQ(check_source_bytes(
                  reinterpret_cast<const unsigned char*>(source.data()),
                  source.size(), sink, buffer_size, way, options),
              CheckStatus::kChecked);
    return printed;
  }
  std::FILE* file = temp_file_with(source);
  EXPECT_EQ(check_source(file, sink, buffer_size, way, options),
            CheckStatus::kChecked);
  (void)std::fclose(file);
  return printed;
}

// Sources of many lines around the checker's quick way for text lines of
// plain ASCII (see is_plain_text in checker.cc): lines that start like a
// marker look-alike, text before the first marker, bytes at or above 0x80
// in the lines next to plain ones (UTF-8, code page 437 and Windows-1252
// umlauts between letters), long lines cut near such bytes, NULs, stray CRs
// and 0xFF, a byte-order mark; several batches of the reader's scan long.
std::string source_around_plain_text(std::mt19937& random) {
  // Drawn once for the whole source: a single line with a byte of code page 437 or Windows-1252
  // makes the file invalid as UTF-8. Chosen line by line, sources that stay valid UTF-8 would be
  // rare.
  const bool utf8_only = random() % 2 == 0;
  // The order matters. Entry 0 is the plain line that is picked most often, and the first
  // `utf8_lines` entries may appear in a UTF-8 source. The long ones aim at the cut after 255
  // bytes: 253 letters and the two bytes C3 A4 fill a piece exactly, with 254 letters the cut
  // falls between the two bytes.
  const std::vector<std::string> lines = {
      "Ein Text in ASCII",
      "",
      " .5 eingerueckt",
      "\t.6",
      ",7",
      ":8 Titel",
      " nur eingerueckt",
      ";Kommentar",
      ".12 Titel",
      ".12a",
      "Gr\xC3\xBC\xC3\x9F"
      "e",
      "\xE2\x80\x93 Strich",
      std::string(253, 'a') + "\xC3\xA4" + "b",
      std::string(254, 'a') + "\xC3\xA4" + "b",
      "G\x81\x84"
      "e",
      "Stra\xDF"
      "e",
      std::string(254, 'a') + "\xE4" + "b",
      // The umlaut right behind the cut, a letter in front of it.
      std::string(255, 'a') + "\xE4" + "b",
      bytes("a\0b"),
      "a\rb",
      "\xFF"
      "Text",
      std::string(300, 'l'),
  };
  // The lines without bytes of a single-byte code page, for a UTF-8 file.
  const std::size_t utf8_lines = 14;
  std::string source;
  // One source in eight has the mark, which makes its first line text, even when the marker below
  // follows directly.
  if (random() % 8 == 0) source += "\xEF\xBB\xBF";
  // A third of the sources starts without this marker, so their first lines are text in front of
  // any marker until one of the ".12" lines comes up.
  if (random() % 3 != 0) source += ".1\r\n";
  // 200 to 999 lines.
  const std::size_t count = 200 + random() % 800;
  for (std::size_t i = 0; i < count; ++i) {
    // Three lines in four are the plain one, which gives runs of ASCII with an odd line in
    // between. The fourth is drawn from the allowed entries, entry 0 among them. The second number
    // is drawn only in that case, so the sequence of draws depends on the first.
    const std::size_t pick =
        random() % 4 != 0 ? 0
                          : random() % (utf8_only ? utf8_lines : lines.size());
    source += lines[pick];
    // About one line in four ends in LF alone and the others in CR LF, so the mix also moves the
    // lines against the blocks of the scan.
    source += random() % 4 == 0 ? "\n" : "\r\n";
  }
  return source;
}

// The bound on findings stops a check only where a finding beyond it would
// be reported: a source with exactly that many is checked to its end.
TEST(Lint, BoundOfFindingsStopsOnlyAFindingBeyondIt) {
  // `stray_crs` is the number of findings that the source asks for, one for each of its lines with
  // a CR inside.
  struct Row {
    std::uint64_t stray_crs;
    CheckStatus status;
  };
  // The two rows stand on either side of the bound: exactly as many findings as allowed, and one
  // more.
  const Row rows[] = {{kMaxFindings, CheckStatus::kChecked},
                      {kMaxFindings + 1, CheckStatus::kTooManyFindings}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stray_crs);
    // The marker at the start keeps the lines below from being text in front of the first marker.
    // That would be a finding of its own and shift the count by one against the bound.
    std::string source = ".1\n";
    // A stray CR is reported once for a line, so each of these four bytes long lines adds exactly
    // one finding, and the number of lines is the number of findings.
    for (std::uint64_t i = 0; i < row.stray_crs; ++i) source += "a\rb\n";
    std::uint64_t count = 0;
    // Counts without storing: the sink sees as many findings as the bound allows, and their
    // content does not matter here. The ++ applies to the number that the context points at, not
    // to the pointer.
    const FindingSink sink = {[](void* context, const SourceFinding&) {
                                ++*static_cast<std::uint64_t*>(context);
                              },
                              &count};
    std::FILE* file = temp_file_with(source);
    EXPECT_EQ(check_source(file, sink, kReadBufferSize), row.status);
    (void)std::fclose(file);
    // The same number in both rows. In the second one the finding beyond the bound shows in the
    // status alone and is not handed to the sink.
    EXPECT_EQ(count, kMaxFindings);
  }
}

// The findings do not depend on how the checker reads: on every scan path,
// with and without the scan's word on which pieces hold only ASCII, with
// the reader's default block and its smallest one, from a file and from
// memory.
TEST(Lint, SameFindingsWhicheverWayItReads) {
  std::mt19937 random(2312);
  // Rounds 0 to 63 are the shifted cut line. Of the 200 behind them, each fourth takes a generated
  // source with the habits and the other 150 take the sources around plain text.
  for (int round = 0; round < 264; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // First a line cut right in front of an umlaut between letters, at
    // every shift against the scan's blocks, so that the piece in front of
    // the cut is plain ASCII in one of them.
    const std::string source =
        round < 64
            ? ".1\r\n" + std::string(static_cast<std::size_t>(round), 'x') +
                  "\r\n" + std::string(255, 'a') + "\xE4" + "b\r\n" +
                  std::string(400, '\n')
        : round % 4 == 0 ? with_authors_habits(random_source(random), random)
                         : source_around_plain_text(random);
    // The reference that the other ways are measured against: the portable scan, with the checker
    // finding out by itself which pieces are ASCII. It reads from a file with the default block.
    CheckWay plain;
    plain.path = ScanPath::kPortable;
    plain.ascii_from_scan = false;
    // Every other round with a help window narrower than most lines.
    CheckOptions options;
    // Odd rounds give widths from 1 to 39, never 0, since an odd number has an odd remainder by
    // 40. Even rounds keep the default, so findings are compared with and without the warnings
    // about wide lines.
    if (round % 2 == 1) options.width = static_cast<std::uint32_t>(round % 40);
    const std::vector<std::string> want =
        printed_findings(source, kReadBufferSize, plain, options);
    // Each scan path runs with both settings of `ascii_from_scan`, two block sizes and two sources
    // of bytes: eight comparisons for a path in each round. The portable path is compared again
    // where it is among them, now with the other settings too.
    for (const ScanPath path : built_scan_paths()) {
      for (const bool ascii_from_scan : {true, false}) {
        for (const std::size_t buffer : {kReadBufferSize, std::size_t{0}}) {
          SCOPED_TRACE(scan_path_name(path) +
                       (ascii_from_scan ? "" : ", alone") + ", buffer " +
                       std::to_string(buffer));
          // Stops at the first difference. The same fault would otherwise repeat itself over many
          // combinations, and the trace already names round, path, setting and block size.
          ASSERT_EQ(printed_findings(source, buffer, {path, ascii_from_scan},
                                     options),
                    want);
          ASSERT_EQ(printed_findings(source, buffer, {path, ascii_from_scan},
                                     options, true),
                    want)
              << "from memory";
        }
      }
    }
  }
}

// The help window's width: text line pieces wider than N characters of the
// file's encoding, at column N+1; marker and comment lines never; the
// width from the command line or from the source's own width line.
TEST(Lint, WidthOfTheHelpWindow) {
  // Fits only a window of 10 and a piece of exactly 11 characters. The position is not part of it,
  // because a piece behind a cut does not begin at column 1: behind 255 letters the second piece
  // starts at column 256, and its eleventh character is at 266.
  const std::string wide =
      "Warnung: Textzeile ist 11 Zeichen breit, das Hilfefenster 10; ab hier "
      "schneidet das Fenster sie ab oder bricht sie um\n";
  // `arguments` holds the options without the file name, which the loop adds. Rows with an empty
  // list take the width from the source, or have none.
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    std::string source;
    std::string out;
    int status;
  };
  // The row with the byte-order mark shows how the columns add up. The mark and 252 letters fill
  // the first piece, so the reported width is 252 and the warning stands at column 4. The second
  // piece starts at column 253, has four characters, and the one beyond a window of 3 is at 253 +
  // 3 = 256.
  const std::vector<Row> rows = {
      {"exactly N, then N + 1, CR LF and LF",
       {"--width", "10"},
       ".1\r\n0123456789\r\n0123456789A\n0123456789\n",
       "x.txt:3:11: " + wide + "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"--width=N; code page 437 umlauts are a byte each",
       {"--width=10"},
       ".1\nGr\x94\xE1"
       "e M\x81ll\nGr\x94\xE1"
       "e M\x81ll!\n",
       "x.txt:3:11: " + wide + "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"UTF-8 umlauts are a character each",
       {"--width", "10"},
       ".1\nGr\xC3\xBC\xC3\x9F"
       "e aus1\nGr\xC3\xBC\xC3\x9F"
       "e aus12\n",
       "x.txt:3:11: " + wide + "x.txt:2:3: " + kUtf8Warning +
           "umwandeln: korvan-lint --convert x.txt\n"
           "x.txt: 0 Fehler, 2 Warnungen, 0 Hinweise\n",
       1},
      {"a cut line: each piece of 255 bytes on its own",
       {"--width", "10"},
       ".1\n" + repeat('a', 255) + "0123456789A\n",
       "x.txt:2:11: Warnung: Textzeile ist 255 Zeichen breit, das "
       "Hilfefenster 10; ab hier schneidet das Fenster sie ab oder bricht sie "
       "um\n"
       "x.txt:2:256: " +
           std::string(kCut) +
           "der Rest wird eine eigene Textzeile\n"
           "x.txt:2:266: " +
           wide + "x.txt: 0 Fehler, 3 Warnungen, 0 Hinweise\n",
       1},
      {"a UTF-8 sequence open at the input's end: bytes, not characters",
       {"--width", "4"},
       ".1\nabc\xE2\x82",
       "x.txt:2:5: Warnung: Textzeile ist 5 Zeichen breit, das Hilfefenster "
       "4; ab hier schneidet das Fenster sie ab oder bricht sie um\n"
       "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"a cut first line behind a byte-order mark: the mark counts in the "
       "first piece only",
       {"--width", "3"},
       "\xEF\xBB\xBF" + repeat('a', 252) + "abcd\n.1\n",
       "x.txt:1:1: Warnung: Byte-Order-Mark (EF BB BF) am Dateianfang; die "
       "erste Zeile ist damit eine Textzeile\n"
       "x.txt:1:1: Warnung: Text vor der ersten Markierungszeile gehoert zu "
       "keinem Hilfstext\n"
       "x.txt:1:4: Warnung: Textzeile ist 252 Zeichen breit, das "
       "Hilfefenster 3; ab hier schneidet das Fenster sie ab oder bricht sie "
       "um\n"
       "x.txt:1:253: " +
           std::string(kCut) +
           "der Rest wird eine eigene Textzeile\n"
           "x.txt:1:256: Warnung: Textzeile ist 4 Zeichen breit, das "
           "Hilfefenster 3; ab hier schneidet das Fenster sie ab oder bricht "
           "sie um\n"
           "x.txt:1:1: " +
           kUtf8Warning +
           "umwandeln: korvan-lint --convert x.txt\n"
           "x.txt: 0 Fehler, 6 Warnungen, 0 Hinweise\n",
       1},
      {"a NUL ends the text as the reader hands it out",
       {"--width", "10"},
       bytes(".1\n0123456789\0abc\n"),
       "x.txt:2:11: Warnung: NUL in einer Textzeile; korvan verwirft die 3 "
       "Bytes dahinter\n"
       "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"markers and comments beyond N are no help text",
       {"--width", "10"},
       ".1 Ein sehr langer Titel\n; ein sehr langer Kommentar\nkurz\n",
       "",
       0},
      {"the source's width line, for the lines behind it",
       {},
       ".1\n0123456789A\n; korvan-lint --width 10\n0123456789\n"
       "0123456789A\n;korvan-lint\t--width=4 zum Fenster\n12345\n",
       "x.txt:5:11: " + wide +
           "x.txt:7:5: Warnung: Textzeile ist 5 Zeichen breit, das "
           "Hilfefenster 4; ab hier schneidet das Fenster sie ab oder bricht "
           "sie um\n"
           "x.txt: 0 Fehler, 2 Warnungen, 0 Hinweise\n",
       1},
      {"the widest window, 65535, on the command line and in the source",
       {"--width", "65535"},
       "; korvan-lint --width 65535\n.1\n" + repeat('x', 254) + "\n",
       "",
       0},
      {"the command line's width wins over the source's",
       {"--width", "10"},
       "; korvan-lint --width 4\n.1\n0123456789\n0123456789A\n",
       "x.txt:4:11: " + wide + "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"a bad width line is reported and sets nothing",
       {},
       "; korvan-lint --width 0\n; korvan-lint --width 65536\n"
       "; korvan-lint --width zehn\n; korvan-lint --widths 3\n.1\n"
       "0123456789A\n",
       "x.txt:1:23: Warnung: Breite in \"; korvan-lint --width 0\" ist keine "
       "Zahl von 1 bis 65535 und gilt nicht\n"
       "x.txt:2:23: Warnung: Breite in \"; korvan-lint --width 65536\" ist "
       "keine Zahl von 1 bis 65535 und gilt nicht\n"
       "x.txt:3:23: Warnung: Breite in \"; korvan-lint --width zehn\" ist "
       "keine Zahl von 1 bis 65535 und gilt nicht\n"
       "x.txt: 0 Fehler, 3 Warnungen, 0 Hinweise\n",
       1},
      {"the number ends at a NUL, as the line's text does",
       {},
       bytes("; korvan-lint --width 4\0x\n.1\n1234\n12345\n"),
       "x.txt:4:5: Warnung: Textzeile ist 5 Zeichen breit, das Hilfefenster "
       "4; ab hier schneidet das Fenster sie ab oder bricht sie um\n"
       "x.txt: 0 Fehler, 1 Warnung, 0 Hinweise\n",
       1},
      {"without blanks between the words it is no width line",
       {},
       ";korvan-lint--width 5\n; korvan-lint --width5\n.1\n123456\n",
       "",
       0},
      {"five digits with leading zeros are taken, six are not",
       {},
       "; korvan-lint --width 010000\n; korvan-lint --width 00004\n.1\n"
       "1234\n12345\n",
       "x.txt:1:23: Warnung: Breite in \"; korvan-lint --width 010000\" ist "
       "keine Zahl von 1 bis 65535 und gilt nicht\n"
       "x.txt:5:5: Warnung: Textzeile ist 5 Zeichen breit, das Hilfefenster "
       "4; ab hier schneidet das Fenster sie ab oder bricht sie um\n"
       "x.txt: 0 Fehler, 2 Warnungen, 0 Hinweise\n",
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    write_file(dir / "x.txt", row.source);
    // The rows are const, so the list is copied before the file name is added behind the options.
    std::vector<std::string> arguments = row.arguments;
    arguments.push_back("x.txt");
    const ProcessResult run = run_korvan_lint(dir.path(), arguments);
    EXPECT_EQ(run.out, console(row.out));
    EXPECT_EQ(run.err, "");
    // A line that is too wide is a warning and gives status 1, the same as other findings. A bad
    // width inside the source is a warning too, while a bad width on the command line, tested
    // below, ends with status 2.
    EXPECT_EQ(run.status, row.status);
  }
  // Bad values are a wrong command line: the usage, status 2, no finding.
  const std::vector<std::vector<std::string>> bad = {
      {"--width", "0"},  {"--width", "-3"},     {"--width", "zehn"},
      {"--width", ""},   {"--width", "65536"},  {"--width=0"},
      {"--width=12a"},   {"--width"},           {"--widths", "3"},
      {"--width", "+5"}, {"--width", "010000"},
  };
  // One directory serves all the bad command lines. The file exists and has a line of 11
  // characters, so the refusal cannot come from a missing file, and an empty output means that no
  // check was reported.
  TempDir dir;
  write_file(dir / "x.txt", ".1\n0123456789A\n");
  // Taken by value, because the file name may be added to the list.
  for (std::vector<std::string> arguments : bad) {
    std::string shown;
    for (const std::string& word : arguments) shown += word + " ";
    SCOPED_TRACE(shown);
    // A lone "--width" must stay the last word. With the name behind it, "x.txt" would be read as
    // its value, and the case of the missing value would not be tested. "--width=0" is a single
    // word too but carries its value, so it gets the file name.
    if (arguments.size() != 1 || arguments[0] != "--width") {
      arguments.push_back("x.txt");
    }
    const ProcessResult run = run_korvan_lint(dir.path(), arguments);
    EXPECT_EQ(run.out, "");
    // `rfind` with position 0 can match at the start alone, so this tests a prefix. If the text
    // begins differently the result is npos, not 0, and the whole error output is shown.
    EXPECT_EQ(run.err.rfind("Aufruf: korvan-lint ", 0), 0u) << run.err;
    // Status 2 keeps a wrong command line apart from a check that had findings, which gives 1.
    EXPECT_EQ(run.status, 2);
  }
}

}  // namespace
}  // namespace korvan::test
