// The check of a whole compiled help file: every help text and the file's
// structure, in one pass over its bytes through the reader (see
// help_file_reader.h, which includes this header). What it reports:
// errors, where a menu system cannot rely on the file, and notes, for a
// file that reads well but is not as the compiler writes one.
#ifndef KORVAN_HELP_FILE_CHECK_H_
#define KORVAN_HELP_FILE_CHECK_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "korvan/export.h"
#include "korvan/help_file.h"
#include "korvan/help_file_reader.h"

namespace korvan {

enum class FindingKind {
  // Errors: a menu system cannot rely on the file.
  kTooShort,         // fewer than 1025 bytes
  kTooLarge,         // a byte at the source's limit (2^32) or beyond
  kLastByteNotEnd,   // the last byte is not 0xFF
  kEntryBeforeText,  // an entry between 1 and 1023
  kEntryPastEnd,     // an entry at or past the end of the file
  kTextNotClosed,    // a help text runs to the end without terminator
  // Notes: readable, but never written so by the compiler.
  kEntryNotAtTextStart,  // an entry that is neither 1024 nor behind a 0xFF
  kTextUnreached,        // records that no entry's help text contains
};

struct Finding {
  FindingKind kind;
  std::uint64_t offset = 0;  // the byte, the size or the entry's value
  int number = 0;            // the help text number, for entry findings
};

KORVAN_READER_API bool is_error(FindingKind kind);

// A German text (ASCII only) for `finding`, beginning with "Fehler: " for
// an error or "Hinweis: " for a note: "Fehler: Datei ist nur 3 Bytes lang,
// mindestens 1025 noetig". It names no file; a message puts the file's
// name in front.
KORVAN_READER_API std::string finding_message(const Finding& finding);

// What the check found out about one help text.
struct HelpTextSummary {
  HelpTextState state = HelpTextState::kUndefined;  // or kDefined, kBroken
  std::uint32_t offset = 0;                         // the entry
  std::uint64_t end = 0;      // the terminator's offset, if kDefined
  std::uint64_t records = 0;  // if kDefined
  std::uint64_t bytes = 0;    // of the records without their NULs
};

struct HelpFileCheck {
  // Reading failed part way: nothing else here holds.
  bool read_failed = false;
  // The bytes read: the file's size, unless it is too large.
  std::uint64_t size = 0;
  // Errors first (the file's, then the entries' by number), then notes
  // (entries by number, then unreached text in the order of the file).
  // Notes are given only for a file without errors.
  std::vector<Finding> findings;
  // By help text number - 1.
  std::array<HelpTextSummary, kIndexEntries> texts{};
};

// Checks the whole file in one pass over its bytes, in blocks, and sums up
// every help text on the way: time linear in the size, memory constant.
KORVAN_READER_API HelpFileCheck check_help_file(HelpFileSource& source);

KORVAN_READER_API bool has_errors(const HelpFileCheck& check);

}  // namespace korvan

#endif  // KORVAN_HELP_FILE_CHECK_H_
