// The layout of a compiled help file and its index encoding live in the
// public header of the reader library; the tool includes them from here.
#ifndef KORVAN_FORMATS_HELP_FILE_H_
#define KORVAN_FORMATS_HELP_FILE_H_

#include "korvan/help_file.h"

#endif  // KORVAN_FORMATS_HELP_FILE_H_
