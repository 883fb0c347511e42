// The walk over a help file's records that finds the records of many help
// texts at once, each byte looked at once however many texts hold it. The
// whole-file check walks the text area with it, korvan-dump's decompiler
// the texts it writes; in the header, so that a shared reader library need
// not export it, and so that each walker's steps are inlined into its loop.
//
// The rules, which a reader that starts at an entry follows too:
// - The entries are met in the order of their offsets, at a record's start
//   or inside a record.
// - An entry that points at a 0xFF is an empty text, closed there, even
//   inside another text's record: a reader starts at a record's start.
// - Otherwise the text opens there. Inside a record its first record is the
//   rest of that one; from the first NUL behind its entry its records are
//   the walk's own.
// - At a record's start a 0xFF is the terminator: every open text closes
//   there. Any other byte begins a record, which runs to the next NUL.
#ifndef KORVAN_FORMATS_RECORD_WALK_H_
#define KORVAN_FORMATS_RECORD_WALK_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/empty_records.h"
#include "korvan/help_file.h"

namespace korvan {

// Where the walk stands between blocks.
struct RecordWalk {
  // The walker's numbers of the texts open, in the order they opened.
  std::array<int, kIndexEntries> open{};
  std::size_t open_count = 0;
  bool at_record_start = true;
  // The byte before the block, once a block has been walked.
  unsigned char previous = kTextTerminator;
  // The walk stopped behind a terminator, as the walker asked.
  bool stopped = false;
};

// No entry is left to meet.
constexpr std::uint64_t kNoEntry = UINT64_MAX;

// Walks the `size` bytes of `block`, the file's from offset `base` on (size
// at least 1), and tells `texts` what it meets. `Texts` has:
//   std::uint64_t next_entry()  the offset of the next entry, or kNoEntry
//   int take_entry(std::uint64_t at, unsigned char before)
//                               meets that entry (`before` is the byte in
//                               front of it) and gives its text's number
//   void empty_text(int text, std::uint64_t at)      its entry is at a 0xFF
//   void open_text(RecordWalk&, int text, std::uint64_t at, unsigned char)
//                               the text opens at `at`, at that byte; inside
//                               a record unless walk.at_record_start
//   void close_text(int text, std::uint64_t at)      at the terminator `at`
//   bool goes_on()              whether the walk goes on past a terminator
//   void empty_records(RecordWalk&, std::uint64_t at, std::size_t count)
//   void record_start(RecordWalk&, const unsigned char* block,
//                     std::size_t i, std::uint64_t base)
//                               a record that holds bytes starts at block[i]
//   std::size_t skip(RecordWalk&, const unsigned char* block, std::size_t i,
//                    std::size_t stop)
//                               may pass over whole records inside [i, stop)
//                               (keeping walk.at_record_start), returns
//                               where it stopped
//   void record_bytes(RecordWalk&, const unsigned char* block,
//                     std::size_t from, std::size_t to)
//                               bytes of the record, [from, to) of block
//   void record_end(RecordWalk&, std::uint64_t nul)
// Returns `size`, or where the walk stopped just behind a terminator when
// `goes_on` says so (then walk.stopped is set).
template <typename Texts>
inline std::size_t walk_records(RecordWalk& walk, Texts& texts,
                                const unsigned char* block, std::size_t size,
                                std::uint64_t base) {
  std::size_t i = 0;
  while (i < size) {
    const std::uint64_t next = texts.next_entry();
    const std::size_t entry_at =
        next - base < size ? static_cast<std::size_t>(next - base) : size;
    if (entry_at == i) {
      const int text =
          texts.take_entry(base + i, i > 0 ? block[i - 1] : walk.previous);
      if (block[i] == kTextTerminator) {
        texts.empty_text(text, base + i);
      } else {
        walk.open[walk.open_count++] = text;
        texts.open_text(walk, text, base + i, block[i]);
      }
      continue;
    }
    if (walk.at_record_start) {
      if (block[i] == kTextTerminator) {
        for (std::size_t k = 0; k < walk.open_count; ++k) {
          texts.close_text(walk.open[k], base + i);
        }
        walk.open_count = 0;
        ++i;
        if (!texts.goes_on()) {
          walk.stopped = true;
          return i;
        }
        continue;
      }
      if (block[i] == kRecordEnd) {
        const std::size_t count = leading_nuls(block + i, entry_at - i);
        texts.empty_records(walk, base + i, count);
        i += count;
        continue;
      }
      texts.record_start(walk, block, i, base);
      walk.at_record_start = false;
    }
    i = texts.skip(walk, block, i, entry_at);
    if (i == entry_at || walk.at_record_start) continue;
    // Inside a record: on to its NUL, but not past the next entry.
    const void* nul = std::memchr(block + i, kRecordEnd, entry_at - i);
    const std::size_t stop =
        nul == nullptr ? entry_at
                       : static_cast<std::size_t>(
                             static_cast<const unsigned char*>(nul) - block);
    texts.record_bytes(walk, block, i, stop);
    if (nul == nullptr) {
      i = stop;
      continue;
    }
    texts.record_end(walk, base + stop);
    walk.at_record_start = true;
    i = stop + 1;
  }
  walk.previous = block[size - 1];
  return size;
}

}  // namespace korvan

#endif  // KORVAN_FORMATS_RECORD_WALK_H_
