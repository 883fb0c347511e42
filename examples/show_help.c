/* show_help FILE N: prints help text N of the compiled help file FILE, each
 * line followed by a line feed, bytes unchanged, as `korvan-dump FILE N`
 * does, through the reader's C interface. Status 0 once it is printed, 1
 * for a text that is not defined (the reason on standard error) or any
 * other failure. The text is read whole before it is printed, so it stops
 * at the reader's bound (KORVAN_HELP_TOO_LONG, over 1 MiB), where
 * korvan-dump, which reads in blocks, goes on. C99; build it against the
 * installed reader with
 *   cc -std=c99 show_help.c $(pkg-config --static --cflags --libs
 * korvan-reader)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "korvan/help_file_c.h"

/* The help text number 1 to 256 written in `text`, or 0 for anything else:
 * digits, with leading zeros and one '+' allowed, as in a marker line. */
static int number_of(const char* text) {
  int number = 0;
  if (*text == '+') ++text;
  while (*text == '0' && text[1] != '\0') ++text;
  if (*text == '\0' || strlen(text) > 3) return 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return 0;
    number = number * 10 + (*text - '0');
  }
  return number <= 256 ? number : 0;
}

static int print_lines(const korvan_help_text* text) {
  size_t count = korvan_help_text_line_count(text);
  size_t i;
  for (i = 0; i < count; ++i) {
    size_t length = 0;
    const char* line = korvan_help_text_line(text, i, &length);
    if (fwrite(line, 1, length, stdout) != length || putchar('\n') == EOF) {
      return 0;
    }
  }
  return fflush(stdout) == 0;
}

int main(int argc, char** argv) {
  korvan_help_file* file;
  korvan_help_text* text;
  int number;
  int status = EXIT_FAILURE;
  if (argc != 3) {
    fputs("Aufruf: show_help DATEI N\n", stderr);
    return EXIT_FAILURE;
  }
  number = number_of(argv[2]);
  if (number == 0) {
    fprintf(stderr, "Hilfstextnummer %s ist nicht 1 bis 256\n", argv[2]);
    return EXIT_FAILURE;
  }
#ifdef _WIN32
  /* The bytes as they are, with no CR before each line feed. */
  (void)_setmode(_fileno(stdout), _O_BINARY);
#endif
  file = korvan_help_file_open(argv[1]);
  if (file == NULL) {
    fprintf(stderr, "Datei %s kann nicht zum Lesen geoeffnet werden\n",
            argv[1]);
    return EXIT_FAILURE;
  }
  text = korvan_help_text_read(file, number);
  if (korvan_help_text_state(text) == KORVAN_HELP_READ_ERROR) {
    fprintf(stderr, "Datei %s kann nicht gelesen werden\n", argv[1]);
  } else if (korvan_help_text_state(text) != KORVAN_HELP_DEFINED) {
    fprintf(stderr, "%s: %s\n", argv[1], korvan_help_text_message(text));
  } else if (!print_lines(text)) {
    fputs("Standardausgabe kann nicht geschrieben werden\n", stderr);
  } else {
    status = EXIT_SUCCESS;
  }
  korvan_help_text_free(text);
  korvan_help_file_free(file);
  return status;
}
