// The reader of compiled help files is the public header of the reader
// library; the tool includes it from here.
#ifndef KORVAN_FORMATS_HELP_FILE_READER_H_
#define KORVAN_FORMATS_HELP_FILE_READER_H_

#include "korvan/help_file_reader.h"

#endif  // KORVAN_FORMATS_HELP_FILE_READER_H_
