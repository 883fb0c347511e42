// A preloaded library (LD_PRELOAD) that makes the C library's stream calls
// fail on demand, so that end-to-end tests can show how korvan meets a disk
// that fails part way. Only the tests use it; set in the environment:
//
//   KORVAN_FAULT_READ_AFTER=N   fread fails once N bytes have been read from
//                               streams opened for reading
//   KORVAN_FAULT_WRITE_AFTER=N  fwrite fails (ENOSPC) once N bytes have been
//                               written to streams opened for writing
//   KORVAN_FAULT_SEEK=1         fseek fails on streams opened for writing
//   KORVAN_FAULT_CLOSE=1        fclose reports failure for streams opened
//                               for writing (after closing them)
//   KORVAN_FAULT_RESIZE_AFTER=N once N bytes have been read from streams
//   KORVAN_FAULT_RESIZE_TO=M    opened for reading, the file is cut (or
//                               grown) to M bytes, as by another program,
//                               and read on
//   KORVAN_FAULT_CHANGES=N:PATH[;N:PATH...]
//                               once N bytes have been read from streams
//                               opened for reading, the file takes the bytes
//                               of the file at PATH, written over it in place
//                               and cut to their length, as by another
//                               program; each step once, in order
//
// Both fopen and fopen64 are defined below under their own names: with
// large-file support on (as on 32-bit hosts) the header would rename fopen
// to fopen64 and the two definitions would clash.
#undef _FILE_OFFSET_BITS

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxStreams = 16;
std::FILE* g_writing[kMaxStreams];
std::FILE* g_failed[kMaxStreams];
unsigned long long g_read = 0;
unsigned long long g_written = 0;
bool g_resized = false;
// The name of the last file opened for reading: the one to cut.
char g_reading_path[4096];

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool limit(const char* name, unsigned long long* value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  *value = std::strtoull(text, nullptr, 10);
  return true;
}

// Writes the bytes of the file at `from` over the file at `to`, in place,
// and cuts it to their length.
void copy_over(const char* from, const char* to) {
  const int source = open(from, O_RDONLY);
  const int target = open(to, O_WRONLY);
  if (source < 0 || target < 0) std::abort();
  char block[65536];
  off_t size = 0;
  for (;;) {
    const ssize_t got = read(source, block, sizeof block);
    if (got < 0) std::abort();
    if (got == 0) break;
    if (write(target, block, static_cast<size_t>(got)) != got) std::abort();
    size += got;
  }
  if (ftruncate(target, size) != 0) std::abort();
  close(source);
  close(target);
}

// Takes the steps of KORVAN_FAULT_CHANGES that are due, `read` bytes
// having been read; `done` counts those taken.
void change_file(unsigned long long read, int& done) {
  const char* step = std::getenv("KORVAN_FAULT_CHANGES");
  for (int i = 0; step != nullptr && *step != '\0'; ++i) {
    char* rest = nullptr;
    const unsigned long long after = std::strtoull(step, &rest, 10);
    if (*rest != ':') std::abort();
    const char* path = rest + 1;
    const char* end = std::strchr(path, ';');
    const size_t length =
        end ? static_cast<size_t>(end - path) : std::strlen(path);
    if (i == done) {
      if (read < after) return;
      char from[4096];
      std::snprintf(from, sizeof from, "%.*s", static_cast<int>(length), path);
      copy_over(from, g_reading_path);
      ++done;
    }
    step = end ? end + 1 : path + length;
  }
}

bool in(std::FILE* const* set, std::FILE* stream) {
  for (int i = 0; i < kMaxStreams; ++i) {
    if (set[i] == stream) return true;
  }
  return false;
}

void add(std::FILE** set, std::FILE* stream) {
  for (int i = 0; i < kMaxStreams; ++i) {
    if (set[i] == nullptr) {
      set[i] = stream;
      return;
    }
  }
}

void remove_from(std::FILE** set, std::FILE* stream) {
  for (int i = 0; i < kMaxStreams; ++i) {
    if (set[i] == stream) set[i] = nullptr;
  }
}

std::FILE* opened(std::FILE* stream, const char* path, const char* mode) {
  if (stream != nullptr && (std::strchr(mode, 'w') || std::strchr(mode, 'a'))) {
    add(g_writing, stream);
  } else if (stream != nullptr) {
    std::snprintf(g_reading_path, sizeof g_reading_path, "%s", path);
  }
  return stream;
}

}  // namespace

extern "C" {

std::FILE* fopen(const char* path, const char* mode) {
  using Fopen = std::FILE* (*)(const char*, const char*);
  static Fopen real = next<Fopen>("fopen");
  return opened(real(path, mode), path, mode);
}

std::FILE* fopen64(const char* path, const char* mode) {
  using Fopen = std::FILE* (*)(const char*, const char*);
  static Fopen real = next<Fopen>("fopen64");
  return opened(real(path, mode), path, mode);
}

size_t fread(void* out, size_t size, size_t count, std::FILE* stream) {
  using Fread = size_t (*)(void*, size_t, size_t, std::FILE*);
  static Fread real = next<Fread>("fread");
  unsigned long long after = 0;
  unsigned long long resize_to = 0;
  if (!in(g_writing, stream) && std::getenv("KORVAN_FAULT_CHANGES")) {
    static int changes_done = 0;
    change_file(g_read, changes_done);
    const size_t got = real(out, size, count, stream);
    g_read += got * size;
    return got;
  }
  if (!in(g_writing, stream) && limit("KORVAN_FAULT_RESIZE_AFTER", &after) &&
      limit("KORVAN_FAULT_RESIZE_TO", &resize_to)) {
    if (!g_resized && g_read >= after) {
      g_resized = true;
      if (truncate(g_reading_path, static_cast<off_t>(resize_to)) != 0) {
        std::abort();
      }
    }
    const size_t got = real(out, size, count, stream);
    g_read += got * size;
    return got;
  }
  if (in(g_writing, stream) || !limit("KORVAN_FAULT_READ_AFTER", &after)) {
    return real(out, size, count, stream);
  }
  if (size != 1) return real(out, size, count, stream);
  if (g_read >= after) {
    add(g_failed, stream);
    errno = EIO;
    return 0;
  }
  if (count > after - g_read) count = static_cast<size_t>(after - g_read);
  const size_t got = real(out, size, count, stream);
  g_read += got;
  if (g_read >= after && got == count) {
    // The bytes up to the limit arrive; the read that wanted more fails.
    add(g_failed, stream);
    errno = EIO;
  }
  return got;
}

size_t fwrite(const void* bytes, size_t size, size_t count, std::FILE* stream) {
  using Fwrite = size_t (*)(const void*, size_t, size_t, std::FILE*);
  static Fwrite real = next<Fwrite>("fwrite");
  unsigned long long after = 0;
  if (!in(g_writing, stream) || size != 1 ||
      !limit("KORVAN_FAULT_WRITE_AFTER", &after)) {
    return real(bytes, size, count, stream);
  }
  if (g_written + count > after) {
    const size_t room = static_cast<size_t>(after - g_written);
    const size_t put = real(bytes, 1, room, stream);
    g_written += put;
    add(g_failed, stream);
    errno = ENOSPC;
    return put;
  }
  const size_t put = real(bytes, size, count, stream);
  g_written += put;
  return put;
}

int ferror(std::FILE* stream) {
  using Ferror = int (*)(std::FILE*);
  static Ferror real = next<Ferror>("ferror");
  return in(g_failed, stream) ? 1 : real(stream);
}

int fseek(std::FILE* stream, long offset, int whence) {
  using Fseek = int (*)(std::FILE*, long, int);
  static Fseek real = next<Fseek>("fseek");
  if (in(g_writing, stream) && std::getenv("KORVAN_FAULT_SEEK") != nullptr) {
    errno = EIO;
    return -1;
  }
  return real(stream, offset, whence);
}

int fclose(std::FILE* stream) {
  using Fclose = int (*)(std::FILE*);
  static Fclose real = next<Fclose>("fclose");
  const bool writing = in(g_writing, stream);
  remove_from(g_writing, stream);
  remove_from(g_failed, stream);
  const int result = real(stream);
  if (writing && std::getenv("KORVAN_FAULT_CLOSE") != nullptr) {
    errno = EIO;
    return EOF;
  }
  return result;
}

}  // extern "C"
