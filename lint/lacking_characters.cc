/*
 * Gathers characters without a code page 437 byte piece by piece under two readings, UTF-8 and
 * Windows-1252, and later turns one collection into findings. begin_lacking_check must fill the
 * Windows-1252 table before the first check_lacking, since a zero entry there means nothing to
 * note. Both readings go through note_lacking, which does the counting and hands back a slot that
 * check_lacking completes with line, column and offset; report_lacking then reads these slots.
 */
#include "lint/lacking_characters.h"

#include "formats/code_page_437.h"
#include "formats/text_encoding.h"

namespace korvan {

LackingPlace* note_lacking(LackingCharacters& lacking, char32_t code_point) {
  ++lacking.places;
  LackingCharacter* character = nullptr;
  for (std::size_t c = 0; c < lacking.character_count; ++c) {
    if (lacking.characters[c].code_point == code_point) {
      character = &lacking.characters[c];
      break;
    }
  }
  if (character == nullptr) {
    // With the table full, a new character raises only the total: 70 different ones at one place
    // each give 70 places, 64 characters and `more` set.
    if (lacking.character_count == lacking.characters.size()) {
      lacking.more = true;
      return nullptr;
    }
    character = &lacking.characters[lacking.character_count++];
    character->code_point = code_point;
  }
  ++character->places;
  // Tested after the character's own count, so that stays exact: 300 places of one character give
  // places 300 and kept 256.
  if (lacking.kept_count == lacking.kept.size()) return nullptr;
  ++character->kept;
  LackingPlace* const place = &lacking.kept[lacking.kept_count++];
  place->code_point = code_point;
  return place;
}

LackingCount lacking_count(const LackingCharacters& lacking) {
  LackingCount count;
  count.characters = lacking.character_count;
  count.places = lacking.places;
  count.shown = lacking.kept_count;
  count.more = lacking.more;
  return count;
}

void report_lacking(const LackingCharacters& lacking, const SourceForm& form,
                    void (*report)(void* context, const SourceFinding& finding),
                    void* context) {
  for (std::size_t c = 0; c < lacking.character_count; ++c) {
    const LackingCharacter& character = lacking.characters[c];
    // A character first met once the kept places had run out has a count but no position to
    // report.
    if (character.kept == 0) continue;
    bool first = true;
    for (std::size_t i = 0; i < lacking.kept_count; ++i) {
      const LackingPlace& place = lacking.kept[i];
      if (place.code_point != character.code_point) continue;
      SourceFinding finding;
      finding.kind = first ? SourceFindingKind::kNoCodePage437Byte
                           : SourceFindingKind::kNoCodePage437Again;
      finding.line = place.line;
      finding.column = place.column;
      finding.offset = place.offset;
      finding.code_point = place.code_point;
      finding.character.places = character.places;
      finding.character.reported = character.kept;
      finding.form = form;
      report(context, finding);
      first = false;
    }
  }
}

void begin_lacking_check(LackingCheck& check) {
  for (unsigned byte = 0x80; byte < 0x100; ++byte) {
    const char32_t character =
        windows_1252_character(static_cast<unsigned char>(byte));
    check.windows_lacking_of[byte - 0x80] =
        code_page_437_byte(character) < 0 ? character : 0;
  }
}

void check_lacking(LackingCheck& check, const EncodingCheck& encoding,
                   const EditorColumns& columns, const LinePiece& piece) {
  // Once the input is known not to be UTF-8, this reading takes no further places.
  for (std::size_t i = 0; !encoding.not_utf8 && i < encoding.unmappable_count;
       ++i) {
    const EncodingCheck::Unmappable& found = encoding.unmappable[i];
    LackingPlace* const place = note_lacking(check.as_utf8, found.code_point);
    if (place == nullptr) continue;
    place->line = columns.line;
    place->column = utf8_column(columns, found.offset);
    place->offset = found.offset;
  }
  if (!columns.piece_above_ascii || windows_1252_ruled_out(encoding)) return;
  // Starts behind the three bytes of a byte-order mark, which are no text.
  for (std::size_t i = mark_in_piece(columns) ? 3 : 0; i < piece.length; ++i) {
    const unsigned char byte = piece.bytes[i];
    if (byte < 0x80) continue;
    const char32_t character = check.windows_lacking_of[byte - 0x80];
    if (character == 0) continue;
    LackingPlace* const place = note_lacking(check.as_windows_1252, character);
    if (place == nullptr) continue;
    // The offset comes first because byte_column below works from it.
    place->offset = piece_byte_offset(columns, piece, i);
    place->line = columns.line;
    place->column = byte_column(columns, place->offset);
  }
}

}  // namespace korvan
