// Helpers shared by the tests: temporary folders, files as byte strings, and
// running the built programs: korvan and its companions.
#ifndef KORVAN_TESTS_TEST_SUPPORT_H_
#define KORVAN_TESTS_TEST_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvan/help_file.h"

namespace korvan::test {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// The bytes of a string literal, embedded NULs included (the closing NUL
// not): bytes("T\0\xFF") is three bytes.
template <std::size_t kSize>
std::string bytes(const char (&literal)[kSize]) {
  return std::string(literal, kSize - 1);
}

void write_file(const fs::path& path, const std::string& bytes);
std::string read_file(const fs::path& path);
// The names in `dir`, sorted.
std::vector<std::string> list_dir(const fs::path& dir);

// Text as a program prints it on this platform: on Windows, standard
// output and standard error are text streams that end lines with CR LF.
std::string console(const std::string& text);

struct ProcessResult {
  int status = -1;
  std::string out;
  std::string err;
  bool timed_out = false;  // killed after the time-out (status -1)
};

// Runs the built korvan with `args` in the folder `cwd`; `env` adds
// NAME=VALUE settings to its environment.
ProcessResult run_korvan(const fs::path& cwd,
                         const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {});
// The same for the built korvan-dump.
ProcessResult run_korvan_dump(const fs::path& cwd,
                              const std::vector<std::string>& args);
// The same for the built korvan-lint.
ProcessResult run_korvan_lint(const fs::path& cwd,
                              const std::vector<std::string>& args);
#ifdef KORVAN_SHOW_HELP_BINARY
// The same for the example of the reader's C interface, show_help.
ProcessResult run_show_help(const fs::path& cwd,
                            const std::vector<std::string>& args);
#endif

// The environment setting that lets a sanitized program accept a library
// preloaded in front of its runtime (the fault injection), and still abort
// on any report.
inline constexpr char kSanitizerOptions[] =
    "ASAN_OPTIONS=verify_asan_link_order=0:abort_on_error=1";

#ifndef _WIN32
// The same in two steps, for tests that act while the program runs:
// `binary` is korvan unless a companion is named.
struct RunningProgram {
  int pid = -1;
  fs::path out_path;
  bool out_captured = true;
  fs::path err_path;
  std::unique_ptr<TempDir> capture;
};
// Standard output goes to a captured file, or to `output` if given (a
// device such as /dev/full); only a captured one is read back.
RunningProgram start_program(const fs::path& cwd,
                             const std::vector<std::string>& args,
                             const std::vector<std::string>& env = {},
                             const char* binary = KORVAN_BINARY,
                             const fs::path& output = {});
// Waits for the program to end; with `timeout_seconds` above 0, for that
// long at most, then kills it, so that a hang fails the test instead of
// stopping the suite.
ProcessResult finish_program(RunningProgram& running, int timeout_seconds = 0);
// How a shell command starts `binary`: by its quoted path, through the
// emulator where the tools run under one (KORVAN_TEST_EMULATOR).
std::string shell_command(const char* binary);
#endif

// The bytes of a compiled help file whose index holds `entries` (offsets by
// help text number; all others 0), followed by the text area `text`.
std::string help_file_bytes(const std::map<int, std::uint32_t>& entries,
                            const std::string& text);

// A temporary file holding `bytes`, positioned at its start and unbuffered
// like the tool's own files; closed by the caller.
std::FILE* temp_file_with(const std::string& bytes);

// Writes `source` as NAME.txt in a fresh folder, runs korvan NAME and returns
// the bytes of NAME.hlp; fails the calling test if the run does not succeed.
// The folder that holds the programs under test, for a shell's path.
fs::path programs_folder();

std::string compile_with_korvan(const std::string& source);

}  // namespace korvan::test

#endif  // KORVAN_TESTS_TEST_SUPPORT_H_
