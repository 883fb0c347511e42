#include "platform/input_pending.h"

#ifdef _WIN32

#include <io.h>
#include <windows.h>

namespace korvan {
namespace {

HANDLE handle_of(std::FILE* stream) {
  const int descriptor = _fileno(stream);
  if (descriptor < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

}  // namespace

bool input_pending(std::FILE* stream) {
  const HANDLE handle = handle_of(stream);
  if (handle == INVALID_HANDLE_VALUE) return false;
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return true;
    case FILE_TYPE_PIPE: {
      DWORD waiting = 0;
      // A pipe whose writer has gone fails here: its end is what waits.
      if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr)) {
        return true;
      }
      return waiting != 0;
    }
    default:
      return false;
  }
}

std::size_t read_some(std::FILE* stream, char* buffer, std::size_t size) {
  const HANDLE handle = handle_of(stream);
  if (handle == INVALID_HANDLE_VALUE || size == 0) return 0;
  // ReadFile counts in a DWORD; a block is far smaller anyway.
  const DWORD want =
      size < DWORD{1} << 30 ? static_cast<DWORD>(size) : DWORD{1} << 30;
  const bool pipe = GetFileType(handle) == FILE_TYPE_PIPE;
  for (;;) {
    DWORD got = 0;
    // A pipe whose writer has gone fails with ERROR_BROKEN_PIPE: the end.
    if (!ReadFile(handle, buffer, want, &got, nullptr)) return 0;
    // On a pipe a writer's write of no bytes returns none; only a file
    // ends so.
    if (got != 0 || !pipe) return got;
  }
}

}  // namespace korvan

#else

#include <errno.h>
#include <poll.h>
#include <unistd.h>

namespace korvan {

bool input_pending(std::FILE* stream) {
  pollfd watched = {};
  watched.fd = fileno(stream);
  if (watched.fd < 0) return false;
  watched.events = POLLIN;
  // A closed writer shows as POLLHUP: the end of input waits to be read.
  return poll(&watched, 1, 0) > 0 &&
         (watched.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

std::size_t read_some(std::FILE* stream, char* buffer, std::size_t size) {
  const int descriptor = fileno(stream);
  if (descriptor < 0 || size == 0) return 0;
  for (;;) {
    const ssize_t got = read(descriptor, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    // An input that the client left non-blocking: wait for it as a
    // blocking one would.
    if (errno != EAGAIN && errno != EWOULDBLOCK) return 0;
    pollfd watched = {};
    watched.fd = descriptor;
    watched.events = POLLIN;
    if (poll(&watched, 1, -1) < 0 && errno != EINTR) return 0;
  }
}

}  // namespace korvan

#endif
