#include "dump/decompiler.h"

#include <map>
#include <vector>

#include "formats/line_piece.h"
#include "formats/source_reader.h"

namespace korvan {
namespace {

const char kLineEnd[] = "\r\n";

// Why `record` cannot be a source line, or nullptr if it can.
const char* inexpressible(std::string_view record) {
  if (record.size() > kMaxLinePiece) return "laenger als 255 Bytes";
  if (!record.empty() && (record[0] == ';' || record[0] == '.')) {
    return "beginnt mit ';' oder '.'";
  }
  for (char c : record) {
    if (c == '\r' || c == '\n' ||
        static_cast<unsigned char>(c) == kEndOfInput) {
      return "enthaelt CR, LF oder 0x1A";
    }
  }
  return nullptr;
}

void append_marker(std::string& source, int number) {
  source += '.';
  source += std::to_string(number);
  source += kLineEnd;
}

void append_records(std::string& source,
                    const std::vector<std::string_view>& records) {
  for (std::string_view record : records) {
    source.append(record.data(), record.size());
    if (record.size() < kMaxLinePiece) source += kLineEnd;
  }
}

}  // namespace

DecompileResult decompile_help_file(HelpFileBytes file) {
  DecompileResult result;
  struct Group {
    std::vector<int> numbers;
    std::vector<std::string_view> records;
  };
  std::map<std::uint32_t, Group> by_offset;
  for (int number = 1; number <= static_cast<int>(kIndexEntries); ++number) {
    HelpText text = read_help_text(file, number);
    if (text.state == HelpTextState::kUndefined) continue;
    if (text.state == HelpTextState::kBroken) {
      result.bad_offset = text.offset;
      result.reason = "Hilfetext nicht lesbar";
      return result;
    }
    for (std::string_view record : text.records) {
      if (const char* why = inexpressible(record)) {
        result.bad_offset =
            static_cast<std::uint64_t>(record.data() - file.data());
        result.reason = why;
        return result;
      }
    }
    Group& group = by_offset[text.offset];
    group.numbers.push_back(number);
    group.records = std::move(text.records);
  }

  bool first = true;
  for (const auto& [offset, group] : by_offset) {
    if (group.records.empty()) {
      // Markers before any text share the first offset with what follows;
      // an empty line first lets the first marker close an empty text.
      if (first && by_offset.size() > 1) result.source += kLineEnd;
      for (int number : group.numbers) append_marker(result.source, number);
    } else if (first) {
      for (int number : group.numbers) append_marker(result.source, number);
      append_records(result.source, group.records);
    } else {
      for (int number : group.numbers) {
        append_marker(result.source, number);
        append_records(result.source, group.records);
      }
    }
    first = false;
  }
  result.ok = true;
  return result;
}

}  // namespace korvan
