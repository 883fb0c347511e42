#include "lint/lacking_characters.h"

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
    if (lacking.character_count == lacking.characters.size()) {
      lacking.more = true;
      return nullptr;
    }
    character = &lacking.characters[lacking.character_count++];
    character->code_point = code_point;
  }
  ++character->places;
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

}  // namespace korvan
