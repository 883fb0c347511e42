/* The reader of compiled help files for C, and for any language that can
 * call C: the same reading as help_file_reader.h, through two opaque
 * handles, an open help file and a help text read from it. Part of the
 * library korvan::reader (korvan-reader in pkg-config); it needs a C99
 * compiler or later, and the C++ runtime when linked statically
 * (`pkg-config --static --libs korvan-reader` names it, and
 * find_package(korvan) adds it in a project that enables no C++).
 *
 * No C++ exception leaves these functions: where memory runs out they
 * return a null handle, which every function here takes (a null text is in
 * the state KORVAN_HELP_NO_MEMORY). Each handle handed out is freed with
 * its _free function, which also takes a null one; nothing else is to be
 * freed, and no handle is used by two threads at once.
 *
 *   korvan_help_file* file = korvan_help_file_open("menu.hlp");
 *   korvan_help_text* text = korvan_help_text_read(file, 12);
 *   if (korvan_help_text_state(text) == KORVAN_HELP_DEFINED) {
 *     size_t i;
 *     for (i = 0; i < korvan_help_text_line_count(text); ++i)
 *       show_line(korvan_help_text_line(text, i, NULL));
 *   } else {
 *     show_message(korvan_help_text_message(text));
 *   }
 *   korvan_help_text_free(text);
 *   korvan_help_file_free(file);
 */
#ifndef KORVAN_HELP_FILE_C_H_
#define KORVAN_HELP_FILE_C_H_

#include <stddef.h>
#include <stdio.h>

#include "korvan/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A help file open for reading: from a path, a stream or bytes in memory. */
typedef struct korvan_help_file korvan_help_file;
/* One help text as read: its state, and its lines where it is defined. */
typedef struct korvan_help_text korvan_help_text;

/* What reading help text N found. */
typedef enum korvan_help_state {
  KORVAN_HELP_DEFINED = 0,        /* read up to its terminator: the lines */
  KORVAN_HELP_UNDEFINED = 1,      /* no marker line named this number */
  KORVAN_HELP_BROKEN = 2,         /* entry outside the text area, or the
                                     text not closed before the end */
  KORVAN_HELP_NO_SUCH_NUMBER = 3, /* N is not 1 to 256 */
  KORVAN_HELP_NO_INDEX = 4,       /* the file is shorter than the index */
  KORVAN_HELP_READ_ERROR = 5,     /* the file cannot be read (or seeked) */
  KORVAN_HELP_TOO_LONG = 6,       /* the text holds more than 1 MiB */
  KORVAN_HELP_NO_MEMORY = 7       /* memory ran out: a null text */
} korvan_help_state;

/* Opens the file at `path` (a name as fopen takes it) for reading. Null if
 * `path` is null, if it cannot be opened (errno says why) or memory runs
 * out. The file is closed by korvan_help_file_free. */
KORVAN_READER_API korvan_help_file* korvan_help_file_open(const char* path);
/* Reads from `stream`, opened in binary mode, which stays the caller's: it
 * is never closed here, and must stay open until the handle is freed; the
 * caller may read and seek it between calls. A null stream gives a file
 * whose every text is KORVAN_HELP_READ_ERROR, and so does a stream that
 * cannot seek (a pipe), since a text is read twice: once to measure it.
 * Null only where memory runs out. */
KORVAN_READER_API korvan_help_file* korvan_help_file_from_stream(FILE* stream);
/* Reads the `size` bytes at `bytes`, the whole help file (for one built
 * into the program), which must stay as they are until the handle is
 * freed; null `bytes` are none (KORVAN_HELP_NO_INDEX). Null only where
 * memory runs out. */
KORVAN_READER_API korvan_help_file* korvan_help_file_from_memory(
    const void* bytes, size_t size);
/* Closes a file opened by path and frees the handle; texts read from it
 * stay valid. */
KORVAN_READER_API void korvan_help_file_free(korvan_help_file* file);

/* Reads help text `number` (1 to 256) as a whole, up to the reader's bound
 * of 1 MiB of memory for its lines (beyond it KORVAN_HELP_TOO_LONG). Null
 * only where memory runs out; a null `file` gives a text in
 * KORVAN_HELP_READ_ERROR. */
KORVAN_READER_API korvan_help_text* korvan_help_text_read(
    korvan_help_file* file, int number);
KORVAN_READER_API korvan_help_state
korvan_help_text_state(const korvan_help_text* text);
/* The number of lines, 0 unless the text is KORVAN_HELP_DEFINED. */
KORVAN_READER_API size_t
korvan_help_text_line_count(const korvan_help_text* text);
/* Line `index` (from 0) without its NUL, as a NUL-terminated string (a
 * line holds no NUL of its own), with its length in `*length` unless
 * `length` is null; null past the last line. Its bytes are the file's, in
 * the file's code page. Valid until the text is freed. */
KORVAN_READER_API const char* korvan_help_text_line(
    const korvan_help_text* text, size_t index, size_t* length);
/* A short German text (ASCII only) for the text's state, for a message:
 * "Hilfstext 12 ist nicht vorhanden". Never null; valid until the text is
 * freed (for a null text, always). */
KORVAN_READER_API const char* korvan_help_text_message(
    const korvan_help_text* text);
KORVAN_READER_API void korvan_help_text_free(korvan_help_text* text);

#ifdef __cplusplus
}
#endif

#endif /* KORVAN_HELP_FILE_C_H_ */
