// The German texts of the reader's states and of the check's findings, in
// one place; ASCII only, umlauts spelt ae, oe and ue.
#include <string>

#include "korvan/help_file_check.h"
#include "korvan/help_file_reader.h"

namespace korvan {

// Builds each message as a new string from the arguments alone, with no shared state, file access
// or line end. The findings' prefix sets errors ("Fehler") apart from notes ("Hinweis"); neither
// switch has a default, so a value outside the enumerators falls through to the return behind it.
std::string state_message(HelpTextState state, int number) {
  std::string text = "Hilfstext " + std::to_string(number);
  switch (state) {
    case HelpTextState::kDefined:
      return text + " ist vorhanden";
    case HelpTextState::kUndefined:
      return text + " ist nicht vorhanden";
    case HelpTextState::kBroken:
      // One state covers an index entry of 1 to 1023 and a text that meets the file's end or the
      // limit unclosed, so the message names both causes.
      return "Fehler: " + text +
             " ist beschaedigt (Eintrag ausserhalb des Textbereichs oder "
             "kein abschliessendes 0xFF)";
    case HelpTextState::kNoSuchNumber:
      return "Hilfstextnummer " + std::to_string(number) +
             " ist nicht 1 bis 256";
    // An empty file ends here too, while a null stream gives kReadError.
    case HelpTextState::kNoIndex:
      return "Fehler: Datei ist kuerzer als der Index";
    case HelpTextState::kReadError:
      return "Datei kann nicht gelesen werden";
    // read_help_text measures memory cost, string objects included, not just text bytes.
    case HelpTextState::kTooLong:
      return text + " ist laenger als erlaubt";
    case HelpTextState::kReading:
      return text + " wird gelesen";
  }
  return text;
}

std::string finding_message(const Finding& finding) {
  const std::string offset = std::to_string(finding.offset);
  const std::string number = std::to_string(finding.number);
  switch (finding.kind) {
    case FindingKind::kTooShort:
      // Here the offset is the file's length: 1024 index bytes and at least one 0xFF make 1025.
      return "Fehler: Datei ist nur " + offset +
             " Bytes lang, mindestens 1025 noetig";
    case FindingKind::kTooLarge:
      return "Fehler: Datei ist laenger als " + offset + " Bytes";
    case FindingKind::kLastByteNotEnd:
      return "Fehler: letztes Byte (Offset " + offset + ") ist nicht 0xFF";
    case FindingKind::kEntryBeforeText:
      return "Fehler: Eintrag fuer Hilfstext " + number +
             " zeigt vor den Textbereich (Offset " + offset + ")";
    case FindingKind::kEntryPastEnd:
      return "Fehler: Eintrag fuer Hilfstext " + number +
             " zeigt hinter das Dateiende (Offset " + offset + ")";
    case FindingKind::kTextNotClosed:
      return "Fehler: Hilfstext " + number + " ab Offset " + offset +
             " ist nicht mit 0xFF abgeschlossen";
    case FindingKind::kEntryNotAtTextStart:
      return "Hinweis: Eintrag fuer Hilfstext " + number +
             " zeigt weder auf 1024 noch hinter ein 0xFF (Offset " + offset +
             ")";
    case FindingKind::kTextUnreached:
      return "Hinweis: Text ab Offset " + offset +
             " gehoert zu keinem Hilfstext";
  }
  // An unlisted kind gives an empty string.
  return {};
}

}  // namespace korvan
