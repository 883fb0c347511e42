// Reading compiled help files through the reader API, and the check of a
// whole file's structure.
#include "korvan/help_file_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/in_process_compile.h"
#include "tests/source_generator.h"
#include "tests/test_support.h"

// The memory that read_help_text holds is measured by counting what the
// program allocates through operator new while a test watches.
namespace {

// Bytes held now through the replaced operators, as callers asked for them: the header in front of
// each block is not counted. Atomic, since the operators serve every thread of the program.
std::atomic<std::size_t> g_live{0};
// The highest value g_live has reached since a PeakMemory last set it back. It is shared, so two
// measurements that overlap would disturb each other.
std::atomic<std::size_t> g_peak{0};
// Room in front of each block for its size, aligned for any type.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// Allocates `size` bytes with a header in front, notes the size there and counts it. The caller
// gets the address behind the header, so the block must come back through counted_delete: a plain
// free of that address would be handed a pointer malloc never gave out.
void* counted_new(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  // Thrown before anything is counted, so a failed allocation leaves both counters as they were.
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  // The atomic += yields the sum after the addition, so `live` is the level this very allocation
  // brought about, whatever other threads do meanwhile.
  const std::size_t live = g_live += size;
  std::size_t peak = g_peak.load();
  // Raises the peak to `live` unless it is that high already. When the exchange fails, it loads
  // the current peak into `peak`, so the condition is tested afresh: with live 500 and a peak
  // another thread has just put at 700, the loop ends and 700 stays.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(block) + kHeader;
}

// Undoes counted_new: steps back over the header, takes the size noted there off the count and
// frees the whole block.
void counted_delete(void* pointer) noexcept {
  // Deleting a null pointer is allowed and does nothing; there is no header in front of it to
  // read.
  if (pointer == nullptr) return;
  char* block = static_cast<char*>(pointer) - kHeader;
  // Read before the free below, while the header still belongs to the program.
  g_live -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}

// The most that was held at once since it was made, beyond what was held
// then.
struct PeakMemory {
  // Initialised before the constructor's body runs, so the body can set the peak back to this
  // level. Make the object right before the call to measure, after the source and the result
  // variable, so that their memory is part of the base.
  std::size_t base = g_live.load();
  PeakMemory() { g_peak = base; }
  // The peak starts at `base` and allocations can but raise it, so the difference does not wrap
  // while no other PeakMemory is made. With 1000 bytes held at the start and 5200 at the highest
  // point it gives 4200.
  std::size_t peak() const { return g_peak.load() - base; }
};

}  // namespace

// Replaces the global operator for the whole test program, the library under test and gtest
// included. The forms of new and delete below must be replaced together: a block from counted_new
// that reached the default delete, or the other way round, would be freed at the wrong address.
// Forms for over-aligned types are left alone, so their memory is not counted.
void* operator new(std::size_t size) { return counted_new(size); }
void* operator new[](std::size_t size) { return counted_new(size); }
// This form must report failure as null. It is noexcept, so a bad_alloc that left it would end the
// program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted_new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
void operator delete(void* pointer) noexcept { counted_delete(pointer); }
void operator delete[](void* pointer) noexcept { counted_delete(pointer); }
// The size the compiler passes is not needed: the header holds the same number, and the unsized
// forms have nothing else to go by.
void operator delete(void* pointer, std::size_t) noexcept {
  counted_delete(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  counted_delete(pointer);
}
// Called when a constructor throws after a nothrow new, to give the block back.
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
  counted_delete(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  counted_delete(pointer);
}

namespace korvan {
namespace {

using test::bytes;
using test::help_file_bytes;

// The file's bytes in a heap block of exactly their size, so that the
// sanitizers see any read past the end.
struct ExactBytes {
  // An empty file still gets a block of one byte, while `size` stays 0 and so the view over it is
  // empty.
  std::unique_ptr<char[]> data;
  std::size_t size;
  explicit ExactBytes(const std::string& file)
      : data(new char[std::max<std::size_t>(file.size(), 1)]),
        size(file.size()) {
    std::copy(file.begin(), file.end(), data.get());
  }
  // The view points into this object's block, so the object must live as long as the source is
  // read from.
  HelpFileSource source() const {
    return help_file_source(std::string_view(data.get(), size));
  }
};

// Reads one text through the whole-text call with its default bound. `exact` is a local of this
// function, so the block lives until the read is over.
HelpText text_of(const std::string& file, int number) {
  ExactBytes exact(file);
  HelpFileSource source = exact.source();
  return read_help_text(source, number);
}

HelpFileCheck check_of(const std::string& file) {
  ExactBytes exact(file);
  HelpFileSource source = exact.source();
  return check_help_file(source);
}

// A plain check in several passes: each help text read to its end on its
// own, then a walk over the records for unreached text. Slow but plain; the
// one-pass check must agree with it on every file.
std::vector<Finding> reference_check(const std::string& file) {
  // Kept apart because their order in the result differs from the order in which they are found,
  // and because any error drops the notes altogether.
  std::vector<Finding> errors;
  std::vector<Finding> notes;
  auto byte = [&](std::uint64_t at) {
    return static_cast<unsigned char>(file[static_cast<std::size_t>(at)]);
  };
  // An index alone, exactly 1024 bytes, is too short as well, since not even one terminator
  // follows it. Its entries can still be judged, so the check goes on; below 1024 bytes there is
  // no whole index to decode and it ends here.
  if (file.size() < kIndexSize + 1) {
    errors.push_back({FindingKind::kTooShort, file.size(), 0});
    if (file.size() < kIndexSize) return errors;
  } else if (byte(file.size() - 1) != kTextTerminator) {
    // Reported once for the file, ahead of the entries. Texts left open by the same missing
    // terminator are reported as well, each under its number.
    errors.push_back({FindingKind::kLastByteNotEnd, file.size() - 1, 0});
  }
  const Index index =
      decode_index(reinterpret_cast<const unsigned char*>(file.data()));
  // Per closed text its first byte and the place of its terminator. Texts may overlap or lie
  // within one another.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> covered;
  for (int number = 1; number <= 256; ++number) {
    const std::uint64_t offset = index[static_cast<std::size_t>(number - 1)];
    // An entry of 0 means that the number has no text. It has to be sorted out first, or it would
    // count as an entry before the text area.
    if (offset == 0) continue;
    if (offset < kFirstTextOffset) {
      errors.push_back({FindingKind::kEntryBeforeText, offset, number});
      continue;
    }
    // An offset equal to the size is past the end too: in a file of 1027 bytes the last usable
    // entry is 1026.
    if (offset >= file.size()) {
      errors.push_back({FindingKind::kEntryPastEnd, offset, number});
      continue;
    }
    std::uint64_t at = offset;
    bool closed = false;
    // `at` stands at the start of a record on every round, which is what makes a 0xFF there the
    // terminator. For "A", 0xFF, "B", NUL, 0xFF from 1024 on, the first round sees 'A' and jumps
    // behind the NUL at 1027; the second finds the terminator at 1028. The 0xFF at 1025 is passed
    // over as text.
    while (at < file.size()) {
      if (byte(at) == kTextTerminator) {
        closed = true;
        break;
      }
      const std::size_t nul = file.find('\0', static_cast<std::size_t>(at));
      // A record without its NUL runs to the end of the file, and any 0xFF in it is text, so the
      // help text is not closed. A file that ends right after a NUL leaves the loop by its
      // condition, with the same result.
      if (nul == std::string::npos) break;
      at = nul + 1;
    }
    if (!closed) {
      errors.push_back({FindingKind::kTextNotClosed, offset, number});
      continue;
    }
    covered.emplace_back(offset, at);
    // The test goes by the one byte in front of the entry. An entry right behind a 0xFF that is
    // text inside a record therefore gives no note, while one behind a NUL does, as it starts at a
    // record but not at a text. At 1024 the byte in front belongs to the index and says nothing.
    if (offset != kFirstTextOffset && byte(offset - 1) != kTextTerminator) {
      notes.push_back({FindingKind::kEntryNotAtTextStart, offset, number});
    }
  }
  // Which text is reached can be told only when every entry leads to a closed text, so a file with
  // errors gets no notes.
  if (!errors.empty()) return errors;
  // In order of their starts, the ranges can be taken up one after another by the walk below,
  // which moves forwards.
  std::sort(covered.begin(), covered.end());
  std::size_t next_cover = 0;
  // The first offset behind the ranges taken up so far; 0 covers nothing.
  std::uint64_t covered_until = 0;
  // True from the first unreached record until a covered one, so that a stretch is noted once at
  // its start.
  bool in_unreached = false;
  std::uint64_t at = kFirstTextOffset;
  // Like the loop above, this goes from record to record, but on past terminators to the end of
  // the file. A terminator leaves in_unreached as it is, so two unreached texts side by side make
  // one note.
  while (at < file.size()) {
    if (byte(at) == kTextTerminator) {
      ++at;
      continue;
    }
    while (next_cover < covered.size() && covered[next_cover].first <= at) {
      // One past the terminator, so the terminator belongs to the range. The maximum matters for
      // nested texts: after a text from 1024 to 1032, one from 1026 to 1028 must not pull the
      // covered end back.
      covered_until = std::max(covered_until, covered[next_cover].second + 1);
      ++next_cover;
    }
    // The start of the record decides. An entry into the middle of a record does not cover that
    // record's beginning, so the record is noted as unreached if no other text holds it.
    if (at < covered_until) {
      in_unreached = false;
    } else if (!in_unreached) {
      notes.push_back({FindingKind::kTextUnreached, at, 0});
      in_unreached = true;
    }
    const std::size_t nul = file.find('\0', static_cast<std::size_t>(at));
    // Possible even without errors: bytes that no entry reaches may end without a NUL, with the
    // closing 0xFF as part of them.
    if (nul == std::string::npos) break;
    at = nul + 1;
  }
  // Notes on entries come first, in the order of the numbers, then unreached text by offset.
  // expect_findings compares place by place, so the one-pass check has to deliver this order too.
  errors.insert(errors.end(), notes.begin(), notes.end());
  return errors;
}

// Compares kind, offset and number of the findings in order.
void expect_findings(const std::vector<Finding>& found,
                     const std::vector<Finding>& expected) {
  // Must be an ASSERT: it leaves this helper when the sizes differ, before the loop indexes past
  // the shorter list. The calling test goes on.
  ASSERT_EQ(found.size(), expected.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].kind, expected[i].kind) << i;
    EXPECT_EQ(found[i].offset, expected[i].offset) << i;
    EXPECT_EQ(found[i].number, expected[i].number) << i;
  }
}

// The check's sums of every help text must be what reading it gives.
void expect_sums_match_reading(const std::string& file,
                               const HelpFileCheck& check) {
  for (int number = 1; number <= 256; ++number) {
    SCOPED_TRACE("help text " + std::to_string(number));
    const HelpText text = text_of(file, number);
    const HelpTextSummary& sum =
        check.texts[static_cast<std::size_t>(number - 1)];
    // The two calls differ here by design of their results: reading a text from a file without a
    // whole index gives kNoIndex, while the check reports the file as too short and leaves each of
    // its texts kUndefined.
    if (text.state == HelpTextState::kNoIndex) {
      EXPECT_EQ(sum.state, HelpTextState::kUndefined);
      continue;
    }
    // Ends the comparison on a difference, since the sums below mean something only if both sides
    // agree on the state.
    ASSERT_EQ(sum.state, text.state);
    EXPECT_EQ(sum.offset, text.offset);
    // End, record count and byte count are compared for texts that were read whole. The offset
    // above is compared for undefined and broken ones as well.
    if (text.state != HelpTextState::kDefined) continue;
    EXPECT_EQ(sum.end, text.end);
    EXPECT_EQ(sum.records, text.records.size());
    std::uint64_t total = 0;
    for (const std::string& record : text.records) total += record.size();
    // The bytes of the records without their NULs: "1234567" and an empty record make 7, though
    // they take up 9 bytes in the file.
    EXPECT_EQ(sum.bytes, total);
  }
}

TEST(HelpFileReader, ReadsHelpTextsRecordByRecord) {
  // The worked example: .1, 7 bytes, an empty line, .3, 1 byte.
  const std::string file =
      help_file_bytes({{1, 1024}, {3, 1034}}, bytes("1234567\0\0\xFF"
                                                    "A\0\xFF"));
  // The seven digits stand at 1024 to 1030, their NUL at 1031, the NUL of the empty record at 1032
  // and the terminator at 1033. The next text therefore starts at 1034.
  const HelpText one = text_of(file, 1);
  EXPECT_EQ(one.state, HelpTextState::kDefined);
  EXPECT_EQ(one.offset, 1024u);
  EXPECT_EQ(one.end, 1033u);
  EXPECT_EQ(one.records, (std::vector<std::string>{"1234567", ""}));
  EXPECT_EQ(text_of(file, 3).records, std::vector<std::string>{"A"});
  EXPECT_EQ(text_of(file, 2).state, HelpTextState::kUndefined);
  EXPECT_EQ(text_of(file, 256).state, HelpTextState::kUndefined);
  // The NULs and terminators join without a gap and both texts are reached, so there is not even a
  // note.
  EXPECT_TRUE(check_of(file).findings.empty());
}

TEST(HelpFileReader, ZeroOrFFInsideALineStaysInItsRecord) {
  // "\xFF" inside a record is text; at a record's start it ends the text.
  const std::string file =
      help_file_bytes({{1, 1024}, {2, 1030}}, bytes("A\xFF"
                                                    "B\0\xFF\xFF"
                                                    "C\0\xFF"));
  // The bytes run from 1024: 'A', 0xFF, 'B', NUL, 0xFF, 0xFF, 'C', NUL, 0xFF. Text 1 goes past the
  // 0xFF at 1025 and ends at 1028; the one at 1029 is a terminator between the texts, and text 2
  // starts at 1030.
  EXPECT_EQ(text_of(file, 1).records, std::vector<std::string>{"A\xFF"
                                                               "B"});
  EXPECT_EQ(text_of(file, 2).records, std::vector<std::string>{"C"});
}

// Numbers outside 1 to 256 and files shorter than the index give a state,
// and the sanitizers see that nothing outside the bytes is read.
TEST(HelpFileReader, EveryEntryPointChecksItsArguments) {
  const std::string good = help_file_bytes({{1, 1024}}, bytes("T\0\xFF"));
  // INT_MIN is here because number - 1, the place in the index, would overflow for it: the range
  // has to be tested before any arithmetic.
  for (int number : {0, -1, 257, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(text_of(good, number).state, HelpTextState::kNoSuchNumber);
    ExactBytes exact(good);
    HelpFileSource source = exact.source();
    HelpTextReader reader;
    EXPECT_EQ(open_help_text(reader, source, number),
              HelpTextState::kNoSuchNumber);
    RecordPiece piece;
    // A reader whose opening failed must give no pieces, so a caller that goes straight into the
    // loop reads nothing.
    EXPECT_FALSE(next_record_piece(reader, piece));
  }
  // Sizes around whole entries of 4 bytes. With 4 bytes the entry of text 1 is there in full, yet
  // the answer is still kNoIndex: the index counts as a whole or not at all.
  for (std::size_t size : {0u, 1u, 3u, 4u, 1020u, 1023u}) {
    SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
    const std::string short_file = good.substr(0, size);
    for (int number : {1, 2, 256}) {
      EXPECT_EQ(text_of(short_file, number).state, HelpTextState::kNoIndex);
    }
    ExactBytes exact(short_file);
    HelpFileSource source = exact.source();
    Index index{};
    EXPECT_FALSE(read_index(source, index));
    expect_findings(check_of(short_file).findings,
                    {{FindingKind::kTooShort, size, 0}});
  }
}

TEST(HelpFileReader, BrokenTextsHaveAStateAndNoRecords) {
  struct Row {
    const char* name;
    std::string file;
    int number;
    HelpTextState state;
    std::vector<std::string> records;
  };
  // Offset 1024 + n is byte n of the text area. With the area "A", NUL, 0xFF the terminator is at
  // 1026, and 1027 is the size of the file, the smallest entry past the end.
  const std::vector<Row> rows = {
      {"not closed",
       help_file_bytes({{1, 1024}}, bytes("A\0B\0")),
       1,
       HelpTextState::kBroken,
       {}},
      {"last record without NUL",
       help_file_bytes({{1, 1024}}, bytes("A\0B")),
       1,
       HelpTextState::kBroken,
       {}},
      {"entry before the text area",
       help_file_bytes({{1, 1000}}, bytes("A\0\xFF")),
       1,
       HelpTextState::kBroken,
       {}},
      {"entry at the end",
       help_file_bytes({{1, 1027}}, bytes("A\0\xFF")),
       1,
       HelpTextState::kBroken,
       {}},
      {"entry far past the end",
       help_file_bytes({{1, 0xFFFFFFFF}}, bytes("A\0\xFF")),
       1,
       HelpTextState::kBroken,
       {}},
      {"entry into a record: the rest of it",
       help_file_bytes({{1, 1024}, {2, 1026}}, bytes("ABCD\0E\0\xFF")),
       2,
       HelpTextState::kDefined,
       {"CD", "E"}},
      {"entry at a NUL: an empty record",
       help_file_bytes({{1, 1024}, {2, 1028}}, bytes("ABCD\0E\0\xFF")),
       2,
       HelpTextState::kDefined,
       {"", "E"}},
      // Nested reach: the 0xFF inside text 1's record ends text 2 at once.
      {"entry at a 0xFF inside another text's record",
       help_file_bytes({{1, 1024}, {2, 1025}}, bytes("A\xFF"
                                                     "B\0\xFF")),
       2,
       HelpTextState::kDefined,
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const HelpText text = text_of(row.file, row.number);
    EXPECT_EQ(text.state, row.state);
    EXPECT_EQ(text.records, row.records);
    // The same broken files go through the check, so its sums for all 256 numbers are held against
    // the reading, not just the state of the number in the row.
    expect_sums_match_reading(row.file, check_of(row.file));
  }
}

TEST(HelpFileReader, CheckNamesEachProblemWithItsOffset) {
  struct Row {
    const char* name;
    std::string file;
    std::vector<Finding> findings;
  };
  // The length is given because the literal holds a NUL, at which the constructor without a length
  // would stop.
  const std::string ok_text("T\0\xFF", 3);
  // Findings are listed as the check orders them: the file as a whole, then entries by number,
  // then unreached text by offset. In "text not closed" the area is "T", NUL, 0xFF, "U", 0xFF: the
  // file does end in 0xFF, but without a NUL after "U" that byte belongs to the record, so the one
  // finding is the open text at 1027.
  const std::vector<Row> rows = {
      {"empty file", "", {{FindingKind::kTooShort, 0, 0}}},
      {"index only",
       std::string(1024, '\0'),
       {{FindingKind::kTooShort, 1024, 0}}},
      {"index only, with entries",
       help_file_bytes({{2, 1024}, {3, 7}}, ""),
       {{FindingKind::kTooShort, 1024, 0},
        {FindingKind::kEntryPastEnd, 1024, 2},
        {FindingKind::kEntryBeforeText, 7, 3}}},
      {"last byte not 0xFF",
       help_file_bytes({{1, 1024}}, bytes("T\0")),
       {{FindingKind::kLastByteNotEnd, 1025, 0},
        {FindingKind::kTextNotClosed, 1024, 1}}},
      {"entry before the text area",
       help_file_bytes({{4, 1000}}, ok_text),
       {{FindingKind::kEntryBeforeText, 1000, 4}}},
      {"entry past the end",
       help_file_bytes({{1, 1024}, {9, 1027}}, ok_text),
       {{FindingKind::kEntryPastEnd, 1027, 9}}},
      {"text not closed",
       help_file_bytes({{1, 1024}, {2, 1027}}, ok_text + bytes("U\xFF")),
       {{FindingKind::kTextNotClosed, 1027, 2}}},
      {"unterminated texts all near the start",
       help_file_bytes({{1, 1024}, {2, 1025}, {3, 1026}}, bytes("ABC\0D\0E")),
       {{FindingKind::kLastByteNotEnd, 1030, 0},
        {FindingKind::kTextNotClosed, 1024, 1},
        {FindingKind::kTextNotClosed, 1025, 2},
        {FindingKind::kTextNotClosed, 1026, 3}}},
      {"entry inside a record",
       help_file_bytes({{1, 1024}, {2, 1025}}, "TU" + ok_text.substr(1)),
       {{FindingKind::kEntryNotAtTextStart, 1025, 2}}},
      {"overlapping texts, notes only",
       help_file_bytes({{3, 1024}, {1, 1026}, {2, 1029}},
                       bytes("ABCD\0EF\0\xFF")),
       {{FindingKind::kEntryNotAtTextStart, 1026, 1},
        {FindingKind::kEntryNotAtTextStart, 1029, 2}}},
      {"entry behind a 0xFF inside a record is no note",
       help_file_bytes({{1, 1024}, {2, 1026}}, bytes("A\xFF"
                                                     "B\0\xFF")),
       {}},
      {"text before the first marker",
       help_file_bytes({{1, 1027}}, ok_text + ok_text),
       {{FindingKind::kTextUnreached, 1024, 0}}},
      {"several unreached stretches",
       help_file_bytes({{1, 1027}}, ok_text + ok_text + ok_text),
       {{FindingKind::kTextUnreached, 1024, 0},
        {FindingKind::kTextUnreached, 1030, 0}}},
      {"a number given twice leaves text unreached",
       help_file_bytes({{7, 1027}}, bytes("A\0\xFF"
                                          "B\0\xFF")),
       {{FindingKind::kTextUnreached, 1024, 0}}},
      {"an entry at a 0xFF inside a record covers nothing after it",
       help_file_bytes({{1, 1025}}, bytes("A\xFF"
                                          "B\0C\0\xFF")),
       {{FindingKind::kEntryNotAtTextStart, 1025, 1},
        {FindingKind::kTextUnreached, 1024, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const HelpFileCheck check = check_of(row.file);
    EXPECT_FALSE(check.read_failed);
    EXPECT_EQ(check.size, row.file.size());
    expect_findings(check.findings, row.findings);
    // The plain check is held to the same table, so that the random test below compares against
    // something that is itself pinned to expected results.
    expect_findings(reference_check(row.file), row.findings);
    expect_sums_match_reading(row.file, check);
  }
}

// Files from a small alphabet of the bytes that matter, with entries near
// each other: the one-pass check agrees with the plain one, and its sums
// with reading each text.
TEST(HelpFileReader, OnePassCheckAgreesWithReadingEachText) {
  // A fixed seed, and plain remainders in place of library distributions: the standard fixes the
  // generator's numbers, so a round that fails can be run again with the same file.
  std::mt19937 random(7);
  const char alphabet[] = {'\0', '\xFF', 'a', ';'};
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Short texts of dense special bytes, and long ones of sparse ones,
    // with stretches long enough for the check's chunks.
    const bool sparse = round % 3 == 0;
    // Up to 1199 bytes in the sparse rounds, 39 in the others; 0 occurs too and leaves an empty
    // text area.
    std::string text(random() % (sparse ? 1200 : 40), 'a');
    for (char& c : text) {
      // In sparse rounds 15 of 16 bytes on average are a plain 'a', and the rest are drawn from
      // the alphabet as in the dense ones.
      c = sparse && random() % 16 != 0 ? 'a' : alphabet[random() % 4];
    }
    // Without this most files would fail on their last byte, and errors suppress the notes, so the
    // notes would hardly be compared.
    if (random() % 2) text += '\xFF';
    std::map<int, std::uint32_t> entries;
    const int count = static_cast<int>(random() % 6);
    for (int i = 0; i < count; ++i) {
      const int number = static_cast<int>(random() % 256) + 1;
      // One offset in eight is drawn from 0 to 1099, which gives undefined entries and entries
      // into the index. The others lie between 1024 and one past the file's size: for a text of 10
      // bytes, up to 1035 in a file of 1034.
      const std::uint32_t offset =
          random() % 8 == 0
              ? static_cast<std::uint32_t>(random() % 1100)
              : static_cast<std::uint32_t>(1024 + random() % (text.size() + 2));
      // A number drawn twice keeps its last offset, so there may be fewer than `count` entries.
      entries[number] = offset;
    }
    const std::string file = help_file_bytes(entries, text);
    const HelpFileCheck check = check_of(file);
    expect_findings(check.findings, reference_check(file));
    expect_sums_match_reading(file, check);
    // One failing file is enough to look at; without this the rounds that follow could bury it
    // under their messages.
    if (HasFailure()) break;
  }
}

TEST(HelpFileReader, CompiledFilesHaveNoErrorsAndEntriesAtTextStarts) {
  std::mt19937 random(99);
  for (int round = 0; round < 500; ++round) {
    const test::Compiled compiled =
        test::compile_in_process(test::random_source(random));
    // A source whose compilation did not finish is passed over, as this test is about finished
    // files.
    if (!compiled.finished) continue;
    SCOPED_TRACE("round " + std::to_string(round));
    const HelpFileCheck check = check_of(compiled.file);
    for (const Finding& finding : check.findings) {
      // Only text that no entry reaches is possible, from text before the
      // first marker or from a number given twice.
      EXPECT_EQ(finding.kind, FindingKind::kTextUnreached);
    }
    expect_sums_match_reading(compiled.file, check);
  }
}

// A text read in blocks of every small size, from memory and from a file:
// the pieces join into the same records wherever the blocks end.
TEST(HelpFileReader, RecordsCrossingBlockEndsReadTheSame) {
  const std::string long_record(300, 'L');
  // From 1024: "ab", NUL, NUL, 0xFF, then a second 0xFF at 1029, then "x". Text 2 begins at a
  // terminator, so it is defined and has no records; text 3 begins at 1030 with a record that has
  // a 0xFF inside.
  const std::string file = help_file_bytes(
      {{1, 1024}, {2, 1029}, {3, 1030}},
      bytes("ab\0\0\xFF\xFF") + "x\xFFy" + std::string(1, '\0') + long_record +
          std::string(1, '\0') + "z" + bytes("\0\xFF"));
  const std::vector<std::vector<std::string>> expected = {
      {"ab", ""}, {}, {"x\xFFy", long_record, "z"}};
  std::FILE* on_disk = test::temp_file_with(file);
  ASSERT_NE(on_disk, nullptr);
  // Every size from 1 to 12, then 19, 26, 33 and 40. A block of 1 puts a block end after every
  // byte, between a record and its NUL and before the terminator as well.
  for (std::size_t block = 1; block <= 40; block += block < 12 ? 1 : 7) {
    for (int from_file = 0; from_file < 2; ++from_file) {
      SCOPED_TRACE("block of " + std::to_string(block) +
                   (from_file ? ", file" : ", memory"));
      HelpFileSource source =
          from_file ? help_file_source(on_disk) : help_file_source(file);
      for (int number = 1; number <= 3; ++number) {
        HelpTextReader reader;
        // An entry that can be followed gives kReading. Whether the text is closed is known once
        // the last piece has been asked for, hence the look at reader.state after the loop.
        ASSERT_EQ(open_help_text(reader, source, number, block),
                  HelpTextState::kReading);
        std::vector<std::string> records;
        std::uint64_t next_offset = reader.offset;
        RecordPiece piece;
        while (next_record_piece(reader, piece)) {
          ASSERT_LE(piece.bytes.size(), block);
          // Pieces must join without gap or overlap: each begins where the one before ended.
          EXPECT_EQ(piece.offset, next_offset);
          EXPECT_EQ(piece.bytes,
                    file.substr(static_cast<std::size_t>(piece.offset),
                                piece.bytes.size()));
          // record_ends counts as 1 here, for the NUL, which belongs to no piece. After "ab" at
          // 1024 the next offset is 1027, and after the empty record there it is 1028, the
          // terminator and so reader.end.
          next_offset = piece.offset + piece.bytes.size() + piece.record_ends;
          // A record longer than the block comes in several pieces, of which the first has
          // record_starts. An empty record is a piece without bytes that must still start a
          // record, or it would be lost here.
          if (piece.record_starts) records.emplace_back();
          ASSERT_FALSE(records.empty());
          records.back() += piece.bytes;
        }
        EXPECT_EQ(reader.state, HelpTextState::kDefined);
        EXPECT_EQ(reader.end, next_offset);
        EXPECT_EQ(records, expected[static_cast<std::size_t>(number - 1)]);
      }
    }
  }
  std::fclose(on_disk);
}

// Runs of empty records passed over in bulk give the same records as
// reading them one by one, in blocks of every small size and around the
// width of the bulk count (64 bytes): runs of 1, 63, 64, 65 and 130, a
// record whose piece ends at a block end just before its NUL (no run
// there), an entry inside a run, and a text whose run reaches the end of
// the file unclosed.
TEST(HelpFileReader, EmptyRecordsInBulkReadAsOneByOne) {
  std::string text = "a";
  // The first NUL of each run ends the record in front of it, so a run of n gives n - 1 empty
  // records: none for 1, 62 for 63, 64 for 65. The letters between the runs vary from 1 to 5,
  // which shifts the runs against the block ends.
  for (const std::size_t run :
       std::vector<std::size_t>{1, 63, 64, 65, 130, 2}) {
    text += std::string(run, '\0') + std::string(run % 7 + 1, 'r');
  }
  text += std::string(1, '\0') + "\xFF" + std::string(200, '\0');
  // 150 bytes before the end of the file, inside the closing 200 NULs: text 4 is empty records to
  // the last byte, with no terminator.
  const std::uint32_t unclosed =
      static_cast<std::uint32_t>(1024 + text.size() - 150);
  const std::string file =
      help_file_bytes({{1, 1024}, {2, 1030}, {3, 1100}, {4, unclosed}}, text);
  std::FILE* on_disk = test::temp_file_with(file);
  ASSERT_NE(on_disk, nullptr);
  for (const std::size_t block : std::vector<std::size_t>{
           1, 2, 3, 5, 8, 13, 40, 63, 64, 65, 66, 129, 4096}) {
    for (int from_file = 0; from_file < 2; ++from_file) {
      SCOPED_TRACE("block of " + std::to_string(block) +
                   (from_file ? ", file" : ", memory"));
      HelpFileSource source =
          from_file ? help_file_source(on_disk) : help_file_source(file);
      // Texts 2 and 3 start inside the runs of 63 and 64: bytes 6 and 76 of the area are NULs with
      // NULs in front of them, so their first NUL is an empty record at once.
      for (int number = 1; number <= 4; ++number) {
        SCOPED_TRACE(number);
        // One by one, then with the runs in bulk.
        std::vector<std::string> records[2];
        // Both ways must leave the reader in the same state and at the same end, so the readers
        // are kept for comparison after the loops.
        HelpTextReader readers[2];
        for (int bulk = 0; bulk < 2; ++bulk) {
          HelpTextReader& reader = readers[bulk];
          ASSERT_EQ(open_help_text(reader, source, number, block),
                    HelpTextState::kReading);
          RecordPiece piece;
          bool inside = false;  // a record begun and not ended
          for (;;) {
            if (bulk == 1) {
              // Asked for before every piece, also in the middle of a record. There the next NUL
              // ends the record that was begun and is no empty one, so the count must be 0;
              // otherwise a record would be cut in two.
              const std::uint64_t empty = skip_empty_records(reader);
              if (inside) {
                EXPECT_EQ(empty, 0u);
              }
              records[1].insert(records[1].end(),
                                static_cast<std::size_t>(empty), "");
            }
            // The bulk call takes runs alone: what is left, text, the end of a block or of the
            // help text, is read here the same way in both rounds.
            if (!next_record_piece(reader, piece)) break;
            if (piece.record_starts) records[bulk].emplace_back();
            records[bulk].back() += piece.bytes;
            inside = !piece.record_ends;
          }
        }
        EXPECT_EQ(records[1], records[0]);
        EXPECT_EQ(readers[1].state, readers[0].state);
        EXPECT_EQ(readers[1].end, readers[0].end);
        // Text 4 opens like the others and hands out its empty records first; that it is broken
        // shows at the end of the file.
        EXPECT_EQ(readers[0].state, number == 4 ? HelpTextState::kBroken
                                                : HelpTextState::kDefined);
      }
    }
  }
  std::fclose(on_disk);
}

#if defined(__GLIBC__)
// A stream whose bytes are `before` until it is moved to `entry` for the
// second time, where read_help_text begins its second pass, and `after`
// from then on: the file changes between the two passes.
struct ChangingFile {
  // What the stream gives in the first pass; `bytes` points at it to begin with. That pointer
  // leads into the object itself, so the object must stay where it is: in a copy it would still
  // point into the first one.
  std::string before;
  std::string after;
  long entry = 0;
  // Counts moves that land on `entry`, not reads that arrive there, so reading on from the index
  // does not switch the file.
  int seeks_to_entry = 0;
  long position = 0;
  const std::string* bytes = &before;
};

// The read function for fopencookie: copies what is there from the position on and returns 0 at
// the end, which the stream takes as the end of the file.
ssize_t read_changing(void* cookie, char* into, std::size_t size) {
  ChangingFile& file = *static_cast<ChangingFile*>(cookie);
  const std::size_t at = static_cast<std::size_t>(file.position);
  if (at >= file.bytes->size()) return 0;
  const std::size_t count = std::min(size, file.bytes->size() - at);
  std::copy_n(file.bytes->data() + at, count, into);
  file.position += static_cast<long>(count);
  return static_cast<ssize_t>(count);
}

// The seek function for fopencookie. `offset` goes both ways: it comes in relative to `whence` and
// must go out as the position from the start, so the two additions are made in place.
int seek_changing(void* cookie, off64_t* offset, int whence) {
  ChangingFile& file = *static_cast<ChangingFile*>(cookie);
  if (whence == SEEK_CUR) *offset += file.position;
  if (whence == SEEK_END) *offset += static_cast<long>(file.bytes->size());
  file.position = static_cast<long>(*offset);
  // The switch comes at the second arrival, before a byte of the second pass is read, so each pass
  // sees one whole state.
  if (file.position == file.entry && ++file.seeks_to_entry == 2) {
    file.bytes = &file.after;
  }
  return 0;
}

// read_help_text holds one state of the file or says it cannot: a text
// whose second reading needs more memory than the first measured, or ends
// elsewhere, or has another number of records, is a read error; a change
// that fits what was measured gives the second state whole.
TEST(HelpFileReader, FileChangedBetweenTheTwoPassesOfReadHelpText) {
  const std::string joined(5000, 'J');  // crosses the end of a 4 KiB block
  // Builds a file with one text of the given records. Bytes follow the terminator, so the text's
  // end and the end of the file are different places.
  const auto file_of = [](const std::vector<std::string>& records) {
    std::string text;
    for (const std::string& record : records) text += record + '\0';
    return help_file_bytes({{1, 1024}}, text + "\xFF" + std::string(9, 'z'));
  };
  // 5014 bytes with the NULs, so the terminator is at 6038. Rows that keep the sum, as {"alph",
  // joined, "", "", "omega"} with 5 + 5001 + 1 + 1 + 6, also keep that place, and the change must
  // be noticed by the memory or the number of records.
  const std::vector<std::string> first = {"alpha", joined, "", "omega"};
  struct Row {
    const char* name;
    std::vector<std::string> changed;
    HelpTextState state;
  };
  const std::vector<Row> rows = {
      {"the same lengths, other bytes",
       {"ALPHA", joined, "", "OMEGA"},
       HelpTextState::kDefined},
      {"a record one byte longer, the last one shorter: the same cost",
       {"alphaa", joined, "", "omeg"},
       HelpTextState::kDefined},
      {"the joined record one byte longer",
       {"alpha", joined + "J", "", "omega"},
       HelpTextState::kReadError},
      {"the joined record one byte longer, the first one shorter: the same "
       "cost, one byte more than its buffer",
       {"alph", joined + "J", "", "omega"},
       HelpTextState::kReadError},
      {"a record one byte shorter: the terminator one earlier",
       {"alph", joined, "", "omega"},
       HelpTextState::kReadError},
      {"the empty record filled, the first one shorter: more memory",
       {"alph", joined, "a", "omega"},
       HelpTextState::kReadError},
      {"one record more in the same bytes",
       {"alph", joined, "", "", "omega"},
       HelpTextState::kReadError},
      {"one record fewer in the same bytes",
       {"alpha", joined, "Xomega"},
       HelpTextState::kReadError},
      {"the last record gone",
       {"alpha", joined, ""},
       HelpTextState::kReadError},
  };
  // The first state's cost to the byte: each record a string, with its
  // bytes and 16 unless empty, and the joined record once more.
  constexpr std::size_t kTextBlock = 4096;  // read_help_text's own block
  // 5000 for the joined record's second copy, then 21, 5016, 0 and 21 for the records: 10058 bytes
  // beside the four string objects. Passing exactly this as the bound leaves no slack that could
  // hide a second state that costs more.
  std::uint64_t bound = joined.size();
  for (const std::string& record : first) {
    bound += sizeof(std::string) + (record.empty() ? 0 : record.size() + 16);
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ChangingFile changing;
    changing.before = file_of(first);
    changing.after = file_of(row.changed);
    changing.entry = 1024;
    // Without a write and a close function. The stream is made unbuffered below, so that its own
    // buffer cannot answer with bytes of the first state after the switch.
    std::FILE* stream = fopencookie(
        &changing, "rb", {read_changing, nullptr, seek_changing, nullptr});
    ASSERT_NE(stream, nullptr);
    (void)std::setvbuf(stream, nullptr, _IONBF, 0);
    HelpFileSource source = help_file_source(stream);
    HelpText got;
    // Made after the stream, the source and `got`, so what they hold is part of the base and the
    // peak is that of the read itself.
    const PeakMemory memory;
    got = read_help_text(source, 1, bound);
    // What the first state measured bounds what the second may hold.
    EXPECT_LE(memory.peak(), bound + kTextBlock);
    // The row tests a changed file only if the reader came to the entry exactly twice. Should
    // read_help_text change its passes, this fails instead of the rows passing on one state.
    EXPECT_EQ(changing.seeks_to_entry, 2);
    EXPECT_EQ(got.state, row.state);
    // A text that is not defined must have no records left in it, not even those that were read
    // before the change was noticed.
    EXPECT_EQ(got.records, row.state == HelpTextState::kDefined
                               ? row.changed
                               : std::vector<std::string>{});
    (void)std::fclose(stream);
  }
}

// A stream that cannot seek, as a pipe: its bytes once, from the start.
struct PipeLike {
  std::string bytes;
  std::size_t position = 0;
};

// Gives the next bytes in order. `position` does not pass the size, so the subtraction cannot
// wrap, and a count of 0 means the end.
ssize_t read_pipe_like(void* cookie, char* into, std::size_t size) {
  PipeLike& pipe = *static_cast<PipeLike*>(cookie);
  const std::size_t count = std::min(size, pipe.bytes.size() - pipe.position);
  std::copy_n(pipe.bytes.data() + pipe.position, count, into);
  pipe.position += count;
  return static_cast<ssize_t>(count);
}

// A stream that cannot seek is read from where it stands as from offset 0,
// forwards only: every read gives the bytes at its offset, or fails.
TEST(HelpFileReader, StreamThatCannotSeekReadsEachByteAtItsOffset) {
  // "Erste" and its NUL stand at 1024 to 1029, "Zweite" and its NUL at 1030 to 1036, the
  // terminator at 1037; the file has 1038 bytes.
  const std::string file =
      help_file_bytes({{1, 1024}, {2, 1030}}, bytes("Erste\0Zweite\0\xFF"));
  struct Read {
    std::uint64_t offset;
    std::size_t size;
  };
  struct Row {
    const char* name;
    std::vector<Read> reads;
    bool last_fails;  // the last read fails; all before it succeed
  };
  // In "past the end" the second read asks for 100 bytes at 1000 and gets the 38 that are left.
  // The third starts at the size and gets none, which is the end and no failure. In the failing
  // rows a seek would be needed, even for a single byte.
  const std::vector<Row> rows = {
      {"on from where each read ended",
       {{0, 1024}, {1024, 6}, {1030, 7}},
       false},
      {"past the end", {{0, 1000}, {1000, 100}, {file.size(), 5}}, false},
      {"the first read not at 0", {{1, 10}}, true},
      {"one byte skipped", {{0, 1024}, {1025, 1}}, true},
      {"one byte back", {{0, 1024}, {1023, 1}}, true},
      {"from the start again", {{0, 1024}, {1024, 6}, {0, 1}}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PipeLike pipe{file};
    // With no seek function the stream refuses every seek, as a pipe does.
    std::FILE* stream =
        fopencookie(&pipe, "rb", {read_pipe_like, nullptr, nullptr, nullptr});
    ASSERT_NE(stream, nullptr);
    (void)std::setvbuf(stream, nullptr, _IONBF, 0);
    HelpFileSource source = help_file_source(stream);
    for (std::size_t i = 0; i < row.reads.size(); ++i) {
      const Read& read = row.reads[i];
      SCOPED_TRACE(read.offset);
      std::string got(read.size, '\0');
      // Cut to the number of bytes that came, so a short read shows in the comparison; a failed
      // one must leave nothing.
      got.resize(read_at(source, read.offset,
                         reinterpret_cast<unsigned char*>(&got[0]), read.size));
      const bool fails = row.last_fails && i + 1 == row.reads.size();
      EXPECT_EQ(source.failed, fails);
      // The offset is held to the size because substr throws for a start beyond it; at the size it
      // gives an empty string.
      EXPECT_EQ(got, fails ? std::string()
                           : file.substr(std::min<std::size_t>(read.offset,
                                                               file.size()),
                                         read.size));
    }
    (void)std::fclose(stream);
  }
  // Through the reader: text 1 starts where the index ends and reads
  // forwards; text 2 would need a skip.
  for (const int number : {1, 2}) {
    SCOPED_TRACE(number);
    PipeLike pipe{file};
    std::FILE* stream =
        fopencookie(&pipe, "rb", {read_pipe_like, nullptr, nullptr, nullptr});
    ASSERT_NE(stream, nullptr);
    (void)std::setvbuf(stream, nullptr, _IONBF, 0);
    HelpFileSource source = help_file_source(stream);
    HelpTextReader reader;
    // Both texts open, since their entries lie within reach of the index. For text 2 the skip from
    // 1024 to 1030 fails with the first block, so the loop ends at once and the state says why.
    ASSERT_EQ(open_help_text(reader, source, number), HelpTextState::kReading);
    std::vector<std::string> records;
    RecordPiece piece;
    while (next_record_piece(reader, piece)) {
      // One piece is one record here, as the records are far shorter than the reader's default
      // block.
      records.emplace_back(piece.bytes);
    }
    EXPECT_EQ(reader.state, number == 1 ? HelpTextState::kDefined
                                        : HelpTextState::kReadError);
    const std::vector<std::string> expected =
        number == 1 ? std::vector<std::string>{"Erste", "Zweite"}
                    : std::vector<std::string>{};
    EXPECT_EQ(records, expected);
    (void)std::fclose(stream);
  }
}
#endif

TEST(HelpFileReader, FileSourceReadsLikeMemory) {
  std::mt19937 random(5);
  const test::Compiled compiled =
      test::compile_in_process(test::random_ascending_source(random));
  ASSERT_TRUE(compiled.finished);
  std::FILE* on_disk = test::temp_file_with(compiled.file);
  HelpFileSource source = help_file_source(on_disk);
  // The check reads to the end of the file, so the single texts below start from a stream that
  // stands there, and through the same source.
  const HelpFileCheck check = check_help_file(source);
  EXPECT_FALSE(source.failed);
  expect_findings(check.findings, check_of(compiled.file).findings);
  // Texts in any order: every look seeks to its own offset.
  for (int number : {200, 3, 1, 256, 3, 100}) {
    SCOPED_TRACE(number);
    const HelpText text = read_help_text(source, number);
    const HelpText expected = text_of(compiled.file, number);
    EXPECT_EQ(text.state, expected.state);
    EXPECT_EQ(text.records, expected.records);
  }
  std::fclose(on_disk);
}

TEST(HelpFileReader, LimitEndsTheFileAndTheTexts) {
  // 1024 + 5 bytes: at a limit of 1029 the file fits, at 1028 it does not.
  const std::string file =
      help_file_bytes({{1, 1024}, {2, 1027}}, bytes("A\0\xFF"
                                                    "B\0")) +
      "\xFF";
  ExactBytes exact(file);
  HelpFileSource fits = exact.source();
  // The terminator of text 2 is at 1029, so the file has 1030 bytes and just fits.
  fits.limit = 1030;
  EXPECT_TRUE(check_help_file(fits).findings.empty());
  HelpFileSource too_small = exact.source();
  // One byte less cuts off that terminator. Text 1, which ends at 1026, is still read whole, while
  // text 2 runs into the limit as if the file ended there and counts as broken. The check reports
  // the limit itself as the offset.
  too_small.limit = 1029;
  expect_findings(check_help_file(too_small).findings,
                  {{FindingKind::kTooLarge, 1029, 0}});
  EXPECT_EQ(read_help_text(too_small, 1).state, HelpTextState::kDefined);
  EXPECT_EQ(read_help_text(too_small, 2).state, HelpTextState::kBroken);
}

TEST(HelpFileReader, TooLongTextIsRefusedByTheWholeTextRead) {
  const std::string file =
      help_file_bytes({{1, 1024}}, std::string(99, 'x') + bytes("\0\0\xFF"));
  ExactBytes exact(file);
  HelpFileSource source = exact.source();
  // Two strings, and 99 bytes with 16 for their end and rounding.
  const std::uint64_t held = 2 * sizeof(std::string) + 99 + 16;
  EXPECT_EQ(read_help_text(source, 1, held).state, HelpTextState::kDefined);
  const HelpText too_long = read_help_text(source, 1, held - 1);
  EXPECT_EQ(too_long.state, HelpTextState::kTooLong);
  EXPECT_TRUE(too_long.records.empty());
}

TEST(HelpFileReader, ReadErrorsAreNotTheEndOfTheFile) {
  test::TempDir dir;
  // On Linux a folder opens for reading and the first read fails, which makes a read error without
  // a faulty disk. Where fopen refuses it, the test is skipped.
  std::FILE* folder = std::fopen(dir.path().string().c_str(), "rb");
  if (folder == nullptr) GTEST_SKIP() << "a folder does not open as a file";
  HelpFileSource source = help_file_source(folder);
  const HelpFileCheck check = check_help_file(source);
  EXPECT_TRUE(check.read_failed);
  EXPECT_TRUE(check.findings.empty());
  // No findings does not mean no errors: after a failed read the list is empty because nothing
  // could be judged, and has_errors must still say yes.
  EXPECT_TRUE(has_errors(check));
  // A new source over the same stream, so that the result does not rest on what the check left
  // behind in the first one.
  HelpFileSource again = help_file_source(folder);
  EXPECT_EQ(read_help_text(again, 1).state, HelpTextState::kReadError);
  std::fclose(folder);
}

// Limits and sizes from the caller are taken as they come, up to the
// largest values: nothing wraps, and a limit past 2^32 reads as 2^32.
TEST(HelpFileReader, CallersLargestLimitsAndOffsetsDoNotWrap) {
  const std::string file = help_file_bytes({{1, 1024}}, bytes("A\0\xFF"));
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::FILE* on_disk = test::temp_file_with(file);
  ASSERT_NE(on_disk, nullptr);
  // The file has 1027 bytes, so each of these limits lets it through, the last by a single byte.
  for (std::uint64_t limit : {kMax, kMax - 1, kMaxHelpFileSize + 1,
                              kMaxHelpFileSize, std::uint64_t{1028}}) {
    for (int from_file = 0; from_file < 2; ++from_file) {
      SCOPED_TRACE("limit " + std::to_string(limit) +
                   (from_file ? ", file" : ", memory"));
      ExactBytes exact(file);
      HelpFileSource source =
          from_file ? help_file_source(on_disk) : exact.source();
      source.limit = limit;
      const HelpFileCheck check = check_help_file(source);
      EXPECT_FALSE(check.read_failed);
      EXPECT_EQ(check.size, file.size());
      expect_findings(check.findings, {});
      // With the largest bound of all, a sum of the bound and a cost would wrap to a small number
      // and refuse the text.
      const HelpText text = read_help_text(source, 1, kMax);
      EXPECT_EQ(text.state, HelpTextState::kDefined);
      EXPECT_EQ(text.records, std::vector<std::string>{"A"});
      unsigned char byte = 0;
      // An offset beyond the largest file is past the end, not a read error: no bytes, and
      // `failed` stays false. Adding the size to kMax would wrap to 0.
      for (std::uint64_t offset : {kMax, kMaxHelpFileSize + 1}) {
        EXPECT_EQ(read_at(source, offset, &byte, 1), 0u) << offset;
      }
      EXPECT_FALSE(source.failed);
    }
  }
  std::fclose(on_disk);
  // A limit below the file's end refuses it, even within the index.
  const std::string short_file = file.substr(0, 500);
  for (std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{100},
                              std::uint64_t{1000}, std::uint64_t{1026}}) {
    for (const std::string* bytes_of : {&file, &short_file}) {
      // The short file of 500 bytes takes part with limits 0 and 100; the whole one of 1027 bytes
      // with all four.
      if (limit >= bytes_of->size()) continue;
      SCOPED_TRACE("limit " + std::to_string(limit) + ", file of " +
                   std::to_string(bytes_of->size()));
      ExactBytes exact(*bytes_of);
      HelpFileSource source = exact.source();
      source.limit = limit;
      // The limit comes before the length: even a file shorter than the index, or a limit within
      // the index, gives kTooLarge alone and not kTooShort.
      expect_findings(check_help_file(source).findings,
                      {{FindingKind::kTooLarge, limit, 0}});
    }
  }
}

// What read_help_text holds stays within max_size however the text is cut
// into records: a million empty records (a 1 MiB file) cost a string each.
TEST(HelpFileReader, WholeTextReadHoldsNoMoreThanItsBound) {
  constexpr std::size_t kTextBlock = 4096;  // read_help_text's own block
  // Each NUL stands at the start of a record and so is an empty one. In the file it takes one
  // byte, in memory a whole std::string, which is why the bound has to count objects and not just
  // text.
  const std::string empty_records =
      help_file_bytes({{1, 1024}}, std::string(1000000, '\0') + "\xFF");
  std::string long_records;
  // Records of 9000 to 9039 bytes, 360780 in all. Every one is longer than two blocks and must be
  // joined from pieces; the total is above the 300000 of the last row and well below 1 MiB.
  for (int i = 0; i < 40; ++i) {
    long_records += std::string(static_cast<std::size_t>(9000 + i), 'x');
    long_records += '\0';
  }
  const std::string long_file =
      help_file_bytes({{1, 1024}}, long_records + "\xFF");
  struct Row {
    const char* name;
    // References, so that the files are not copied into the rows; they must outlive them.
    const std::string& file;
    std::uint64_t max_size;
    HelpTextState state;
    std::size_t records;
  };
  const std::vector<Row> rows = {
      {"a million empty records, default bound", empty_records,
       kMaxHelpTextSize, HelpTextState::kTooLong, 0},
      {"a million empty records, 64 MiB", empty_records,
       std::uint64_t{64} << 20, HelpTextState::kDefined, 1000000},
      {"records across block ends, room for them", long_file,
       std::uint64_t{1} << 20, HelpTextState::kDefined, 40},
      {"records across block ends, too little room", long_file, 300000,
       HelpTextState::kTooLong, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HelpFileSource source = help_file_source(row.file);
    HelpText text;
    const PeakMemory memory;
    text = read_help_text(source, 1, row.max_size);
    // The reader's own block comes on top of the bound. For the refused rows this means that the
    // text must be turned away before its records are held, not after.
    EXPECT_LE(memory.peak(), row.max_size + kTextBlock);
    EXPECT_EQ(text.state, row.state);
    ASSERT_EQ(text.records.size(), row.records);
    if (row.state != HelpTextState::kDefined) continue;
    std::string joined;
    // Puts the text area together again from the records, so a record lost, joined with its
    // neighbour or cut in two would show.
    for (const std::string& record : text.records) joined += record + '\0';
    EXPECT_EQ(joined + "\xFF", row.file.substr(1024));
  }
}

TEST(HelpFileReader, BlockSizesOutsideTheirRangeAreClamped) {
  // Longer than the largest block, so that at every size asked for there is at least one piece
  // that fills its block.
  const std::string record(kMaxReadBlockSize + 3000, 'r');
  const std::string file =
      help_file_bytes({{1, 1024}}, record + bytes("\0\0\xFF"));
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  // The two largest values could not be allocated as they stand, and adding to kMax would wrap, so
  // the size must be brought into range before it is used.
  for (std::size_t block : {std::size_t{0}, kMaxReadBlockSize,
                            kMaxReadBlockSize + 1, kMax / 2, kMax}) {
    SCOPED_TRACE("block size " + std::to_string(block));
    HelpFileSource source = help_file_source(file);
    HelpTextReader reader;
    // Covers the opening and the reading after it, but is looked at right after the opening, when
    // the block is the main thing held.
    const PeakMemory memory;
    ASSERT_EQ(open_help_text(reader, source, 1, block),
              HelpTextState::kReading);
    // The block and the few bytes that say where the reader stands in it.
    EXPECT_LE(memory.peak(), kMaxReadBlockSize + 64);
    // The block is as large as the size asked for says, 1 for 0: the long
    // record comes in pieces of that size.
    const std::size_t size =
        std::min(std::max<std::size_t>(block, 1), kMaxReadBlockSize);
    std::vector<std::string> records;
    RecordPiece piece;
    while (next_record_piece(reader, piece)) {
      if (piece.record_starts) records.emplace_back();
      records.back() += piece.bytes;
      // The last piece of the record holds what is left over and may be shorter, so it is not
      // measured.
      if (records.size() == 1 && !piece.record_ends) {
        EXPECT_EQ(piece.bytes.size(), size);
      }
    }
    EXPECT_EQ(reader.state, HelpTextState::kDefined);
    EXPECT_EQ(records, (std::vector<std::string>{record, ""}));
  }
}

TEST(HelpFileReader, NullStreamIsAReadError) {
  // A null stream makes a source like any other; the failure comes out of each call that reads
  // from it, as the state, as false or as read_failed.
  HelpFileSource source = help_file_source(static_cast<std::FILE*>(nullptr));
  EXPECT_EQ(read_help_text(source, 1).state, HelpTextState::kReadError);
  HelpTextReader reader;
  EXPECT_EQ(open_help_text(reader, source, 1), HelpTextState::kReadError);
  Index index{};
  EXPECT_FALSE(read_index(source, index));
  const HelpFileCheck check = check_help_file(source);
  EXPECT_TRUE(check.read_failed);
  EXPECT_TRUE(check.findings.empty());
  EXPECT_TRUE(has_errors(check));
}

// The caller reads and seeks the same stream between pieces: the pieces
// stay those of the file. The pieces are counted, so that a reader that
// goes on for ever fails here instead of hanging.
TEST(HelpFileReader, StreamMovedByTheCallerBetweenPieces) {
  const std::string file =
      help_file_bytes({{1, 1024}, {2, 1038}}, bytes("first\0second\0\xFF"
                                                    "third\0\xFF"));
  const std::vector<std::vector<std::string>> expected = {{"first", "second"},
                                                          {"third"}};
  struct Row {
    const char* name;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*move)(std::FILE*);
  };
  const std::vector<Row> rows = {
      {"seeks back to the start",
       [](std::FILE* f) { std::fseek(f, 0, SEEK_SET); }},
      {"reads the index",
       [](std::FILE* f) {
         char index[1024];
         std::fseek(f, 0, SEEK_SET);
         (void)std::fread(index, 1, sizeof index, f);
       }},
      {"reads on a little",
       [](std::FILE* f) {
         char some[3];
         (void)std::fread(some, 1, sizeof some, f);
       }},
      {"seeks to the end", [](std::FILE* f) { std::fseek(f, 0, SEEK_END); }},
  };
  std::FILE* on_disk = test::temp_file_with(file);
  ASSERT_NE(on_disk, nullptr);
  for (const Row& row : rows) {
    // With 4 the reader must fetch several blocks of text 1, each after the stream was moved. With
    // 64 one block holds the rest of the file, and the moved stream matters to the next opening.
    for (std::size_t block : {std::size_t{4}, std::size_t{64}}) {
      SCOPED_TRACE(std::string(row.name) + ", block of " +
                   std::to_string(block));
      // One source serves both texts, so the second opening also finds the stream where the caller
      // left it.
      HelpFileSource source = help_file_source(on_disk);
      for (int number = 1; number <= 2; ++number) {
        HelpTextReader reader;
        ASSERT_EQ(open_help_text(reader, source, number, block),
                  HelpTextState::kReading);
        std::vector<std::string> records;
        RecordPiece piece;
        int pieces = 0;
        // The piece is taken before it is counted, so the loop body runs for at most 99 pieces.
        // The longest text here needs far fewer, even in blocks of 4.
        while (next_record_piece(reader, piece) && ++pieces < 100) {
          if (piece.record_starts) records.emplace_back();
          ASSERT_FALSE(records.empty());
          records.back() += piece.bytes;
          // Done after the piece's bytes were copied, so that what it changes is the place of the
          // next read. The reader has to seek to its own offset each time instead of reading on.
          row.move(on_disk);
        }
        EXPECT_LT(pieces, 100);
        EXPECT_EQ(reader.state, HelpTextState::kDefined);
        EXPECT_EQ(records, expected[static_cast<std::size_t>(number - 1)]);
      }
    }
  }
  std::fclose(on_disk);
}

// Each state has its own text, for the number asked for.
TEST(HelpFileReader, EveryStateHasItsOwnMessage) {
  // Listed by hand: a new state has to be added here to be tested.
  const std::vector<HelpTextState> states = {
      HelpTextState::kDefined, HelpTextState::kUndefined,
      HelpTextState::kBroken,  HelpTextState::kNoSuchNumber,
      HelpTextState::kNoIndex, HelpTextState::kReadError,
      HelpTextState::kTooLong, HelpTextState::kReading};
  std::set<std::string> seen;
  for (HelpTextState state : states) {
    const std::string text = state_message(state, 37);
    SCOPED_TRACE(text);
    // insert tells whether the message is new, so two states with the same words fail at the
    // second.
    EXPECT_TRUE(seen.insert(text).second);
    // Printable ASCII only: no umlauts, which a console could show wrongly, and no line end, which
    // is the caller's to add.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(),
                            [](char c) { return c >= ' ' && c <= '~'; }));
    const bool about_the_file =
        state == HelpTextState::kNoIndex || state == HelpTextState::kReadError;
    // The number must be in the message exactly when the state concerns one help text. A missing
    // index or a read error concerns the whole file, and naming a number there would mislead.
    EXPECT_EQ(text.find("37") != std::string::npos, !about_the_file);
    EXPECT_EQ(text.find("Hilfetext"), std::string::npos);
  }
}

}  // namespace
}  // namespace korvan
