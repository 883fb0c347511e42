#include "korvan/help_file_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "formats/help_file_limit.h"
#include "formats/record_walk.h"

namespace korvan {
namespace {

// The check reads the text area in blocks of this size.
constexpr std::size_t kCheckBlockSize = std::size_t{1} << 18;

}  // namespace

bool is_error(FindingKind kind) {
  return kind != FindingKind::kEntryNotAtTextStart &&
         kind != FindingKind::kTextUnreached;
}

bool has_errors(const HelpFileCheck& check) {
  if (check.read_failed) return true;
  return std::any_of(
      check.findings.begin(), check.findings.end(),
      [](const Finding& finding) { return is_error(finding.kind); });
}

namespace {

struct EntryAt {
  std::uint32_t offset;
  int number;
};

// The state of the one pass over the text area: the record walk from 1024
// on, with every entry in it, which opens each help text at its entry and
// closes the open ones at its next terminator. Texts are numbered by
// number - 1.
struct Scan {
  HelpFileCheck* check = nullptr;
  RecordWalk walk;
  // The entries at 1024 or beyond, by offset; the next one to meet.
  std::array<EntryAt, kIndexEntries> entries{};
  std::size_t entry_count = 0;
  std::size_t next_entry_index = 0;
  // The record count at the start of each open text.
  std::array<std::uint64_t, kIndexEntries> records_before{};
  std::array<bool, kIndexEntries> not_at_text_start{};
  // Records ended so far (only differences are used).
  std::uint64_t records = 0;
  // The last record start no text covered began a stretch of such records.
  bool in_unreached = false;
  std::vector<std::uint64_t> unreached;

  std::uint64_t next_entry() const {
    return next_entry_index == entry_count ? kNoEntry
                                           : entries[next_entry_index].offset;
  }

  int take_entry(std::uint64_t at, unsigned char before) {
    const int k = entries[next_entry_index++].number - 1;
    not_at_text_start[static_cast<std::size_t>(k)] =
        at != kFirstTextOffset && before != kTextTerminator;
    return k;
  }

  void empty_text(int k, std::uint64_t at) {
    HelpTextSummary& text = check->texts[static_cast<std::size_t>(k)];
    text.state = HelpTextState::kDefined;
    text.end = at;
  }

  void open_text(RecordWalk& /*walk*/, int k, std::uint64_t /*at*/,
                 unsigned char /*byte*/) {
    records_before[static_cast<std::size_t>(k)] = records;
  }

  void close_text(int k, std::uint64_t terminator) {
    HelpTextSummary& text = check->texts[static_cast<std::size_t>(k)];
    text.state = HelpTextState::kDefined;
    text.end = terminator;
    text.records = records - records_before[static_cast<std::size_t>(k)];
    text.bytes = terminator - text.offset - text.records;
  }

  static bool goes_on() { return true; }

  void meet_record_start(const RecordWalk& at_walk, std::uint64_t at) {
    if (at_walk.open_count > 0) {
      in_unreached = false;
    } else if (!in_unreached) {
      unreached.push_back(at);
      in_unreached = true;
    }
  }

  void empty_records(const RecordWalk& at_walk, std::uint64_t at,
                     std::size_t count) {
    meet_record_start(at_walk, at);
    records += count;
  }

  void record_start(const RecordWalk& at_walk, const unsigned char* /*block*/,
                    std::size_t i, std::uint64_t base) {
    meet_record_start(at_walk, base + i);
  }

  std::size_t skip(RecordWalk& at_walk, const unsigned char* block,
                   std::size_t i, std::size_t stop);

  static void record_bytes(const RecordWalk& /*walk*/,
                           const unsigned char* /*block*/, std::size_t /*from*/,
                           std::size_t /*to*/) {}

  void record_end(RecordWalk& /*walk*/, std::uint64_t /*nul*/) { ++records; }
};

// Whether a record starts after the block, for a block that holds no entry
// and is read while no text is open: then only that matters.
bool record_starts_after(const unsigned char* block, std::size_t size,
                         bool at_record_start) {
  std::size_t i = size;
  while (i > 0 && block[i - 1] == kTextTerminator) --i;
  // A run of 0xFF after a NUL is a run of terminators, after a text byte it
  // is text; a block of 0xFF only keeps the state it began with.
  if (i == 0) return at_record_start;
  return block[i - 1] == kRecordEnd;
}

// While texts are open, the records in between only add to the count until
// the next terminator. Counts the NULs of whole chunks of [i, stop) in which
// no 0xFF follows a NUL, so that no terminator can stand there, with loops
// that run on whole vectors of bytes; returns where the chunks end.
std::size_t Scan::skip(RecordWalk& at_walk, const unsigned char* block,
                       std::size_t i, std::size_t stop) {
  constexpr std::size_t kChunk = 128;  // so that a byte holds the count
  while (at_walk.open_count > 0 && stop - i >= kChunk &&
         !(at_walk.at_record_start && block[i] == kTextTerminator)) {
    const unsigned char* chunk = block + i;
    unsigned char nuls = 0;
    unsigned char ffs = 0;
    for (std::size_t k = 0; k < kChunk; ++k) {
      nuls = static_cast<unsigned char>(nuls + (chunk[k] == kRecordEnd));
      ffs |= static_cast<unsigned char>(chunk[k] == kTextTerminator);
    }
    // Text rarely holds 0xFF at all; only then can a NUL be followed by one.
    unsigned char nul_then_ff = 0;
    if (ffs != 0) {
      for (std::size_t k = 0; k + 1 < kChunk; ++k) {
        nul_then_ff |= static_cast<unsigned char>(
            (chunk[k] == kRecordEnd) & (chunk[k + 1] == kTextTerminator));
      }
    }
    if (nul_then_ff != 0) break;
    const bool ends_record = chunk[kChunk - 1] == kRecordEnd;
    // A record starts inside the chunk, while texts are open.
    if (nuls > (ends_record ? 1u : 0u)) in_unreached = false;
    records += nuls;
    at_walk.at_record_start = ends_record;
    i += kChunk;
  }
  return i;
}

void scan_block(Scan& scan, const unsigned char* block, std::size_t size,
                std::uint64_t base) {
  RecordWalk& walk = scan.walk;
  if (walk.open_count == 0 && scan.in_unreached &&
      (scan.next_entry() - base >= size)) {
    walk.at_record_start =
        record_starts_after(block, size, walk.at_record_start);
    walk.previous = block[size - 1];
    return;
  }
  walk_records(walk, scan, block, size, base);
}

void add_findings(HelpFileCheck& check, const Scan& scan) {
  std::vector<Finding>& findings = check.findings;
  if (check.size < kIndexSize + 1) {
    findings.push_back({FindingKind::kTooShort, check.size, 0});
  } else if (scan.walk.previous != kTextTerminator) {
    findings.push_back({FindingKind::kLastByteNotEnd, check.size - 1, 0});
  }
  for (std::size_t k = 0; k < kIndexEntries; ++k) {
    HelpTextSummary& text = check.texts[k];
    const int number = static_cast<int>(k + 1);
    if (text.offset == 0) continue;
    if (text.offset < kFirstTextOffset) {
      findings.push_back({FindingKind::kEntryBeforeText, text.offset, number});
    } else if (text.offset >= check.size) {
      findings.push_back({FindingKind::kEntryPastEnd, text.offset, number});
    } else if (text.state != HelpTextState::kDefined) {
      findings.push_back({FindingKind::kTextNotClosed, text.offset, number});
    }
    if (text.state != HelpTextState::kDefined) {
      text = HelpTextSummary{HelpTextState::kBroken, text.offset, 0, 0, 0};
    }
  }
  // In a file with errors the notes would only repeat them.
  if (!findings.empty()) return;
  for (std::size_t k = 0; k < kIndexEntries; ++k) {
    if (check.texts[k].state == HelpTextState::kDefined &&
        scan.not_at_text_start[k]) {
      findings.push_back({FindingKind::kEntryNotAtTextStart,
                          check.texts[k].offset, static_cast<int>(k + 1)});
    }
  }
  for (std::uint64_t at : scan.unreached) {
    findings.push_back({FindingKind::kTextUnreached, at, 0});
  }
}

}  // namespace

HelpFileCheck check_help_file(HelpFileSource& source) {
  HelpFileCheck check;
  const std::uint64_t limit = limit_of(source);
  EncodedIndex index_bytes{};
  check.size = read_at(source, 0, index_bytes.data(), index_bytes.size());
  if (source.failed) {
    check.read_failed = true;
    return check;
  }
  if (check.size > limit) {
    check.findings.push_back({FindingKind::kTooLarge, limit, 0});
    return check;
  }
  if (check.size < kIndexSize) {
    check.findings.push_back({FindingKind::kTooShort, check.size, 0});
    return check;
  }

  Scan scan;
  scan.check = &check;
  for (std::size_t k = 0; k < kIndexEntries; ++k) {
    const std::uint32_t offset = decode_index_entry(index_bytes.data(), k);
    check.texts[k].offset = offset;
    if (offset >= kFirstTextOffset) {
      scan.entries[scan.entry_count++] = {offset, static_cast<int>(k + 1)};
    }
  }
  std::sort(scan.entries.begin(), scan.entries.begin() + scan.entry_count,
            [](const EntryAt& a, const EntryAt& b) {
              return a.offset != b.offset ? a.offset < b.offset
                                          : a.number < b.number;
            });

  // Up to one byte past the limit is read, to tell a file that ends at it
  // from one that goes on. `at` never passes the limit: the file is refused
  // once a byte beyond it is read.
  const std::unique_ptr<unsigned char[]> buffer(
      new unsigned char[kCheckBlockSize]);
  unsigned char* const block = buffer.get();
  std::uint64_t at = kIndexSize;
  for (;;) {
    const std::uint64_t room = limit - at;
    const std::size_t want = room < kCheckBlockSize
                                 ? static_cast<std::size_t>(room) + 1
                                 : kCheckBlockSize;
    const std::size_t got = read_at(source, at, block, want);
    if (source.failed) {
      check = HelpFileCheck{};
      check.read_failed = true;
      return check;
    }
    if (got == 0) break;
    if (at + got > limit) {
      check = HelpFileCheck{};
      check.size = at + got;
      check.findings.push_back({FindingKind::kTooLarge, limit, 0});
      return check;
    }
    scan_block(scan, block, got, at);
    at += got;
  }
  check.size = at;
  add_findings(check, scan);
  return check;
}

}  // namespace korvan
