#include "platform/input_pending.h"

#ifdef _WIN32

#include <io.h>
#include <windows.h>

namespace korvan {

bool input_pending(std::FILE* stream) {
  const int descriptor = _fileno(stream);
  if (descriptor < 0) return false;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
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

}  // namespace korvan

#else

#include <poll.h>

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

}  // namespace korvan

#endif
