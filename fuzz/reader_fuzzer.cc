// Coverage-guided fuzz target: arbitrary bytes as a compiled help file,
// through every entry point of the reader, the check and the decompiler.
// The bytes are read from memory and from a temporary file (also one that
// the caller moves between pieces), and in blocks of a size taken from the
// input; every way must give the same texts, the check's sums must be what
// reading each text gives, and a source that the decompiler writes must
// compile into a file with the same help texts 1 to 256, of the size it
// planned.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "dump/decompiler.h"
#include "korvan/help_file.h"
#include "korvan/help_file_reader.h"
#include "tests/in_process_compile.h"

namespace {

using korvan::HelpFileCheck;
using korvan::HelpFileSource;
using korvan::HelpText;
using korvan::HelpTextState;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// The sizes of the findings are compared before the loop, which keeps index i valid in both lists.
// Order counts: the same findings in another sequence are a difference.
bool same_check(const HelpFileCheck& a, const HelpFileCheck& b) {
  if (a.read_failed != b.read_failed || a.size != b.size ||
      a.findings.size() != b.findings.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.findings.size(); ++i) {
    if (a.findings[i].kind != b.findings[i].kind ||
        a.findings[i].offset != b.findings[i].offset ||
        a.findings[i].number != b.findings[i].number) {
      return false;
    }
  }
  for (std::size_t k = 0; k < korvan::kIndexEntries; ++k) {
    const korvan::HelpTextSummary& x = a.texts[k];
    const korvan::HelpTextSummary& y = b.texts[k];
    if (x.state != y.state || x.offset != y.offset || x.end != y.end ||
        x.records != y.records || x.bytes != y.bytes) {
      return false;
    }
  }
  return true;
}

// Help text `number` read piece by piece in blocks of `block` bytes. With
// `moved`, the caller moves that stream (the source's own) back to the start
// after every piece, which the reader must not notice.
HelpText read_in_blocks(HelpFileSource& source, int number, std::size_t block,
                        std::FILE* moved = nullptr) {
  korvan::HelpTextReader reader;
  HelpText text;
  korvan::open_help_text(reader, source, number, block);
  korvan::RecordPiece piece;
  while (korvan::next_record_piece(reader, piece)) {
    if (piece.bytes.size() > block) fault("a piece larger than the block");
    if (piece.record_starts) text.records.emplace_back();
    // The first piece must carry record_starts; without this stop, back() on an empty vector would
    // be undefined.
    if (text.records.empty()) fault("a piece before any record start");
    text.records.back().append(piece.bytes);
    if (moved != nullptr) std::rewind(moved);
  }
  text.state = reader.state;
  text.offset = reader.offset;
  text.end = reader.end;
  // Pieces of a text that turns out broken have been collected by now, whereas read_help_text
  // keeps records only for kDefined. Without the clear, same_text would report a difference for
  // each such text.
  if (text.state != HelpTextState::kDefined) text.records.clear();
  return text;
}

bool same_text(const HelpText& a, const HelpText& b) {
  return a.state == b.state && a.offset == b.offset && a.end == b.end &&
         a.records == b.records;
}

void check_entry_points(const std::string& file, std::size_t block) {
  HelpFileSource memory = korvan::help_file_source(file);
  // Both ends of the valid range, their neighbours just outside, and negatives down to INT_MIN,
  // where computing number - 1 would overflow.
  for (int number : {0, 1, 256, 257, -1, INT_MIN}) {
    const HelpText text = korvan::read_help_text(memory, number);
    const bool valid = number >= 1 && number <= 256;
    if (!valid && text.state != HelpTextState::kNoSuchNumber) {
      fault("a number outside 1 to 256 was looked up");
    }
    if (valid && file.size() < korvan::kIndexSize &&
        text.state != HelpTextState::kNoIndex) {
      fault("a file shorter than the index gave a text");
    }
    if (!same_text(text, read_in_blocks(memory, number, block))) {
      fault("reading in small blocks differs");
    }
  }
  korvan::Index index{};
  // Success must depend on length alone: 1023 bytes give false, 1024 give true whatever they hold.
  if (korvan::read_index(memory, index) != (file.size() >= 1024)) {
    fault("read_index misjudges the file's length");
  }
}

void check_sums(const std::string& file, const HelpFileCheck& check) {
  HelpFileSource memory = korvan::help_file_source(file);
  for (int number = 1; number <= 256; ++number) {
    const HelpText text = korvan::read_help_text(memory, number);
    const korvan::HelpTextSummary& sum =
        check.texts[static_cast<std::size_t>(number - 1)];
    // Without an index the check has no entry to judge, so its summary must still show the default
    // state kUndefined, while reading the text says kNoIndex.
    if (text.state == HelpTextState::kNoIndex) {
      if (sum.state != HelpTextState::kUndefined) fault("a text without index");
      continue;
    }
    if (sum.state != text.state || sum.offset != text.offset) {
      fault("the check's state of a text differs from reading it");
    }
    // End, records and bytes of a summary hold only for kDefined; for a broken text, state and
    // offset are all there is to compare.
    if (text.state != HelpTextState::kDefined) continue;
    std::uint64_t bytes = 0;
    // NULs are not counted: the records "ab" and "" make 2 records and 2 bytes.
    for (const std::string& record : text.records) bytes += record.size();
    if (sum.end != text.end || sum.records != text.records.size() ||
        sum.bytes != bytes) {
      fault("the check's sums of a text differ from reading it");
    }
  }
}

void check_from_file(const std::string& file, const HelpFileCheck& expected,
                     std::size_t block) {
  std::FILE* on_disk = std::tmpfile();
  // No temporary file is a trouble of the machine, not of the reader, so the comparison is skipped
  // rather than reported.
  if (on_disk == nullptr) return;
  // The flush is required between writing to a stream and reading from it. An empty input passes
  // too, since 0 bytes written equals its size.
  if (std::fwrite(file.data(), 1, file.size(), on_disk) == file.size() &&
      std::fflush(on_disk) == 0) {
    HelpFileSource source = korvan::help_file_source(on_disk);
    if (!same_check(korvan::check_help_file(source), expected)) {
      fault("the check of a file differs from that of its bytes");
    }
    HelpFileSource memory = korvan::help_file_source(file);
    for (int number : {1, 2, 256}) {
      if (!same_text(korvan::read_help_text(source, number),
                     korvan::read_help_text(memory, number))) {
        fault("a text read from a file differs from its bytes");
      }
      if (!same_text(read_in_blocks(source, number, block, on_disk),
                     read_in_blocks(memory, number, block))) {
        fault("a stream moved between pieces changed the text");
      }
    }
  }
  // Closed only after the last use of `source`, which reads through this stream and does not own
  // it.
  std::fclose(on_disk);
}

// The first record that no source line can carry, found the plain way:
// each text read piece by piece through the reader, by number, each offset
// once. {0, nullptr} if there is none.
std::pair<std::uint64_t, const char*> first_inexpressible(
    const std::string& file) {
  HelpFileSource source = korvan::help_file_source(file);
  std::vector<std::uint32_t> seen;
  for (int number = 1; number <= 256; ++number) {
    korvan::HelpTextReader reader;
    if (korvan::open_help_text(reader, source, number) !=
        HelpTextState::kReading) {
      continue;
    }
    bool again = false;
    // Numbers may share an entry: if 1 and 2 both hold 1024, the text is walked once, under number
    // 1.
    for (std::uint32_t offset : seen) again = again || offset == reader.offset;
    if (again) continue;
    seen.push_back(reader.offset);
    korvan::RecordPiece piece;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    bool non_text = false;
    bool breaks = false;
    while (korvan::next_record_piece(reader, piece)) {
      if (piece.record_starts) {
        start = piece.offset;
        length = 0;
        // Only a record's first byte decides this, so later pieces leave the flag alone. An empty
        // record has no first byte to look at.
        non_text = !piece.bytes.empty() &&
                   (piece.bytes[0] == ';' || piece.bytes[0] == '.');
        breaks = false;
      }
      length += piece.bytes.size();
      for (char byte : piece.bytes) {
        breaks = breaks || byte == '\r' || byte == '\n' || byte == '\x1A';
      }
      // The verdict waits for the record's end because length takes precedence: a record of 300
      // bytes that begins with ';' is reported as too long. Exactly 255 bytes still pass.
      if (!piece.record_ends) continue;
      if (length > 255) return {start, "laenger als 255 Bytes"};
      if (non_text) return {start, "beginnt mit ';' oder '.'"};
      if (breaks) return {start, "enthaelt CR, LF oder 0x1A"};
    }
  }
  return {0, nullptr};
}

void check_decompiler(const std::string& file, const HelpFileCheck& check,
                      std::size_t block) {
  const korvan::DecompileResult decompiled = korvan::decompile_help_file(file);
  // The decompiler's own blocks: any size reads the same.
  const korvan::DecompileResult in_blocks =
      korvan::decompile_help_file(file, block);
  // The reasons are compared as strings, by content, since equal texts may stand at different
  // addresses.
  if (in_blocks.ok != decompiled.ok ||
      in_blocks.plan.problem != decompiled.plan.problem ||
      in_blocks.plan.bad_offset != decompiled.plan.bad_offset ||
      std::string(in_blocks.plan.reason) != decompiled.plan.reason ||
      in_blocks.source != decompiled.source) {
    fault("the decompiler's block size changes its result");
  }
  // The walk below is meant for files without errors, so one with errors must be refused and goes
  // no further.
  if (korvan::has_errors(check)) {
    if (decompiled.ok) fault("a file with errors was decompiled");
    return;
  }
  const auto [bad_offset, reason] = first_inexpressible(file);
  if (!decompiled.ok) {
    if (decompiled.plan.problem != korvan::DecompileProblem::kInexpressible) {
      fault("a sound file failed to decompile for another reason");
    }
    // The null test comes first, as comparing a string with a null pointer is undefined.
    if (reason == nullptr || decompiled.plan.bad_offset != bad_offset ||
        std::string(decompiled.plan.reason) != reason) {
      fault("the decompiler names another record than the reader's walk");
    }
    return;
  }
  if (reason != nullptr) fault("an inexpressible record was decompiled");
  const korvan::test::Compiled again =
      korvan::test::compile_in_process(decompiled.source);
  if (!again.finished) fault("a decompiled source does not compile");
  if (again.file.size() != decompiled.plan.recompiled_size) {
    fault("the recompiled file's size is not the planned one");
  }
  HelpFileSource before = korvan::help_file_source(file);
  HelpFileSource after = korvan::help_file_source(again.file);
  for (int number = 1; number <= 256; ++number) {
    const HelpText a = korvan::read_help_text(before, number);
    const HelpText b = korvan::read_help_text(after, number);
    // Offsets and ends are left out on purpose: the recompiled file may place the same text
    // elsewhere.
    if (a.state != b.state || a.records != b.records) {
      fault("a help text differs after the round trip");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  // Gives 1 to 13, so that even short records cross block ends: 1025 bytes of input give 12, 1027
  // give 1.
  const std::size_t block = 1 + size % 13;
  check_entry_points(file, block);
  HelpFileSource memory = korvan::help_file_source(file);
  const HelpFileCheck check = korvan::check_help_file(memory);
  // Memory cannot fail to read, and this must hold before `check` serves as the expected result
  // below.
  if (check.read_failed || check.size != size) fault("memory misread");
  check_sums(file, check);
  check_from_file(file, check, block);
  check_decompiler(file, check, block);
  return 0;
}
