// Reading a compiled help file: the index, help text n, and a check of the
// whole file's structure. This is the one place that reads the layout
// described in help_file.h; korvan-dump and the tests use it, and so can a
// menu system.
//
// A help text is read record by record from the offset in its entry: at
// each record's start, a 0xFF is the terminator that closes the text;
// otherwise the record runs to the next NUL, so a 0xFF inside a line is part
// of the line, as the compiler stores it. (A reader that stops at any 0xFF
// sees such a line cut short, and a line that begins with 0xFF cannot be
// told from a terminator at all.)
#ifndef KORVAN_FORMATS_HELP_FILE_READER_H_
#define KORVAN_FORMATS_HELP_FILE_READER_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "formats/help_file.h"

namespace korvan {

// The whole file's bytes.
using HelpFileBytes = std::string_view;

enum class HelpTextState {
  kDefined,    // the entry is set and the text reads up to its terminator
  kUndefined,  // the entry is 0: no marker line named this number
  kBroken,     // the entry points outside the text area, or the text is
               // not closed by a terminator
};

struct HelpText {
  HelpTextState state = HelpTextState::kUndefined;
  std::uint32_t offset = 0;  // the entry
  // The offset of the terminator that closes the text, if defined.
  std::uint64_t end = 0;
  // The records, each without its NUL; they point into the file's bytes.
  std::vector<std::string_view> records;
};

// The index of a file of at least 1024 bytes.
Index read_index(HelpFileBytes file);

// Help text `number` (1 to 256) of a file of at least 1024 bytes.
HelpText read_help_text(HelpFileBytes file, int number);

enum class FindingKind {
  // Errors: a menu system cannot rely on the file.
  kTooShort,         // fewer than 1025 bytes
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
  std::uint64_t offset = 0;  // the byte or the entry's value concerned
  int number = 0;            // the help text number, for entry findings
};

bool is_error(FindingKind kind);

// All errors and notes of a file, errors first, in the order of the file.
// Unreached text is noted only in a file without errors.
std::vector<Finding> check_help_file(HelpFileBytes file);

}  // namespace korvan

#endif  // KORVAN_FORMATS_HELP_FILE_READER_H_
