#include "dump/decompiler.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "formats/empty_records.h"
#include "formats/line_piece.h"
#include "formats/source_reader.h"

namespace korvan {
namespace {

const char kLineEnd[] = "\r\n";

bool is_line_break(unsigned char byte) {
  return byte == '\r' || byte == '\n' || byte == kEndOfInput;
}

// The position of the first CR, LF or 0x1A in [from, size), or `size`. Text
// rarely holds one, so the records are vetted for them a block at a time,
// a vector of bytes at a time.
std::size_t next_line_break(const unsigned char* bytes, std::size_t from,
                            std::size_t size) {
  constexpr std::size_t kChunk = 64;
  std::size_t i = from;
  while (size - i >= kChunk) {
    // In bytes, so that a vector holds as many as it can.
    unsigned char breaks = 0;
    for (std::size_t k = 0; k < kChunk; ++k) {
      const unsigned char byte = bytes[i + k];
      breaks = static_cast<unsigned char>(
          breaks | (byte == '\r') | (byte == '\n') | (byte == kEndOfInput));
    }
    if (breaks != 0) break;
    i += kChunk;
  }
  while (i < size && !is_line_break(bytes[i])) ++i;
  return i;
}

bool starts_as_non_text(unsigned char first) {
  // A line with this first byte would be a comment or a marker.
  return kind_of_first_byte(first) != LineKind::kText;
}

// Why a record cannot be a source line, or nullptr if it can.
const char* inexpressible(std::uint64_t length, bool non_text, bool breaks) {
  if (length > kMaxLinePiece) return "laenger als 255 Bytes";
  if (non_text) return "beginnt mit ';' oder '.'";
  if (breaks) return "enthaelt CR, LF oder 0x1A";
  return nullptr;
}

// One block of the file at a time, for the vetting walk and the writing.
struct Block {
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t size = 0;
};

Block block_of(std::size_t size) {
  Block block;
  block.size = std::max<std::size_t>(size, 1);
  block.bytes.reset(new unsigned char[block.size]);
  return block;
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

// A help text's offset, read once however many numbers share it.
struct DistinctText {
  std::uint32_t offset = 0;
  std::uint64_t end = 0;  // the terminator's offset, from the check
  int number = 0;         // the lowest number at this offset
  // Its first record that no source line can carry, once found.
  const char* reason = nullptr;
  std::uint64_t bad_offset = 0;
  // The text began inside a record of the walk: its first record is the
  // rest of that one, from `joined_at` on.
  bool in_first_record = false;
  std::uint64_t joined_at = 0;
  bool joined_non_text = false;
  bool joined_breaks = false;
};

// One walk over the records of texts that overlap, from the lowest offset
// to their common terminator: every text's records are the walk's own from
// the first NUL behind its entry, so each byte is looked at once however
// many texts hold it.
struct Walk {
  std::vector<DistinctText>* texts = nullptr;
  // The texts begun and not yet closed.
  std::array<std::size_t, kIndexEntries> open{};
  std::size_t open_count = 0;
  std::size_t in_first_record = 0;  // of these, the ones joined mid-record
  bool at_record_start = true;
  std::uint64_t record_start = 0;
  bool record_non_text = false;
  bool record_breaks = false;
};

void note_bad(DistinctText& text, std::uint64_t offset, const char* why) {
  if (why != nullptr && text.reason == nullptr) {
    text.reason = why;
    text.bad_offset = offset;
  }
}

// Begins text `k`, whose entry points at `byte` at `offset`. False if the
// file no longer holds what the check found.
bool join_text(Walk& walk, std::size_t k, unsigned char byte,
               std::uint64_t offset) {
  if (!walk.at_record_start) {
    DistinctText& text = (*walk.texts)[k];
    // A reader starts at a record's start: a 0xFF here closes the text.
    if (byte == kTextTerminator) return text.end == offset;
    text.in_first_record = true;
    text.joined_at = offset;
    // An entry at a NUL begins with an empty record.
    text.joined_non_text = byte != kRecordEnd && starts_as_non_text(byte);
    text.joined_breaks = false;
    ++walk.in_first_record;
  }
  walk.open[walk.open_count++] = k;
  return true;
}

// The record holds a line break in the stretch just read.
void segment_breaks(Walk& walk) {
  walk.record_breaks = true;
  for (std::size_t i = 0; walk.in_first_record > 0 && i < walk.open_count;
       ++i) {
    DistinctText& text = (*walk.texts)[walk.open[i]];
    if (text.in_first_record) text.joined_breaks = true;
  }
}

// The record ends at the NUL at `nul`.
void end_record(Walk& walk, std::uint64_t nul) {
  walk.at_record_start = true;
  const char* why = inexpressible(nul - walk.record_start, walk.record_non_text,
                                  walk.record_breaks);
  if (why == nullptr && walk.in_first_record == 0) return;
  for (std::size_t i = 0; i < walk.open_count; ++i) {
    DistinctText& text = (*walk.texts)[walk.open[i]];
    if (text.in_first_record) {
      text.in_first_record = false;
      note_bad(text, text.joined_at,
               inexpressible(nul - text.joined_at, text.joined_non_text,
                             text.joined_breaks));
    } else {
      note_bad(text, walk.record_start, why);
    }
  }
  walk.in_first_record = 0;
}

// Walks the records of every text once, in the order of their offsets, and
// notes each text's first record that no source line can carry. False if
// reading fails or the file no longer holds what the check found.
bool vet_texts(HelpFileSource& help_file, std::vector<DistinctText>& texts,
               Block& block) {
  std::size_t next = 0;
  while (next < texts.size()) {
    Walk walk;
    walk.texts = &texts;
    std::uint64_t at = texts[next].offset;
    // The texts that join the walk end at its terminator: nothing beyond it
    // is read.
    const std::uint64_t end = texts[next].end;
    for (bool walking = true; walking;) {
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>(block.size, end + 1 - at));
      const std::size_t got = read_at(help_file, at, block.bytes.get(), want);
      if (help_file.failed || got == 0) return false;
      const unsigned char* const bytes = block.bytes.get();
      std::size_t line_break = next_line_break(bytes, 0, got);
      std::size_t i = 0;
      while (i < got) {
        std::size_t stop = got;
        if (next < texts.size() && texts[next].offset - at < got) {
          stop = static_cast<std::size_t>(texts[next].offset - at);
        }
        if (i == stop) {
          if (!join_text(walk, next, bytes[i], at + i)) return false;
          ++next;
          continue;
        }
        if (walk.at_record_start) {
          if (bytes[i] == kTextTerminator) {
            for (std::size_t k = 0; k < walk.open_count; ++k) {
              if (texts[walk.open[k]].end != at + i) return false;
            }
            walking = false;
            break;
          }
          if (bytes[i] == kRecordEnd) {
            // Empty records: every source can carry them.
            i += leading_nuls(bytes + i, stop - i);
            continue;
          }
          walk.at_record_start = false;
          walk.record_start = at + i;
          walk.record_non_text = starts_as_non_text(bytes[i]);
          walk.record_breaks = false;
        }
        const void* nul = std::memchr(bytes + i, kRecordEnd, stop - i);
        const std::size_t piece_end =
            nul == nullptr
                ? stop
                : static_cast<std::size_t>(
                      static_cast<const unsigned char*>(nul) - bytes);
        if (line_break < piece_end) {
          segment_breaks(walk);
          line_break = next_line_break(bytes, piece_end, got);
        }
        if (nul == nullptr) {
          i = piece_end;
        } else {
          end_record(walk, at + piece_end);
          i = piece_end + 1;
        }
      }
      at += got;
    }
  }
  return true;
}

void write_marker(DataOutput& output, int number) {
  write_data(output, ".");
  write_data(output, std::to_string(number));
  write_data(output, kLineEnd);
}

// Writes the records of a text that holds at least one as source lines, a
// block at a time, runs of empty records as runs of line ends. False if the
// file could not be read or no longer holds the text that the check found.
bool write_records(HelpFileSource& help_file, const HelpTextSummary& text,
                   Block& block, DataOutput& output) {
  std::uint64_t at = text.offset;
  std::uint64_t length = 0;     // of the record so far
  std::uint64_t line_ends = 0;  // of empty records, not yet written
  bool at_record_start = true;
  const unsigned char* const bytes = block.bytes.get();
  while (!output.failed) {
    // Up to the terminator, and not beyond.
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(block.size, text.end + 1 - at));
    const std::size_t got = read_at(help_file, at, block.bytes.get(), want);
    if (help_file.failed || got == 0) return false;
    std::size_t i = 0;
    while (i < got) {
      if (at_record_start) {
        if (bytes[i] == kTextTerminator) {
          write_line_ends(output, line_ends);
          return at + i == text.end || output.failed;
        }
        if (bytes[i] == kRecordEnd) {
          const std::size_t run = leading_nuls(bytes + i, got - i);
          line_ends += run;
          i += run;
          continue;
        }
        write_line_ends(output, line_ends);
        line_ends = 0;
        at_record_start = false;
      }
      const void* nul = std::memchr(bytes + i, kRecordEnd, got - i);
      const std::size_t piece_end =
          nul == nullptr ? got
                         : static_cast<std::size_t>(
                               static_cast<const unsigned char*>(nul) - bytes);
      const std::string_view piece(reinterpret_cast<const char*>(bytes) + i,
                                   piece_end - i);
      length += piece.size();
      if (nul == nullptr) {
        write_data(output, piece);
        i = piece_end;
        continue;
      }
      // A record of 255 bytes ends its source line without a line end.
      write_line(output, piece, length < kMaxLinePiece);
      length = 0;
      at_record_start = true;
      i = piece_end + 1;
    }
    at += got;
  }
  return true;
}

}  // namespace

DecompilePlan plan_decompile(HelpFileSource& help_file,
                             const HelpFileCheck& check,
                             std::size_t block_size) {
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
  // Each offset once, with its lowest number (plan.texts is in the order of
  // offset, then number); the record reported is the first in the lowest
  // numbered text that holds one.
  std::vector<DistinctText> distinct;
  for (const auto& [offset, number] : plan.texts) {
    if (!distinct.empty() && distinct.back().offset == offset) continue;
    DistinctText text;
    text.offset = offset;
    text.end = plan.summaries[static_cast<std::size_t>(number - 1)].end;
    text.number = number;
    distinct.push_back(text);
  }
  Block block = block_of(block_size);
  if (!vet_texts(help_file, distinct, block)) {
    plan.problem = DecompileProblem::kReadError;
    return plan;
  }
  const DistinctText* bad = nullptr;
  for (const DistinctText& text : distinct) {
    if (text.reason != nullptr &&
        (bad == nullptr || text.number < bad->number)) {
      bad = &text;
    }
  }
  if (bad != nullptr) {
    plan.problem = DecompileProblem::kInexpressible;
    plan.bad_offset = bad->bad_offset;
    plan.reason = bad->reason;
  }
  return plan;
}

bool write_decompiled_source(HelpFileSource& help_file,
                             const DecompilePlan& plan, DataOutput& output,
                             std::size_t block_size) {
  const auto& texts = plan.texts;
  Block block = block_of(block_size);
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
      if (!write_records(help_file, text, block, output)) return false;
    } else {
      for (std::size_t j = i; j < group_end; ++j) {
        write_marker(output, texts[j].second);
        if (!write_records(help_file, text, block, output)) return false;
      }
    }
    i = group_end;
  }
  return true;
}

DecompileResult decompile_help_file(std::string_view file,
                                    std::size_t block_size) {
  DecompileResult result;
  HelpFileSource help_file = help_file_source(file);
  const HelpFileCheck check = check_help_file(help_file);
  result.plan = plan_decompile(help_file, check, block_size);
  if (result.plan.problem != DecompileProblem::kNone) return result;
  DataOutput output = data_output(result.source);
  result.ok =
      write_decompiled_source(help_file, result.plan, output, block_size) &&
      finish_data(output);
  return result;
}

}  // namespace korvan
