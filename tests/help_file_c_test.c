/* The reader's C interface (korvan/help_file_c.h), in C: a table of help
 * files and numbers, one row per state, each row read from memory, from a
 * stream and from a path, with its state, its message and its lines; a
 * file opened by path leaves no descriptor open once freed, on Linux,
 * where /proc/self/fd counts them. A failing row is named on standard
 * error; the status is the number of failures (0 for none). */
#if defined(__linux__) && !defined(_POSIX_C_SOURCE)
#define _POSIX_C_SOURCE 200809L
#endif

#include "korvan/help_file_c.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef __linux__
#include <dirent.h>
#endif

static int failures = 0;

static void fail(const char* row, const char* how, const char* what) {
  fprintf(stderr, "FAILED %s (%s): %s\n", row, how, what);
  ++failures;
}

/* A help file being built: the index, then the text area. */
typedef struct {
  unsigned char* bytes;
  size_t size;
} Bytes;

static Bytes with_index(void) {
  Bytes file;
  file.bytes = calloc(1024, 1);
  file.size = 1024;
  if (file.bytes == NULL) exit(2);
  return file;
}

static void set_entry(Bytes* file, int number, unsigned long offset) {
  unsigned char* entry = file->bytes + 4 * (number - 1);
  entry[0] = (unsigned char)(offset & 0xFF);
  entry[1] = (unsigned char)((offset >> 8) & 0xFF);
  entry[2] = (unsigned char)((offset >> 16) & 0xFF);
  entry[3] = (unsigned char)((offset >> 24) & 0xFF);
}

static void append(Bytes* file, const char* bytes, size_t size) {
  unsigned char* grown = realloc(file->bytes, file->size + size);
  if (grown == NULL) exit(2);
  memcpy(grown + file->size, bytes, size);
  file->bytes = grown;
  file->size += size;
}

#define APPEND(file, literal) append(file, literal, sizeof(literal) - 1)

enum { kMaxLines = 4 };

typedef struct {
  const char* name;
  const Bytes* file;
  int number;
  korvan_help_state state;
  const char* message;
  size_t lines;
  const char* line[kMaxLines];
  size_t length[kMaxLines];
} Row;

typedef enum { kFromMemory, kFromStream, kFromPath } Way;

static const char* const kWayNames[] = {"memory", "stream", "path"};
static const char kPath[] = "help_file_c_test.hlp";

/* The descriptors open in this process (the one that counts them among
 * them), or -1 where they cannot be counted. */
static int open_descriptors(void) {
#ifdef __linux__
  int count = 0;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == NULL) return -1;
  while (readdir(fds) != NULL) ++count;
  closedir(fds);
  return count;
#else
  return -1;
#endif
}

/* Fails `row` if a descriptor was opened since `before` was counted. */
static void check_descriptors(const char* row, const char* how, int before) {
  char what[80];
  const int after = open_descriptors();
  if (before >= 0 && after != before) {
    sprintf(what, "%d descriptors open, %d before", after, before);
    fail(row, how, what);
  }
}

static void check_text(const Row* row, const char* how,
                       const korvan_help_text* text) {
  size_t i;
  size_t length = 99;
  char what[160];
  if (korvan_help_text_state(text) != row->state) {
    sprintf(what, "state %d, expected %d", (int)korvan_help_text_state(text),
            (int)row->state);
    fail(row->name, how, what);
    return;
  }
  if (strcmp(korvan_help_text_message(text), row->message) != 0) {
    fail(row->name, how, korvan_help_text_message(text));
  }
  if (korvan_help_text_line_count(text) != row->lines) {
    sprintf(what, "%lu lines, expected %lu",
            (unsigned long)korvan_help_text_line_count(text),
            (unsigned long)row->lines);
    fail(row->name, how, what);
    return;
  }
  for (i = 0; i < row->lines; ++i) {
    const char* line = korvan_help_text_line(text, i, &length);
    if (line == NULL || length != row->length[i] ||
        memcmp(line, row->line[i], length) != 0 || line[length] != '\0') {
      sprintf(what, "line %lu differs", (unsigned long)i);
      fail(row->name, how, what);
    }
  }
  if (korvan_help_text_line(text, row->lines, &length) != NULL || length != 0) {
    fail(row->name, how, "a line past the last");
  }
}

static void run_row(const Row* row, Way way) {
  korvan_help_file* file = NULL;
  korvan_help_text* text;
  FILE* stream = NULL;
  const char* how = kWayNames[way];
  int descriptors = -1;
  if (way == kFromMemory) {
    file = korvan_help_file_from_memory(row->file->bytes, row->file->size);
  } else {
    FILE* out = fopen(kPath, "wb");
    if (out == NULL ||
        fwrite(row->file->bytes, 1, row->file->size, out) != row->file->size ||
        fclose(out) != 0) {
      fail(row->name, how, "cannot write the file");
      return;
    }
    if (way == kFromStream) {
      /* Left at its end by the caller: the reader moves it itself. */
      stream = fopen(kPath, "rb");
      if (stream != NULL) (void)fseek(stream, 0, SEEK_END);
      file = korvan_help_file_from_stream(stream);
    } else {
      descriptors = open_descriptors();
      file = korvan_help_file_open(kPath);
    }
  }
  if (file == NULL) {
    fail(row->name, how, "no file handle");
  } else {
    text = korvan_help_text_read(file, row->number);
    /* The text stays valid once its file is freed. */
    korvan_help_file_free(file);
    check_text(row, how, text);
    korvan_help_text_free(text);
  }
  /* Freed, a file opened by path is closed, whatever its text was. */
  if (way == kFromPath) check_descriptors(row->name, how, descriptors);
  if (stream != NULL) {
    /* The stream stays the caller's, open once the handle is freed. */
    if (fseek(stream, 0, SEEK_SET) != 0 ||
        fgetc(stream) != (int)row->file->bytes[0]) {
      fail(row->name, how, "the caller's stream no longer reads");
    }
    fclose(stream);
  }
}

int main(void) {
  Bytes texts = with_index();
  Bytes not_closed = with_index();
  Bytes short_file;
  Bytes too_long = with_index();
  size_t i;
  int way;
  const size_t kLongLines = 70000;

  /* Help text 1: three lines, the last with a 0xFF inside; 3: one line;
   * 4: the last terminator, an empty text; 5: past the end. */
  set_entry(&texts, 1, 1024);
  APPEND(&texts,
         "Zeile eins\0\0A\xFF"
         "B\0\xFF");
  set_entry(&texts, 3, (unsigned long)texts.size);
  APPEND(&texts, "drei\0\xFF");
  set_entry(&texts, 4, (unsigned long)texts.size - 1);
  set_entry(&texts, 5, 99999);

  set_entry(&not_closed, 1, 1024);
  APPEND(&not_closed, "offen\0");

  short_file = with_index();
  short_file.size = 1023;

  /* Far more than read_help_text keeps of a text by default (1 MiB). */
  set_entry(&too_long, 1, 1024);
  {
    /* Grown once: a realloc per line copies the whole under ASan. */
    static const char kLine[] = "zwanzig Bytes Text.";
    unsigned char* lines = malloc(kLongLines * sizeof kLine);
    if (lines == NULL) exit(2);
    for (i = 0; i < kLongLines; ++i) {
      memcpy(lines + i * sizeof kLine, kLine, sizeof kLine);
    }
    append(&too_long, (const char*)lines, kLongLines * sizeof kLine);
    free(lines);
  }
  APPEND(&too_long, "\xFF");

  {
    const Row rows[] = {
        {"defined",
         &texts,
         1,
         KORVAN_HELP_DEFINED,
         "Hilfstext 1 ist vorhanden",
         3,
         {"Zeile eins", "",
          "A\xFF"
          "B"},
         {10, 0, 3}},
        {"defined, one line",
         &texts,
         3,
         KORVAN_HELP_DEFINED,
         "Hilfstext 3 ist vorhanden",
         1,
         {"drei"},
         {4}},
        {"defined, empty",
         &texts,
         4,
         KORVAN_HELP_DEFINED,
         "Hilfstext 4 ist vorhanden",
         0,
         {NULL},
         {0}},
        {"undefined",
         &texts,
         2,
         KORVAN_HELP_UNDEFINED,
         "Hilfstext 2 ist nicht vorhanden",
         0,
         {NULL},
         {0}},
        {"undefined, the last number",
         &texts,
         256,
         KORVAN_HELP_UNDEFINED,
         "Hilfstext 256 ist nicht vorhanden",
         0,
         {NULL},
         {0}},
        {"broken, entry past the end",
         &texts,
         5,
         KORVAN_HELP_BROKEN,
         "Fehler: Hilfstext 5 ist beschaedigt (Eintrag ausserhalb des "
         "Textbereichs oder kein abschliessendes 0xFF)",
         0,
         {NULL},
         {0}},
        {"broken, not closed",
         &not_closed,
         1,
         KORVAN_HELP_BROKEN,
         "Fehler: Hilfstext 1 ist beschaedigt (Eintrag ausserhalb des "
         "Textbereichs oder kein abschliessendes 0xFF)",
         0,
         {NULL},
         {0}},
        {"number 0",
         &texts,
         0,
         KORVAN_HELP_NO_SUCH_NUMBER,
         "Hilfstextnummer 0 ist nicht 1 bis 256",
         0,
         {NULL},
         {0}},
        {"number 257",
         &texts,
         257,
         KORVAN_HELP_NO_SUCH_NUMBER,
         "Hilfstextnummer 257 ist nicht 1 bis 256",
         0,
         {NULL},
         {0}},
        {"no index",
         &short_file,
         1,
         KORVAN_HELP_NO_INDEX,
         "Fehler: Datei ist kuerzer als der Index",
         0,
         {NULL},
         {0}},
        {"too long",
         &too_long,
         1,
         KORVAN_HELP_TOO_LONG,
         "Hilfstext 1 ist laenger als erlaubt",
         0,
         {NULL},
         {0}},
    };
    for (i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
      for (way = kFromMemory; way <= kFromPath; ++way) {
        run_row(&rows[i], (Way)way);
      }
    }
  }

  /* A read error: a null stream, no file at all; a path that opens but
   * cannot be read (a folder, on Linux), closed when freed as any other; a
   * path that cannot be opened gives no file and leaves nothing open. */
  {
    const Row read_error = {"read error",
                            NULL,
                            1,
                            KORVAN_HELP_READ_ERROR,
                            "Datei kann nicht gelesen werden",
                            0,
                            {NULL},
                            {0}};
    int descriptors;
    korvan_help_file* file = korvan_help_file_from_stream(NULL);
    korvan_help_text* text = korvan_help_text_read(file, 1);
    check_text(&read_error, "null stream", text);
    korvan_help_text_free(text);
    korvan_help_file_free(file);
    text = korvan_help_text_read(NULL, 1);
    check_text(&read_error, "null file", text);
    korvan_help_text_free(text);
#ifdef __linux__
    descriptors = open_descriptors();
    file = korvan_help_file_open(".");
    if (file == NULL) {
      fail("read error", "folder", "no file handle");
    } else {
      text = korvan_help_text_read(file, 1);
      check_text(&read_error, "folder", text);
      korvan_help_text_free(text);
      korvan_help_file_free(file);
      check_descriptors("read error", "folder", descriptors);
    }
#endif
    remove(kPath);
    descriptors = open_descriptors();
    if (korvan_help_file_open(kPath) != NULL) {
      fail("read error", "path", "a missing file opens");
    }
    check_descriptors("read error", "missing path", descriptors);
  }

  /* Null bytes in memory are no bytes, whatever the size says. */
  {
    const Row no_bytes = {"null bytes",
                          NULL,
                          1,
                          KORVAN_HELP_NO_INDEX,
                          "Fehler: Datei ist kuerzer als der Index",
                          0,
                          {NULL},
                          {0}};
    korvan_help_file* file = korvan_help_file_from_memory(NULL, 4096);
    korvan_help_text* text = korvan_help_text_read(file, 1);
    check_text(&no_bytes, "memory", text);
    korvan_help_text_free(text);
    korvan_help_file_free(file);
  }

  /* Memory that ran out: the null text, which every call takes. */
  {
    const Row no_memory = {"no memory",
                           NULL,
                           1,
                           KORVAN_HELP_NO_MEMORY,
                           "Fehler: nicht genug Speicher",
                           0,
                           {NULL},
                           {0}};
    check_text(&no_memory, "null text", NULL);
    korvan_help_text_free(NULL);
    korvan_help_file_free(NULL);
  }

  free(texts.bytes);
  free(not_closed.bytes);
  free(short_file.bytes);
  free(too_long.bytes);
  if (failures == 0) printf("help_file_c_test: all rows passed\n");
  return failures == 0 ? 0 : 1;
}
