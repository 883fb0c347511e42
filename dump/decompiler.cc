#include "dump/decompiler.h"

#include <algorithm>
#include <utility>

#include "formats/line_piece.h"
#include "formats/source_reader.h"

namespace korvan {
namespace {

const char kLineEnd[] = "\r\n";

// What one record of a text is, read piece by piece, as far as a source
// line is concerned.
struct RecordShape {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool starts_as_non_text = false;  // with ';' or '.'
  bool holds_line_break = false;    // CR, LF or 0x1A
};

void add_piece(RecordShape& shape, const RecordPiece& piece) {
  if (piece.record_starts) {
    shape = RecordShape{};
    shape.offset = piece.offset;
    // A line with this first byte would be a comment or a marker.
    LinePiece first;
    first.bytes = reinterpret_cast<const unsigned char*>(piece.bytes.data());
    first.length = std::min<std::size_t>(piece.bytes.size(), 1);
    shape.starts_as_non_text =
        first.length == 1 && line_kind(first) != LineKind::kText;
  }
  shape.length += piece.bytes.size();
  // Without an early exit the loop runs on whole vectors of bytes.
  const auto* bytes =
      reinterpret_cast<const unsigned char*>(piece.bytes.data());
  unsigned breaks = 0;
  for (std::size_t i = 0; i < piece.bytes.size(); ++i) {
    breaks |= static_cast<unsigned>(bytes[i] == '\r') |
              static_cast<unsigned>(bytes[i] == '\n') |
              static_cast<unsigned>(bytes[i] == kEndOfInput);
  }
  shape.holds_line_break = shape.holds_line_break || breaks != 0;
}

// Why the record cannot be a source line, or nullptr if it can.
const char* inexpressible(const RecordShape& shape) {
  if (shape.length > kMaxLinePiece) return "laenger als 255 Bytes";
  if (shape.starts_as_non_text) return "beginnt mit ';' oder '.'";
  if (shape.holds_line_break) return "enthaelt CR, LF oder 0x1A";
  return nullptr;
}

// The bytes of a help text in the recompiled file: records and NULs.
std::uint64_t text_size(const HelpTextSummary& text) {
  return text.bytes + text.records;
}

// The size of the file compiled from the planned source, by the compiler's
// rules: a terminator at every marker once text has been written, and one
// at the end.
std::uint64_t recompiled_size(const DecompilePlan& plan) {
  std::uint64_t size = kIndexSize + 1;
  const auto& texts = plan.texts;
  if (texts.empty()) return size;
  const std::uint32_t first_offset = texts.front().first;
  const HelpTextSummary& first =
      plan.summaries[static_cast<std::size_t>(texts.front().second - 1)];
  const bool one_offset = texts.back().first == first_offset;
  std::size_t markers_before_text = 0;
  if (first.records > 0) {
    // The first offset's markers stand before its one copy.
    for (const auto& [offset, number] : texts) {
      if (offset == first_offset) ++markers_before_text;
    }
    size += text_size(first);
  } else if (!one_offset) {
    size += 1;  // the empty line before the first marker
  } else {
    return size;  // markers only: no text, no terminator at them
  }
  size += texts.size() - markers_before_text;
  for (const auto& [offset, number] : texts) {
    if (offset != first_offset) {
      size += text_size(plan.summaries[static_cast<std::size_t>(number - 1)]);
    }
  }
  return size;
}

// Reads the text at `offset` once, to its terminator at `end`, and notes
// its first record that no source line can carry.
bool verify_text(HelpFileSource& source, std::uint32_t offset,
                 std::uint64_t end, DecompilePlan& plan) {
  HelpTextReader reader;
  open_help_text_at(reader, source, offset);
  RecordShape shape;
  RecordPiece piece;
  while (next_record_piece(reader, piece)) {
    add_piece(shape, piece);
    if (!piece.record_ends) continue;
    if (const char* why = inexpressible(shape)) {
      plan.problem = DecompileProblem::kInexpressible;
      plan.bad_offset = shape.offset;
      plan.reason = why;
      return false;
    }
  }
  if (reader.state != HelpTextState::kDefined || reader.end != end) {
    plan.problem = DecompileProblem::kReadError;
    return false;
  }
  return true;
}

void write_marker(DataOutput& output, int number) {
  write_data(output, ".");
  write_data(output, std::to_string(number));
  write_data(output, kLineEnd);
}

bool write_records(HelpFileSource& source, const HelpTextSummary& text,
                   DataOutput& output) {
  HelpTextReader reader;
  open_help_text_at(reader, source, text.offset);
  std::uint64_t length = 0;
  RecordPiece piece;
  while (next_record_piece(reader, piece) && !output.failed) {
    write_data(output, piece.bytes);
    length += piece.bytes.size();
    if (piece.record_ends) {
      if (length < kMaxLinePiece) write_data(output, kLineEnd);
      length = 0;
    }
  }
  return output.failed ||
         (reader.state == HelpTextState::kDefined && reader.end == text.end);
}

}  // namespace

DecompilePlan plan_decompile(HelpFileSource& source,
                             const HelpFileCheck& check) {
  DecompilePlan plan;
  plan.summaries = check.texts;
  if (check.read_failed) {
    plan.problem = DecompileProblem::kReadError;
    return plan;
  }
  if (has_errors(check)) {
    plan.problem = DecompileProblem::kBrokenText;
    plan.reason = "Hilfstext nicht lesbar";
    for (const HelpTextSummary& text : check.texts) {
      if (text.state == HelpTextState::kBroken) {
        plan.bad_offset = text.offset;
        break;
      }
    }
    return plan;
  }
  for (std::size_t k = 0; k < kIndexEntries; ++k) {
    if (check.texts[k].state == HelpTextState::kDefined) {
      plan.texts.emplace_back(check.texts[k].offset, static_cast<int>(k + 1));
    }
  }
  std::sort(plan.texts.begin(), plan.texts.end());
  plan.recompiled_size = recompiled_size(plan);
  if (plan.recompiled_size > kMaxHelpFileSize) {
    plan.problem = DecompileProblem::kTooLarge;
    return plan;
  }
  // By number, so that the record reported is the first in the lowest
  // numbered text that holds one; each offset is read once.
  std::vector<std::uint32_t> verified;
  for (const HelpTextSummary& text : check.texts) {
    if (text.state != HelpTextState::kDefined ||
        std::find(verified.begin(), verified.end(), text.offset) !=
            verified.end()) {
      continue;
    }
    verified.push_back(text.offset);
    if (!verify_text(source, text.offset, text.end, plan)) return plan;
  }
  return plan;
}

bool write_decompiled_source(HelpFileSource& source, const DecompilePlan& plan,
                             DataOutput& output) {
  const auto& texts = plan.texts;
  const bool one_offset =
      texts.empty() || texts.back().first == texts.front().first;
  for (std::size_t i = 0; i < texts.size() && !output.failed;) {
    const std::uint32_t offset = texts[i].first;
    std::size_t group_end = i;
    while (group_end < texts.size() && texts[group_end].first == offset) {
      ++group_end;
    }
    const HelpTextSummary& text =
        plan.summaries[static_cast<std::size_t>(texts[i].second - 1)];
    const bool first = i == 0;
    if (text.records == 0) {
      // Markers before any text share the first offset with what follows;
      // an empty line first lets the first marker close an empty text.
      if (first && !one_offset) write_data(output, kLineEnd);
      for (std::size_t j = i; j < group_end; ++j) {
        write_marker(output, texts[j].second);
      }
    } else if (first) {
      for (std::size_t j = i; j < group_end; ++j) {
        write_marker(output, texts[j].second);
      }
      if (!write_records(source, text, output)) return false;
    } else {
      for (std::size_t j = i; j < group_end; ++j) {
        write_marker(output, texts[j].second);
        if (!write_records(source, text, output)) return false;
      }
    }
    i = group_end;
  }
  return true;
}

DecompileResult decompile_help_file(std::string_view file) {
  DecompileResult result;
  HelpFileSource source = help_file_source(file);
  const HelpFileCheck check = check_help_file(source);
  result.plan = plan_decompile(source, check);
  if (result.plan.problem != DecompileProblem::kNone) return result;
  DataOutput output = data_output(result.source);
  result.ok = write_decompiled_source(source, result.plan, output) &&
              finish_data(output);
  return result;
}

}  // namespace korvan
