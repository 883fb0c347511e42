// korvan-lint --convert: writes a help source that an editor saved in
// another encoding, or with lines ended by CR alone, as the code page 437
// source with DOS line ends that korvan reads as the author meant it.
//
// The form (encoding, byte-order mark, CR alone) is the one the checker's
// pass decided; this file only writes it out, block by block, so that memory
// stays the same whatever the source's size:
//
// - UTF-8 and Windows-1252: each character becomes its code page 437 byte,
//   or the bytes of the fixed replacement table (lint/transliteration.h),
//   or '?'. The five bytes Windows-1252 leaves undefined stay as they are.
//   A UTF-8 byte-order mark in front is left out. From the file's first
//   0x1A on, where korvan stops reading, every byte is copied unchanged.
// - UTF-16 (either byte order, with or without its mark): the whole file,
//   unit by unit; a 0x1A byte inside a unit ends nothing.
// - A file whose lines end in CR alone gets CR LF at each of them; other
//   line ends stay as they are.
#ifndef KORVAN_LINT_SOURCE_CONVERSION_H_
#define KORVAN_LINT_SOURCE_CONVERSION_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "lint/findings.h"

namespace korvan {

// True if the file needs no conversion: code page 437 as it is.
inline bool needs_no_conversion(const SourceForm& form) {
  return form.encoding == SourceEncoding::kCodePage437 &&
         !form.byte_order_mark && !form.cr_only;
}

// The name the converted file gets beside `file_name`: its name with
// "-cp437.txt" (or "-lf.txt" where only the line ends change) in place of
// its ".txt", so that it is never the source and korvan takes it by the
// name before ".txt".
std::string converted_name(const std::string& file_name,
                           const SourceForm& form);

// A line that replacements make 255 bytes or longer, so that korvan cuts
// it, though it has fewer characters: at the character whose bytes reach
// the 255th, LINE and COLUMN as the checker counts them.
struct LengthenedLine {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::uint64_t bytes = 0;
};

struct LengthenedLineSink {
  void (*report)(void* context, const LengthenedLine& line) = nullptr;
  void* context = nullptr;
};

enum class ConvertStatus { kConverted, kReadFailed, kWriteFailed };

// Reads `source` from its start to its end and writes its conversion to
// `target` (nullptr: write nothing, as -n asks), both streams in binary
// mode.
ConvertStatus convert_source(std::FILE* source, std::FILE* target,
                             const SourceForm& form, LengthenedLineSink sink);

}  // namespace korvan

#endif  // KORVAN_LINT_SOURCE_CONVERSION_H_
