// The limit that holds for a help file source, shared by the reader and the
// whole-file check; in the header, so that a shared reader library need not
// export it.
#ifndef KORVAN_FORMATS_HELP_FILE_LIMIT_H_
#define KORVAN_FORMATS_HELP_FILE_LIMIT_H_

#include <algorithm>
#include <cstdint>

#include "korvan/help_file_reader.h"

namespace korvan {

// No offset of the format reaches past 2^32, so a larger limit says
// nothing more.
inline std::uint64_t limit_of(const HelpFileSource& source) {
  return std::min(source.limit, kMaxHelpFileSize);
}

}  // namespace korvan

#endif  // KORVAN_FORMATS_HELP_FILE_LIMIT_H_
