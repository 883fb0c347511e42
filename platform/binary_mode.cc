#include "platform/binary_mode.h"

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>

namespace korvan {

void set_binary_mode(std::FILE* stream) {
  // The runtime gives a negative descriptor for a stream that has none;
  // _setmode would take that for a bad argument.
  const int descriptor = _fileno(stream);
  if (descriptor >= 0) (void)_setmode(descriptor, _O_BINARY);
}

}  // namespace korvan

#else

namespace korvan {

void set_binary_mode(std::FILE* /*stream*/) {}

}  // namespace korvan

#endif
