#include "dump/decompiler.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "formats/empty_records.h"
#include "formats/line_piece.h"
#include "formats/record_walk.h"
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

void note_bad(DistinctText& text, std::uint64_t offset, const char* why) {
  if (why != nullptr && text.reason == nullptr) {
    text.reason = why;
    text.bad_offset = offset;
  }
}

// The vetting of the records of texts that overlap, in one record walk (see
// formats/record_walk.h) from the lowest offset to their common terminator,
// so that each byte is looked at once however many texts hold it. Texts are
// numbered by their place in `texts`, which is in the order of offsets.
struct Vetting {
  std::vector<DistinctText>* texts = nullptr;
  std::size_t next = 0;  // the next text to meet
  // The file no longer holds what the check found.
  bool failed = false;
  // Of the open texts, the ones joined inside the current record.
  std::size_t in_first_record = 0;
  std::uint64_t record_start_at = 0;
  bool record_non_text = false;
  bool record_breaks = false;
  // The block's first line break not yet looked at, or its size.
  std::size_t line_break = 0;
  std::size_t block_size = 0;

  DistinctText& text(int k) { return (*texts)[static_cast<std::size_t>(k)]; }

  std::uint64_t next_entry() const {
    return next < texts->size() ? (*texts)[next].offset : kNoEntry;
  }

  int take_entry(std::uint64_t /*at*/, unsigned char /*before*/) {
    return static_cast<int>(next++);
  }

  void empty_text(int k, std::uint64_t at) {
    if (text(k).end != at) failed = true;
  }

  void open_text(const RecordWalk& walk, int k, std::uint64_t at,
                 unsigned char byte) {
    if (walk.at_record_start) return;
    DistinctText& joined = text(k);
    joined.in_first_record = true;
    joined.joined_at = at;
    // An entry at a NUL begins with an empty record.
    joined.joined_non_text = byte != kRecordEnd && starts_as_non_text(byte);
    joined.joined_breaks = false;
    ++in_first_record;
  }

  void close_text(int k, std::uint64_t at) {
    if (text(k).end != at) failed = true;
  }

  // The texts that join the walk end at its terminator: nothing beyond it
  // is read.
  static bool goes_on() { return false; }

  // Empty records: every source can carry them.
  static void empty_records(const RecordWalk& /*walk*/, std::uint64_t /*at*/,
                            std::size_t /*count*/) {}

  void record_start(const RecordWalk& /*walk*/, const unsigned char* block,
                    std::size_t i, std::uint64_t base) {
    record_start_at = base + i;
    record_non_text = starts_as_non_text(block[i]);
    record_breaks = false;
  }

  static std::size_t skip(const RecordWalk& /*walk*/,
                          const unsigned char* /*block*/, std::size_t i,
                          std::size_t /*stop*/) {
    return i;
  }

  void record_bytes(const RecordWalk& walk, const unsigned char* block,
                    std::size_t /*from*/, std::size_t to) {
    if (line_break >= to) return;
    record_breaks = true;
    for (std::size_t i = 0; in_first_record > 0 && i < walk.open_count; ++i) {
      DistinctText& open = text(walk.open[i]);
      if (open.in_first_record) open.joined_breaks = true;
    }
    line_break = next_line_break(block, to, block_size);
  }

  void record_end(const RecordWalk& walk, std::uint64_t nul) {
    const char* why =
        inexpressible(nul - record_start_at, record_non_text, record_breaks);
    if (why == nullptr && in_first_record == 0) return;
    for (std::size_t i = 0; i < walk.open_count; ++i) {
      DistinctText& open = text(walk.open[i]);
      if (open.in_first_record) {
        open.in_first_record = false;
        note_bad(open, open.joined_at,
                 inexpressible(nul - open.joined_at, open.joined_non_text,
                               open.joined_breaks));
      } else {
        note_bad(open, record_start_at, why);
      }
    }
    in_first_record = 0;
  }
};

// Walks the records of every text once, in the order of their offsets, and
// notes each text's first record that no source line can carry. False if
// reading fails or the file no longer holds what the check found.
bool vet_texts(HelpFileSource& help_file, std::vector<DistinctText>& texts,
               Block& block) {
  Vetting vetting;
  vetting.texts = &texts;
  unsigned char* const bytes = block.bytes.get();
  while (vetting.next < texts.size()) {
    RecordWalk walk;
    vetting.in_first_record = 0;
    std::uint64_t at = texts[vetting.next].offset;
    const std::uint64_t end = texts[vetting.next].end;
    while (!walk.stopped) {
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>(block.size, end + 1 - at));
      const std::size_t got = read_at(help_file, at, bytes, want);
      if (help_file.failed || got == 0) return false;
      vetting.block_size = got;
      vetting.line_break = next_line_break(bytes, 0, got);
      walk_records(walk, vetting, bytes, got, at);
      if (vetting.failed) return false;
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
