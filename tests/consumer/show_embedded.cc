// Prints help text N of the help file compiled into the program, one line
// per record; status 3 where the files that include its header disagree.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "help_hlp.h"
#include "korvan/help_file_reader.h"

std::size_t embedded_size();
#ifdef CONSUMER_C
extern "C" int embedded_end(void);
#endif

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (embedded_size() != help_hlp_len) return 3;
#ifdef CONSUMER_C
  if (embedded_end() != 0) return 3;
#endif
  korvan::HelpFileSource help = korvan::help_file_source(
      std::string_view(reinterpret_cast<const char*>(help_hlp), help_hlp_len));
  korvan::HelpText text = korvan::read_help_text(help, std::atoi(argv[1]));
  if (text.state != korvan::HelpTextState::kDefined) return 1;
  for (const std::string& line : text.records)
    std::printf("%s\n", line.c_str());
  return 0;
}
