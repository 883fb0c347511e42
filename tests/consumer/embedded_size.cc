// A second C++ file with the embedded help file's header.
#include <cstddef>

#include "help_hlp.h"

std::size_t embedded_size() { return help_hlp_len; }
