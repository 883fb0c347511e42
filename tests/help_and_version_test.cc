// --help and --version of the companion programs to a standard output
// that cannot be written: the message every other mode prints, on standard
// error, and the program's failure status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/test_support.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace korvan::test {
namespace {

#ifndef _WIN32
TEST(HelpAndVersion, StandardOutputThatCannotBeWritten) {
  if (!fs::exists("/dev/full") || std::getenv("KORVAN_TEST_EMULATOR")) {
    GTEST_SKIP() << "needs /dev/full and a native build";
  }
  struct Program {
    const char* name;
    const char* binary;
    int failure_status;
  };
  const Program programs[] = {{"korvan-dump", KORVAN_DUMP_BINARY, 1},
                              {"korvan-lint", KORVAN_LINT_BINARY, 2},
                              {"korvan-embed", KORVAN_EMBED_BINARY, 1}};
  // A full device, and a descriptor closed before the program starts.
  const char* const sinks[] = {">/dev/full", ">&-"};
  for (const Program& program : programs) {
    for (const char* option : {"--help", "--version"}) {
      for (const char* sink : sinks) {
        SCOPED_TRACE(std::string(program.name) + " " + option + " " + sink);
        TempDir dir;
        const std::string command = std::string("cd '") + dir.path().string() +
                                    "' && '" + program.binary + "' " + option +
                                    " " + sink + " 2>err";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), program.failure_status);
        EXPECT_EQ(read_file(dir / "err"),
                  std::string(program.name) +
                      ": Standardausgabe kann nicht geschrieben werden\n");
      }
    }
  }
}
#endif

}  // namespace
}  // namespace korvan::test
