// --help and --version of the companion programs, korvan-dump and
// korvan-lint: the text goes to standard output, and a failing standard
// output (a full disk, /dev/full, a closed descriptor) is said on standard
// error as in every other mode of the program, with its failure status.
#ifndef KORVAN_COMPANION_HELP_AND_VERSION_H_
#define KORVAN_COMPANION_HELP_AND_VERSION_H_

namespace korvan {

// Writes `text` to standard output and flushes it. Returns 0, or on a
// failed write prints "PROGRAM: Standardausgabe kann nicht geschrieben
// werden" on standard error and returns `failure_status`.
int print_help_or_version(const char* program, const char* text,
                          int failure_status);

}  // namespace korvan

#endif  // KORVAN_COMPANION_HELP_AND_VERSION_H_
