// Reading a compiled help file: the index and help text n (and, through
// korvan/help_file_check.h, a check of the whole file's structure). This is
// the one place that reads the layout
// described in help_file.h; korvan-dump and the tests use it, and so can a
// menu system: it is the library korvan::reader (korvan-reader in
// pkg-config), which needs nothing but the C++17 standard library.
//
// The reader works the way a menu system uses the format: it reads the
// 1024-byte index, moves to the offset in an entry and reads the records
// from there in blocks, up to the terminator. Memory is one block whatever
// the size of the file, and no byte outside the file is ever looked at.
//
// A help text is read record by record from the offset in its entry: at
// each record's start, a 0xFF is the terminator that closes the text;
// otherwise the record runs to the next NUL, so a 0xFF inside a line is part
// of the line, as the compiler stores it. (A reader that stops at any 0xFF
// sees such a line cut short, and a line that begins with 0xFF cannot be
// told from a terminator at all.) An entry may point into the middle of a
// record: the text then begins with the rest of that record, and if the byte
// there is 0xFF the text is empty.
#ifndef KORVAN_HELP_FILE_READER_H_
#define KORVAN_HELP_FILE_READER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "korvan/export.h"
#include "korvan/help_file.h"

namespace korvan {

// Where the reader takes a help file's bytes from: an open file, read at the
// offsets asked for, or the whole file in memory. Both go through read_at.
// A caller makes it with help_file_source, may set `limit`, and reads
// `failed` and `cannot_seek`; `reader_own` is the reader's alone.
//
// The stream stays the caller's: the reader never closes it, and the caller
// closes it once the source is no longer used. Between calls the caller may
// read and seek the same stream as it likes: before each read the reader
// moves it to the offset it needs, so it never relies on where the stream
// was left. A stream that cannot seek at all (a pipe) is read from where it
// stands as from offset 0, forwards only, so that it can be checked from
// start to end; no one else may read such a stream while the reader uses it.
struct HelpFileSource {
  std::FILE* file = nullptr;  // binary mode; if null, `bytes` is the file
  std::string_view bytes;
  // A file that holds a byte at this offset or beyond is too large, and a
  // help text that reaches it is not closed: nothing past it is read. A
  // value above 2^32 counts as 2^32, since no offset of the format reaches
  // further (so UINT64_MAX means "as far as the format goes"); below 1025
  // no help file passes.
  std::uint64_t limit = kMaxHelpFileSize;
  // A read or a seek failed, or the source was made from a null stream;
  // nothing more is read.
  bool failed = false;
  // The stream was found unable to seek (a pipe): it is read forwards only,
  // and a read anywhere else fails. A caller may tell its user so.
  bool cannot_seek = false;
  // Kept by the reader, never touched by a caller: whether it has read, and
  // where its last read ended.
  struct ReaderOwn {
    bool read_started = false;
    std::uint64_t position = 0;
  } reader_own;
};

// A file opened in binary mode. An unbuffered stream (setvbuf _IONBF) saves
// a copy of every block. A null `file` (a failed fopen) gives a source that
// has failed: every look at it is a read error (kReadError, read_failed).
KORVAN_READER_API HelpFileSource help_file_source(std::FILE* file);
// The bytes of a whole file; they must outlive the source.
KORVAN_READER_API HelpFileSource help_file_source(std::string_view bytes);

// Copies up to `size` bytes from `offset` into `into` and returns their
// number: fewer only at the end of the file or when reading fails, which
// sets `source.failed`. Nothing is read at an offset past 2^32, where no
// byte of a help file can stand: that counts as the end of the file.
KORVAN_READER_API std::size_t read_at(HelpFileSource& source,
                                      std::uint64_t offset, unsigned char* into,
                                      std::size_t size);

// The 256 entries; false if the file is shorter than the index or cannot
// be read (then `source.failed`).
KORVAN_READER_API bool read_index(HelpFileSource& source, Index& index);

enum class HelpTextState {
  kDefined,       // the entry is set and the text reads up to its terminator
  kUndefined,     // the entry is 0: no marker line named this number
  kBroken,        // the entry points outside the text area, or the text is
                  // not closed by a terminator before the end of the file
  kNoSuchNumber,  // the number asked for is not 1 to 256
  kNoIndex,       // the file is shorter than the index
  kReadError,     // the file cannot be read (source.failed)
  kTooLong,       // read_help_text only: longer than the caller allows
  kReading,       // HelpTextReader only: more of the text follows
};

// A short German text (ASCII only) that says what `state` means for help
// text `number`, for a message: "Hilfstext 12 ist nicht vorhanden",
// "Fehler: Datei ist kuerzer als der Index". It names neither the file nor
// where a problem lies; check_help_file gives that.
KORVAN_READER_API std::string state_message(HelpTextState state, int number);

// The block size of a HelpTextReader unless the caller gives another.
constexpr std::size_t kReadBlockSize = std::size_t{1} << 16;
// A larger block size counts as this one, and 0 as 1: a block is held for
// as long as the reader is used, and larger ones read no faster.
constexpr std::size_t kMaxReadBlockSize = std::size_t{1} << 20;

// A stretch of one record: a record is handed out in one piece, or in
// several where it crosses the end of a block.
struct RecordPiece {
  std::string_view bytes;    // valid until the next call
  std::uint64_t offset = 0;  // of the first byte in the file
  bool record_starts = false;
  bool record_ends = false;  // the record's NUL follows these bytes
};

// The block of a HelpTextReader and where the reader stands in it: the
// reader's own, defined where it reads, so that the way it reads may change
// without changing what callers build against.
struct HelpTextBlock;
struct HelpTextBlockDelete {
  KORVAN_READER_API void operator()(HelpTextBlock* block) const;
};

// Reads one help text in blocks, piece by piece. Open it with
// open_help_text, then call next_record_piece until it returns false; the
// state then says whether the text was closed by its terminator. A caller
// reads `source`, `state`, `offset` and `end`; the block is the reader's.
// A reader can be moved, not copied, and opened again for another text.
struct HelpTextReader {
  HelpFileSource* source = nullptr;
  HelpTextState state = HelpTextState::kUndefined;
  std::uint32_t offset = 0;  // the entry
  std::uint64_t end = 0;     // the terminator's offset, once kDefined
  std::unique_ptr<HelpTextBlock, HelpTextBlockDelete> block;
};

// Looks up help text `number` in the index and prepares `reader` to read
// it in blocks of `block_size` (1 to kMaxReadBlockSize, see there). Returns
// the state: kReading if records may follow, or why not.
KORVAN_READER_API HelpTextState
open_help_text(HelpTextReader& reader, HelpFileSource& source, int number,
               std::size_t block_size = kReadBlockSize);
// The same for an entry's value already read from the index.
KORVAN_READER_API HelpTextState open_help_text_at(
    HelpTextReader& reader, HelpFileSource& source, std::uint32_t offset,
    std::size_t block_size = kReadBlockSize);
// The next piece of the text; false once it ends, with the reader's state
// kDefined (the terminator at `end`), kBroken or kReadError.
KORVAN_READER_API bool next_record_piece(HelpTextReader& reader,
                                         RecordPiece& piece);
// At a record's start, passes over the run of empty records (lone NULs)
// that follows, in bulk, and returns their number; next_record_piece goes
// on behind them. 0 inside a record, before a record that holds bytes, and
// once the text has ended (the state then says why, as after
// next_record_piece). Texts with millions of empty records read fast so.
KORVAN_READER_API std::uint64_t skip_empty_records(HelpTextReader& reader);

// Help texts a menu system shows fit in memory; this bounds what
// read_help_text holds for an untrusted file.
constexpr std::uint64_t kMaxHelpTextSize = std::uint64_t{1} << 20;

struct HelpText {
  HelpTextState state = HelpTextState::kUndefined;
  std::uint32_t offset = 0;  // the entry
  std::uint64_t end = 0;     // the terminator's offset, if kDefined
  // The records, each without its NUL; empty unless kDefined.
  std::vector<std::string> records;
};

// Help text `number` (1 to 256) as a whole. The records hold at most
// `max_size` bytes of memory: each record counts as sizeof(std::string),
// plus its bytes and 16 for the string's end and rounding unless it is
// empty, and the longest record that crosses the end of a reading block
// counts once more, for the buffer it is put together in. A text that would
// hold more (or more than the host can address, whatever `max_size` says)
// is kTooLong, and nothing of it is kept; the 4 KiB reading block (with the
// few bytes that say where the reader stands in it) comes on top while the
// text is read. The text is read twice, once to measure it
// and once to keep it, so a stream that cannot seek gives kReadError, and
// so does a file that changes between the two.
KORVAN_READER_API HelpText
read_help_text(HelpFileSource& source, int number,
               std::uint64_t max_size = kMaxHelpTextSize);

}  // namespace korvan

// The whole-file check builds on the reader; it comes with this header, so
// that code written against it alone finds the check here too.
#include "korvan/help_file_check.h"

#endif  // KORVAN_HELP_FILE_READER_H_
