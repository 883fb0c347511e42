#include "formats/help_file_reader.h"

#include <algorithm>
#include <utility>

namespace korvan {
namespace {

bool is_terminator(HelpFileBytes file, std::uint64_t at) {
  return static_cast<unsigned char>(file[at]) == kTextTerminator;
}

}  // namespace

Index read_index(HelpFileBytes file) {
  return decode_index(reinterpret_cast<const unsigned char*>(file.data()));
}

HelpText read_help_text(HelpFileBytes file, int number) {
  HelpText text;
  // One entry only: the menu system's single look into the index.
  text.offset =
      decode_index_entry(reinterpret_cast<const unsigned char*>(file.data()),
                         static_cast<std::size_t>(number - 1));
  if (text.offset == 0) return text;
  text.state = HelpTextState::kBroken;
  if (text.offset < kFirstTextOffset || text.offset >= file.size()) {
    return text;
  }
  std::size_t at = text.offset;
  while (at < file.size()) {
    if (is_terminator(file, at)) {
      text.state = HelpTextState::kDefined;
      text.end = at;
      return text;
    }
    const std::size_t nul = file.find('\0', at);
    if (nul == HelpFileBytes::npos) break;
    text.records.push_back(file.substr(at, nul - at));
    at = nul + 1;
  }
  text.records.clear();
  return text;
}

bool is_error(FindingKind kind) {
  return kind != FindingKind::kEntryNotAtTextStart &&
         kind != FindingKind::kTextUnreached;
}

std::vector<Finding> check_help_file(HelpFileBytes file) {
  std::vector<Finding> errors;
  std::vector<Finding> notes;
  if (file.size() < kIndexSize + 1) {
    errors.push_back({FindingKind::kTooShort, file.size(), 0});
    if (file.size() < kIndexSize) return errors;
  } else if (!is_terminator(file, file.size() - 1)) {
    errors.push_back({FindingKind::kLastByteNotEnd, file.size() - 1, 0});
  }

  // The stretches [offset, end] that the readable help texts cover.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> covered;
  for (int number = 1; number <= static_cast<int>(kIndexEntries); ++number) {
    const HelpText text = read_help_text(file, number);
    if (text.state == HelpTextState::kUndefined) continue;
    if (text.offset < kFirstTextOffset) {
      errors.push_back({FindingKind::kEntryBeforeText, text.offset, number});
    } else if (text.offset >= file.size()) {
      errors.push_back({FindingKind::kEntryPastEnd, text.offset, number});
    } else if (text.state == HelpTextState::kBroken) {
      errors.push_back({FindingKind::kTextNotClosed, text.offset, number});
    } else {
      covered.emplace_back(text.offset, text.end);
      if (text.offset != kFirstTextOffset &&
          !is_terminator(file, text.offset - 1)) {
        notes.push_back(
            {FindingKind::kEntryNotAtTextStart, text.offset, number});
      }
    }
  }

  // Walk the text area record by record; report the start of each stretch
  // of records that no help text covers. In a file with errors this would
  // only repeat them.
  if (!errors.empty()) return errors;
  std::sort(covered.begin(), covered.end());
  std::size_t next_cover = 0;
  std::uint64_t covered_until = 0;  // one past the last covered byte seen
  bool in_unreached = false;
  std::size_t at = kFirstTextOffset;
  while (at < file.size()) {
    if (is_terminator(file, at)) {
      ++at;
      continue;
    }
    while (next_cover < covered.size() && covered[next_cover].first <= at) {
      covered_until = std::max(covered_until, covered[next_cover].second + 1);
      ++next_cover;
    }
    if (at < covered_until) {
      in_unreached = false;
    } else if (!in_unreached) {
      notes.push_back({FindingKind::kTextUnreached, at, 0});
      in_unreached = true;
    }
    const std::size_t nul = file.find('\0', at);
    if (nul == HelpFileBytes::npos) break;
    at = nul + 1;
  }

  errors.insert(errors.end(), notes.begin(), notes.end());
  return errors;
}

}  // namespace korvan
