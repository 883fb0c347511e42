// The command line as the programs read it: UTF-8 words.
//
// On Windows the system's own command line is wide (UTF-16); the narrow
// one the C runtime builds from it passes through the ANSI code page, which
// turns what it lacks into '?' or into a look-alike ("ｈｉｌｆｅ" into
// "hilfe"), so that a name could reach another file. There each word is
// taken from the wide command line and written as UTF-8, a lone surrogate
// (valid in a Windows file name) as its own three bytes, so that
// platform/file_names.h turns it back into exactly the wide name typed.
// Elsewhere the words are the bytes given.
#ifndef KORVAN_PLATFORM_ARGUMENTS_H_
#define KORVAN_PLATFORM_ARGUMENTS_H_

namespace korvan {

using ProgramRun = int (*)(int argc, char** argv);

// Calls `run` with the command line in UTF-8 and returns its status; `argc`
// and `argv` are main's.
int run_with_arguments(int argc, char** argv, ProgramRun run);

}  // namespace korvan

#endif  // KORVAN_PLATFORM_ARGUMENTS_H_
