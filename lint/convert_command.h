// korvan-lint --convert [-n] [-o AUSGABE] DATEI...: each source that an
// editor saved in another encoding or with CR alone as line end, written as
// the code page 437 source that korvan reads as meant (lint/source_conversion.h
// has the rules), beside it as NAME-cp437.txt or NAME-lf.txt.
//
// For each file, on standard output: every character that the conversion
// replaces and every byte it keeps, named with its places as the checker
// names them, each line that replacements make too long for korvan, and a
// last line that says what was written. It never writes over an existing
// file or over the source: either is a refusal. A file that needs no change
// gets a note, and nothing is written. -n says all of this and writes
// nothing.
//
// Status: 0 written, or nothing to write; 1 a file refused; 2 a source that
// cannot be read, an output that cannot be written, or a wrong call.
#ifndef KORVAN_LINT_CONVERT_COMMAND_H_
#define KORVAN_LINT_CONVERT_COMMAND_H_

#include <vector>

namespace korvan {

struct ConvertCall {
  std::vector<const char*> files;
  // -o: the output's name, for one file alone; nullptr for the name beside
  // the source.
  const char* output = nullptr;
  // -n: say what would be written, write nothing.
  bool dry_run = false;
};

// Converts the files of `call`, standard output already set up, and
// returns the status.
int convert_files(const ConvertCall& call);

}  // namespace korvan

#endif  // KORVAN_LINT_CONVERT_COMMAND_H_
