/*
 * Sends the text through stdio and flushes at once, because a buffered write can seem to succeed
 * and fail only when the bytes leave the buffer.
 */
#include "companion/help_and_version.h"

#include <cstdio>
#include <cstring>

namespace korvan {

int print_help_or_version(const char* program, const char* text,
                          int failure_status) {
  const std::size_t length = std::strlen(text);
  const bool written = std::fwrite(text, 1, length, stdout) == length &&
                       std::fflush(stdout) == 0;
  if (written) return 0;
  (void)std::fprintf(
      stderr, "%s: Standardausgabe kann nicht geschrieben werden\n", program);
  return failure_status;
}

}  // namespace korvan
