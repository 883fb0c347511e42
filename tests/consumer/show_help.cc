// Prints help text N of a compiled help file, one line per record.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "korvan/help_file_reader.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) return 1;
  korvan::HelpFileSource help = korvan::help_file_source(file);
  korvan::HelpText text = korvan::read_help_text(help, std::atoi(argv[2]));
  if (text.state != korvan::HelpTextState::kDefined) return 1;
  for (const std::string& line : text.records)
    std::printf("%s\n", line.c_str());
  return std::fclose(file) == 0 ? 0 : 1;
}
