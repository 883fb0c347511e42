// A file name as one word of a command that the user pastes into a shell,
// so that no part of it can turn into shell syntax, and a name beginning
// with '-' is no option.
#ifndef KORVAN_LINT_SHELL_WORDS_H_
#define KORVAN_LINT_SHELL_WORDS_H_

#include <string>

namespace korvan {

// For a POSIX sh: a name of plain characters as it is, any other in single
// quotes, a quote in it as '\''. Always succeeds.
void append_posix_shell_word(const std::string& word, std::string& out);

// For cmd and PowerShell alike: a name of plain characters as it is, any
// other in double quotes, which both take. False, and nothing appended,
// for a name that no quoting serves in both: one holding " (which ends the
// quotes), % or ! (cmd expands them inside quotes), $ or ` (PowerShell
// does).
bool append_windows_shell_word(const std::string& word, std::string& out);

}  // namespace korvan

#endif  // KORVAN_LINT_SHELL_WORDS_H_
