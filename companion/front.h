// The front of the companion programs, korvan-dump and korvan-lint: what
// runs between main and the program's own work, the same for both.
//
// It takes the command line as UTF-8 words (main hands them over through
// platform/arguments.h, as korvan's does) and switches standard input to
// binary mode, so that a source read from it keeps its CR LF and its 0x1A,
// and standard output too where the program writes data there
// (platform/binary_mode.h). --help or --version, the one
// word of a command line, prints the usage or the version on standard
// output; a failing standard output (a full disk, /dev/full, a closed
// descriptor) is said on standard error, as in every other mode of the
// program, with its failure status. Any other command line goes to the
// program as a walk over its words.
#ifndef KORVAN_COMPANION_FRONT_H_
#define KORVAN_COMPANION_FRONT_H_

namespace korvan {

// The words of a command line after the program name, walked once in
// order. "--" ends the options and is passed over, once; before it a word
// that begins with '-' and is not "-" alone is an option.
struct ArgumentWalk {
  int argc = 0;
  char** argv = nullptr;
  // The index in argv of the next word.
  int next = 1;
  bool options_ended = false;
};

// The next word, or nullptr after the last.
const char* next_word(ArgumentWalk& words);

// True if `word`, just taken from `words`, is an option.
bool is_option(const ArgumentWalk& words, const char* word);

// Takes the words that follow as operands, whatever they begin with and
// "--" among them.
void end_options(ArgumentWalk& words);

struct Companion;
using CompanionRun = int (*)(const Companion& companion, ArgumentWalk& words);

// A companion program as its front sees it.
struct Companion {
  // As messages begin: "korvan-dump".
  const char* name;
  // The usage text: --help on standard output, a command line that is
  // wrong on standard error.
  const char* usage;
  // The line --version prints, with its line end.
  const char* version;
  // The status of a wrong command line and of an unwritable output.
  int failure_status;
  // Standard output carries data, byte for byte, rather than messages.
  bool binary_output;
  CompanionRun run;
};

// Runs `companion` on the command line `argc` and `argv`, in UTF-8, and
// returns its status.
int run_companion(const Companion& companion, int argc, char** argv);

// Prints the usage on standard error and returns the failure status.
int usage_error(const Companion& companion);

}  // namespace korvan

#endif  // KORVAN_COMPANION_FRONT_H_
