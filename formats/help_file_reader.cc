#include "korvan/help_file_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "formats/file_seek.h"

namespace korvan {
namespace {

// The check reads the text area in blocks of this size.
constexpr std::size_t kCheckBlockSize = std::size_t{1} << 18;

// The limit that holds for `source`: no offset of the format reaches past
// 2^32, so a larger limit says nothing more.
std::uint64_t limit_of(const HelpFileSource& source) {
  return std::min(source.limit, kMaxHelpFileSize);
}

}  // namespace

HelpFileSource help_file_source(std::FILE* file) {
  HelpFileSource source;
  source.file = file;
  // A stream that failed to open is a read error, never an empty file.
  source.failed = file == nullptr;
  return source;
}

HelpFileSource help_file_source(std::string_view bytes) {
  HelpFileSource source;
  source.bytes = bytes;
  return source;
}

std::size_t read_at(HelpFileSource& source, std::uint64_t offset,
                    unsigned char* into, std::size_t size) {
  if (source.failed || size == 0 || offset > kMaxHelpFileSize) return 0;
  if (source.file == nullptr) {
    if (offset >= source.bytes.size()) return 0;
    const std::size_t count = static_cast<std::size_t>(
        std::min<std::uint64_t>(size, source.bytes.size() - offset));
    std::memcpy(into, source.bytes.data() + offset, count);
    return count;
  }
  // The caller may have moved the stream since the last read: every read
  // seeks first, which costs little next to the read.
  const bool first = !source.read_started;
  source.read_started = true;
  if (!source.cannot_seek && !seek_to(source.file, offset)) {
    if (!first || offset != 0) {
      source.failed = true;
      return 0;
    }
    source.cannot_seek = true;  // a pipe: read on from where it stands
    source.position = 0;
  }
  if (source.cannot_seek && offset != source.position) {
    source.failed = true;
    return 0;
  }
  const std::size_t got = std::fread(into, 1, size, source.file);
  source.position = offset + got;
  if (got < size && std::ferror(source.file) != 0) source.failed = true;
  return got;
}

bool read_index(HelpFileSource& source, Index& index) {
  EncodedIndex bytes{};
  if (read_at(source, 0, bytes.data(), bytes.size()) != bytes.size() ||
      source.failed) {
    return false;
  }
  index = decode_index(bytes.data());
  return true;
}

HelpTextState open_help_text(HelpTextReader& reader, HelpFileSource& source,
                             int number, std::size_t block_size) {
  reader.source = &source;
  reader.offset = 0;
  reader.state = HelpTextState::kNoSuchNumber;
  if (number < 1 || number > static_cast<int>(kIndexEntries)) {
    return reader.state;
  }
  Index index{};
  if (!read_index(source, index)) {
    reader.state =
        source.failed ? HelpTextState::kReadError : HelpTextState::kNoIndex;
    return reader.state;
  }
  return open_help_text_at(
      reader, source, index[static_cast<std::size_t>(number - 1)], block_size);
}

HelpTextState open_help_text_at(HelpTextReader& reader, HelpFileSource& source,
                                std::uint32_t offset, std::size_t block_size) {
  reader.source = &source;
  reader.offset = offset;
  reader.end = 0;
  reader.block_offset = offset;
  reader.begin = 0;
  reader.filled = 0;
  reader.at_record_start = true;
  if (offset == 0) {
    reader.state = HelpTextState::kUndefined;
  } else if (offset < kFirstTextOffset) {
    reader.state = HelpTextState::kBroken;
  } else {
    reader.block.resize(
        std::min(std::max<std::size_t>(block_size, 1), kMaxReadBlockSize));
    reader.state = HelpTextState::kReading;
  }
  return reader.state;
}

bool next_record_piece(HelpTextReader& reader, RecordPiece& piece) {
  if (reader.state != HelpTextState::kReading) return false;
  if (reader.begin == reader.filled) {
    HelpFileSource& source = *reader.source;
    const std::uint64_t at = reader.block_offset + reader.filled;
    const std::uint64_t limit = limit_of(source);
    const std::uint64_t room = limit > at ? limit - at : 0;
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(reader.block.size(), room));
    const std::size_t got = read_at(source, at, reader.block.data(), want);
    if (source.failed) {
      reader.state = HelpTextState::kReadError;
      return false;
    }
    if (got == 0) {
      // The end of the file, or the limit: no terminator follows.
      reader.state = HelpTextState::kBroken;
      return false;
    }
    reader.block_offset = at;
    reader.begin = 0;
    reader.filled = got;
  }
  const unsigned char* block = reader.block.data();
  if (reader.at_record_start && block[reader.begin] == kTextTerminator) {
    reader.state = HelpTextState::kDefined;
    reader.end = reader.block_offset + reader.begin;
    return false;
  }
  const void* nul = std::memchr(block + reader.begin, kRecordEnd,
                                reader.filled - reader.begin);
  const std::size_t stop =
      nul == nullptr ? reader.filled
                     : static_cast<std::size_t>(
                           static_cast<const unsigned char*>(nul) - block);
  piece.bytes = std::string_view(
      reinterpret_cast<const char*>(block + reader.begin), stop - reader.begin);
  piece.offset = reader.block_offset + reader.begin;
  piece.record_starts = reader.at_record_start;
  piece.record_ends = nul != nullptr;
  reader.at_record_start = piece.record_ends;
  reader.begin = nul == nullptr ? stop : stop + 1;
  return true;
}

std::string state_message(HelpTextState state, int number) {
  std::string text = "Hilfstext " + std::to_string(number);
  switch (state) {
    case HelpTextState::kDefined:
      return text + " ist vorhanden";
    case HelpTextState::kUndefined:
      return text + " ist nicht vorhanden";
    case HelpTextState::kBroken:
      return "Fehler: " + text +
             " ist beschaedigt (Eintrag ausserhalb des Textbereichs oder "
             "kein abschliessendes 0xFF)";
    case HelpTextState::kNoSuchNumber:
      return "Hilfstextnummer " + std::to_string(number) +
             " ist nicht 1 bis 256";
    case HelpTextState::kNoIndex:
      return "Fehler: Datei ist kuerzer als der Index";
    case HelpTextState::kReadError:
      return "Datei kann nicht gelesen werden";
    case HelpTextState::kTooLong:
      return text + " ist laenger als erlaubt";
    case HelpTextState::kReading:
      return text + " wird gelesen";
  }
  return text;
}

namespace {

// What read_help_text holds for a record of `bytes` bytes: the string, and
// its own allocation unless it is empty (its end and rounding included).
std::uint64_t record_cost(std::uint64_t bytes) {
  return sizeof(std::string) + (bytes == 0 ? 0 : bytes + 16);
}

}  // namespace

HelpText read_help_text(HelpFileSource& source, int number,
                        std::uint64_t max_size) {
  // Help texts are short: a small block keeps the look cheap.
  constexpr std::size_t kTextBlockSize = 4096;
  // Beyond this no vector or array can be made anyway.
  const std::uint64_t bound = std::min<std::uint64_t>(max_size, PTRDIFF_MAX);
  HelpTextReader reader;
  HelpText text;
  open_help_text(reader, source, number, kTextBlockSize);
  text.offset = reader.offset;

  // First the text's cost, without keeping anything: the records, and the
  // longest record that crosses a block end (`joined`: the current one
  // does), which is put together in a buffer of its own.
  std::uint64_t records = 0;
  std::uint64_t cost = 0;
  std::uint64_t record = 0;  // bytes of the record read so far
  std::uint64_t longest_joined = 0;
  bool joined = false;
  RecordPiece piece;
  while (next_record_piece(reader, piece)) {
    if (piece.record_starts) {
      record = 0;
      joined = !piece.record_ends;
    }
    record += piece.bytes.size();
    if (joined) longest_joined = std::max(longest_joined, record);
    if (cost + record_cost(record) + longest_joined > bound) {
      text.state = HelpTextState::kTooLong;
      return text;
    }
    if (piece.record_ends) {
      ++records;
      cost += record_cost(record);
    }
  }
  text.state = reader.state;
  if (text.state != HelpTextState::kDefined) return text;
  text.end = reader.end;

  // Then the records, each in a string of its own size. A file that reads
  // otherwise this time has changed in between.
  text.records.reserve(static_cast<std::size_t>(records));
  const std::unique_ptr<char[]> buffer(
      new char[static_cast<std::size_t>(longest_joined)]);
  std::size_t filled = 0;
  std::uint64_t kept = 0;
  bool changed = false;
  open_help_text_at(reader, source, text.offset, kTextBlockSize);
  while (!changed && next_record_piece(reader, piece)) {
    if (piece.record_starts) filled = 0;
    const bool whole = piece.record_starts && piece.record_ends;
    changed = text.records.size() == records ||
              (!whole && piece.bytes.size() > longest_joined - filled);
    if (changed) break;
    if (whole) {
      text.records.emplace_back(piece.bytes);
    } else {
      std::memcpy(buffer.get() + filled, piece.bytes.data(),
                  piece.bytes.size());
      filled += piece.bytes.size();
      if (piece.record_ends) text.records.emplace_back(buffer.get(), filled);
    }
    if (piece.record_ends) {
      kept += record_cost(text.records.back().size());
      changed = kept > cost;
    }
  }
  if (changed || reader.state != HelpTextState::kDefined ||
      reader.end != text.end || text.records.size() != records) {
    text = HelpText{HelpTextState::kReadError, text.offset, 0, {}};
  }
  return text;
}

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

// The state of the one pass over the text area. The records are walked from
// 1024 on; every entry is met at its offset, in the order of the offsets,
// whether at a record's start or inside one. From the first NUL after it, a
// help text's records are the walk's own records, so each text is open from
// its entry to the walk's next terminator, and all open texts close there.
struct Scan {
  HelpFileCheck* check = nullptr;
  // The entries at 1024 or beyond, by offset; the next one to meet.
  std::array<EntryAt, kIndexEntries> entries{};
  std::size_t entry_count = 0;
  std::size_t next_entry = 0;
  // The help texts begun and not yet closed, and the record count at the
  // start of each (by number - 1).
  std::array<int, kIndexEntries> open{};
  std::size_t open_count = 0;
  std::array<std::uint64_t, kIndexEntries> records_before{};
  std::array<bool, kIndexEntries> not_at_text_start{};
  // Records ended so far (only differences are used).
  std::uint64_t records = 0;
  bool at_record_start = true;
  // The byte before the current block.
  unsigned char previous = kTextTerminator;
  // The last record start no text covered began a stretch of such records.
  bool in_unreached = false;
  std::vector<std::uint64_t> unreached;
};

// The offset in the block of the next entry, or `size` if it lies beyond.
std::size_t next_entry_in_block(const Scan& scan, std::uint64_t base,
                                std::size_t size) {
  if (scan.next_entry == scan.entry_count) return size;
  const std::uint64_t offset = scan.entries[scan.next_entry].offset;
  return offset - base < size ? static_cast<std::size_t>(offset - base) : size;
}

// Begins the help texts whose entries point at block[i].
void begin_texts(Scan& scan, const unsigned char* block, std::size_t i,
                 std::uint64_t base) {
  const std::uint64_t at = base + i;
  const unsigned char before = i > 0 ? block[i - 1] : scan.previous;
  while (scan.next_entry < scan.entry_count &&
         scan.entries[scan.next_entry].offset == at) {
    const std::size_t k =
        static_cast<std::size_t>(scan.entries[scan.next_entry].number - 1);
    ++scan.next_entry;
    scan.not_at_text_start[k] =
        at != kFirstTextOffset && before != kTextTerminator;
    if (block[i] == kTextTerminator) {
      // A reader starts at a record's start: this 0xFF closes the text,
      // even inside another text's record.
      HelpTextSummary& text = scan.check->texts[k];
      text.state = HelpTextState::kDefined;
      text.end = at;
    } else {
      scan.records_before[k] = scan.records;
      scan.open[scan.open_count++] = static_cast<int>(k);
    }
  }
}

void close_texts(Scan& scan, std::uint64_t terminator) {
  for (std::size_t i = 0; i < scan.open_count; ++i) {
    const std::size_t k = static_cast<std::size_t>(scan.open[i]);
    HelpTextSummary& text = scan.check->texts[k];
    text.state = HelpTextState::kDefined;
    text.end = terminator;
    text.records = scan.records - scan.records_before[k];
    text.bytes = terminator - text.offset - text.records;
  }
  scan.open_count = 0;
}

void meet_record_start(Scan& scan, std::uint64_t at) {
  if (scan.open_count > 0) {
    scan.in_unreached = false;
  } else if (!scan.in_unreached) {
    scan.unreached.push_back(at);
    scan.in_unreached = true;
  }
}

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
std::size_t skip_open_stretch(Scan& scan, const unsigned char* block,
                              std::size_t i, std::size_t stop) {
  constexpr std::size_t kChunk = 128;  // so that a byte holds the count
  while (scan.open_count > 0 && stop - i >= kChunk &&
         !(scan.at_record_start && block[i] == kTextTerminator)) {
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
    if (nuls > (ends_record ? 1u : 0u)) scan.in_unreached = false;
    scan.records += nuls;
    scan.at_record_start = ends_record;
    i += kChunk;
  }
  return i;
}

void scan_block(Scan& scan, const unsigned char* block, std::size_t size,
                std::uint64_t base) {
  if (scan.open_count == 0 && scan.in_unreached &&
      next_entry_in_block(scan, base, size) == size) {
    scan.at_record_start =
        record_starts_after(block, size, scan.at_record_start);
    scan.previous = block[size - 1];
    return;
  }
  std::size_t i = 0;
  while (i < size) {
    const std::size_t entry_at = next_entry_in_block(scan, base, size);
    if (entry_at == i) {
      begin_texts(scan, block, i, base);
      continue;
    }
    if (scan.at_record_start) {
      if (block[i] == kTextTerminator) {
        close_texts(scan, base + i);
        ++i;
        continue;
      }
      meet_record_start(scan, base + i);
      scan.at_record_start = false;
    }
    i = skip_open_stretch(scan, block, i, entry_at);
    if (i == entry_at || scan.at_record_start) continue;
    // Inside a record: on to its NUL, but not past the next entry.
    const void* nul = std::memchr(block + i, kRecordEnd, entry_at - i);
    if (nul == nullptr) {
      i = entry_at;
      continue;
    }
    ++scan.records;
    scan.at_record_start = true;
    i = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) -
                                 block) +
        1;
  }
  scan.previous = block[size - 1];
}

void add_findings(HelpFileCheck& check, const Scan& scan) {
  std::vector<Finding>& findings = check.findings;
  if (check.size < kIndexSize + 1) {
    findings.push_back({FindingKind::kTooShort, check.size, 0});
  } else if (scan.previous != kTextTerminator) {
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
