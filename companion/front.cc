/*
 * Starts a companion program: it sets the stream modes, answers a lone --help or --version itself,
 * and hands every other command line to the program's run function. The walk passed along carries
 * the position and whether options have ended, so is_option has to be asked about a word before
 * the next one is taken.
 */
#include "companion/front.h"

#include <cstdio>
#include <cstring>

#include "platform/binary_mode.h"

namespace korvan {
namespace {

// Writes `text` to standard output and flushes it; on a failed write says
// so on standard error.
int print_help_or_version(const Companion& companion, const char* text) {
  const std::size_t length = std::strlen(text);
  // Buffered bytes may fail only at the flush, so both results count.
  const bool written = std::fwrite(text, 1, length, stdout) == length &&
                       std::fflush(stdout) == 0;
  if (written) return 0;
  (void)std::fprintf(stderr,
                     "%s: Standardausgabe kann nicht geschrieben werden\n",
                     companion.name);
  return companion.failure_status;
}

}  // namespace

const char* next_word(ArgumentWalk& words) {
  if (!words.options_ended && words.next < words.argc &&
      std::strcmp(words.argv[words.next], "--") == 0) {
    // A second "--" comes back as a word: "-- -- b" yields "--", then "b".
    words.options_ended = true;
    ++words.next;
  }
  if (words.next >= words.argc) return nullptr;
  return words.argv[words.next++];
}

bool is_option(const ArgumentWalk& words, const char* word) {
  // An empty word fails at word[0], so word[1] is not read beyond its terminator.
  return !words.options_ended && word[0] == '-' && word[1] != '\0';
}

void end_options(ArgumentWalk& words) { words.options_ended = true; }

int run_companion(const Companion& companion, int argc, char** argv) {
  set_binary_mode(stdin);
  if (companion.binary_output) set_binary_mode(stdout);
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    return print_help_or_version(companion, companion.usage);
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    return print_help_or_version(companion, companion.version);
  }
  ArgumentWalk words;
  words.argc = argc;
  words.argv = argv;
  return companion.run(companion, words);
}

int usage_error(const Companion& companion) {
  (void)std::fputs(companion.usage, stderr);
  return companion.failure_status;
}

}  // namespace korvan
