/*
 * Gives tests scratch folders, byte-exact file access and a way to run the built tools and see
 * their exit status and output. A run sends the child's standard output and error to files in a
 * TempDir apart from the working folder, waits for the end, then reads them into a ProcessResult.
 * Windows does this in one call, run_program; elsewhere start_program forks and finish_program
 * waits and collects, so a test can act in between. The RunningProgram passed between the two owns
 * the capture folder and must live until its output has been read.
 */
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tests/in_process_compile.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace korvan::test {

// create_directory returns false when the name already exists, and only that leads to another
// random name. Other failures, such as a missing parent folder, throw from the call itself.
TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate =
        fs::temp_directory_path() / ("korvan-test-" + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor, which
  // would end the test program.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this one check covers both the open
  // and the write.
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  // For an empty file this inserts nothing and sets the fail bit on `bytes`; str() still returns
  // the empty string, so an empty file is no error.
  bytes << file.rdbuf();
  return bytes.str();
}

std::vector<std::string> list_dir(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string console(const std::string& text) {
#ifdef _WIN32
  std::string lines;
  for (char c : text) {
    // "a\nb" becomes "a\r\nb". A CR already in the text is kept, so "\r\n" comes out as "\r\r\n",
    // as a text stream would write it.
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
#else
  return text;
#endif
}

#ifdef _WIN32

namespace {

// The tools are built beside the tests' folder: build/tests/ and build/.
fs::path tool_path(const char* file_name) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The first parent_path drops the program's own name, the second its folder: build/tests/x.exe
  // leads to build/.
  return fs::path(self).parent_path().parent_path() / file_name;
}

// The wide form of UTF-8 text, as the tools read their command line.
std::wstring wide_of(const std::string& text) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return {};
  // The first call only measures. As the length is passed explicitly, the count includes no
  // closing NUL and fits the string exactly.
  const int size = MultiByteToWideChar(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      wide.data(), size);
  return wide;
}

// Quotes one argument for the system's command-line parser.
std::wstring quote_argument(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      quoted.append(2 * backslashes + 1, L'\\');
    else
      quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

HANDLE inheritable_file(const fs::path& path) {
  // TRUE makes the handle inheritable; without it the child could not use it as its standard
  // output or error.
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, TRUE};
  return CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                     &attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

}  // namespace

namespace {

ProcessResult run_program(const char* binary, const fs::path& cwd,
                          const std::vector<std::string>& args) {
  TempDir capture;
  const fs::path out_path = capture / "stdout";
  const fs::path err_path = capture / "stderr";
  // Arguments are UTF-8 and go out wide, so that every name reaches the
  // tool as it is written.
  std::wstring command = quote_argument(tool_path(binary).wstring());
  for (const std::string& argument : args) {
    command += L' ';
    command += quote_argument(wide_of(argument));
  }
  HANDLE out = inheritable_file(out_path);
  HANDLE err = inheritable_file(err_path);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line it is given, so it gets a modifiable,
  // NUL-terminated copy.
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  const std::wstring dir = cwd.wstring();
  ProcessResult result;
  // Under Wine on a busy machine a start fails now and then; the tool has
  // then not run at all, so it is started again, a few times at most.
  BOOL started = FALSE;
  DWORD start_error = 0;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) Sleep(200);
    // With no application name given, the first quoted word of the line names the program. The
    // TRUE lets the child inherit the capture handles.
    started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0,
                             nullptr, dir.c_str(), &startup, &process);
    // Fetched at once, as later system calls may overwrite the last error.
    if (!started) start_error = GetLastError();
  }
  if (started) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    // A crash code above the int range turns negative: 0xC0000005 becomes -1073741819.
    result.status = static_cast<int>(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(out);
  CloseHandle(err);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  // The status is still -1 here; the reason goes into `err`, where a failing test can show it.
  if (!started) {
    result.err += "CreateProcessW failed, error " +
                  std::to_string(static_cast<unsigned long>(start_error));
  }
  return result;
}

}  // namespace

ProcessResult run_korvan(const fs::path& cwd,
                         const std::vector<std::string>& args,
                         const std::vector<std::string>& env) {
  for (const std::string& setting : env) _putenv(setting.c_str());
  return run_program("korvan.exe", cwd, args);
}

ProcessResult run_korvan_dump(const fs::path& cwd,
                              const std::vector<std::string>& args) {
  return run_program("korvan-dump.exe", cwd, args);
}

ProcessResult run_korvan_lint(const fs::path& cwd,
                              const std::vector<std::string>& args) {
  return run_program("korvan-lint.exe", cwd, args);
}

fs::path programs_folder() {
  // Only the folder is used, so the file name given here does not matter.
  return tool_path("korvan-lint.exe").parent_path();
}

#ifdef KORVAN_SHOW_HELP_BINARY
ProcessResult run_show_help(const fs::path& cwd,
                            const std::vector<std::string>& args) {
  return run_program("show_help.exe", cwd, args);
}
#endif

#else

RunningProgram start_program(const fs::path& cwd,
                             const std::vector<std::string>& args,
                             const std::vector<std::string>& env,
                             const char* binary, const fs::path& output) {
  // The captured output goes to a folder of its own, so that the folder the
  // tool runs in holds only what the test and the tool put there.
  RunningProgram running;
  // Held by pointer, so the folder outlives this function and moves with the returned object.
  running.capture = std::make_unique<TempDir>();
  running.out_captured = output.empty();
  running.out_path =
      running.out_captured ? *running.capture / "stdout" : output;
  running.err_path = *running.capture / "stderr";
  // Under an emulator (qemu-user for a cross build) the tool is started
  // through it, as the kernel cannot run the target's binaries itself.
  std::vector<std::string> words;
  // Split at white space without regard to quotes: "qemu-arm -L /sysroot" gives three words in
  // front of the binary, and the first of them is what execvp starts.
  if (const char* emulator = std::getenv("KORVAN_TEST_EMULATOR")) {
    std::istringstream split(emulator);
    std::string word;
    while (split >> word) words.push_back(word);
  }
  words.emplace_back(binary);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into `words`, which must not change from here on.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // putenv takes a non-const pointer and keeps it rather than copying the text, so the child needs
  // its own modifiable strings that last until the exec.
  std::vector<std::string> settings = env;

  running.pid = fork();
  if (running.pid == 0) {
    // Both files are opened before chdir, so a relative `output` is taken from the test's folder,
    // not from `cwd`.
    const int out =
        open(running.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err =
        open(running.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(cwd.c_str()) != 0) {
      // _exit leaves the stdio buffers copied from the parent unflushed; otherwise the test's
      // pending output could appear twice. A failed setup and a failed exec both show as status
      // 127.
      _exit(127);
    }
    for (std::string& setting : settings) putenv(setting.data());
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return running;
}

std::string shell_command(const char* binary) {
  const char* emulator = std::getenv("KORVAN_TEST_EMULATOR");
  const std::string path = std::string("'") + binary + "'";
  // The emulator stays unquoted so that the shell splits off its options, as start_program does.
  return emulator != nullptr ? std::string(emulator) + " " + path : path;
}

ProcessResult finish_program(RunningProgram& running, int timeout_seconds) {
  ProcessResult result;
  int wait_status = 0;
  pid_t waited = 0;
  // The checks for a positive pid matter after a failed fork: with -1, waitpid would wait for any
  // child and kill would signal every process it may reach.
  if (running.pid > 0 && timeout_seconds > 0) {
    // Polls every 10 ms, 100 times per second of time-out: 2 seconds make 200 rounds. waitpid
    // returns 0 while the program still runs.
    for (int slice = 0; slice < timeout_seconds * 100; ++slice) {
      waited = waitpid(running.pid, &wait_status, WNOHANG);
      if (waited != 0) break;
      usleep(10000);
    }
    if (waited == 0) {
      result.timed_out = true;
      kill(running.pid, SIGKILL);
    }
  }
  // Reached without a time-out, or after the kill, where `waited` is still 0; the killed child
  // must be reaped too, or it stays a zombie.
  if (running.pid > 0 && waited == 0) {
    waited = waitpid(running.pid, &wait_status, 0);
  }
  // A program ended by a signal, or timed out, keeps the status -1.
  if (waited == running.pid && !result.timed_out && WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  }
  if (running.out_captured) result.out = read_file(running.out_path);
  result.err = read_file(running.err_path);
  return result;
}

ProcessResult run_korvan(const fs::path& cwd,
                         const std::vector<std::string>& args,
                         const std::vector<std::string>& env) {
  RunningProgram running = start_program(cwd, args, env);
  return finish_program(running);
}

ProcessResult run_korvan_dump(const fs::path& cwd,
                              const std::vector<std::string>& args) {
  RunningProgram running = start_program(cwd, args, {}, KORVAN_DUMP_BINARY);
  return finish_program(running);
}

ProcessResult run_korvan_lint(const fs::path& cwd,
                              const std::vector<std::string>& args) {
  RunningProgram running = start_program(cwd, args, {}, KORVAN_LINT_BINARY);
  return finish_program(running);
}

fs::path programs_folder() {
  return fs::path(KORVAN_LINT_BINARY).parent_path();
}

#ifdef KORVAN_SHOW_HELP_BINARY
ProcessResult run_show_help(const fs::path& cwd,
                            const std::vector<std::string>& args) {
  RunningProgram running =
      start_program(cwd, args, {}, KORVAN_SHOW_HELP_BINARY);
  return finish_program(running);
}
#endif

#endif

std::FILE* temp_file_with(const std::string& bytes) {
  std::FILE* file = temp_file_holding(bytes);
  if (file == nullptr) throw std::runtime_error("no temporary file");
  return file;
}

std::string help_file_bytes(const std::map<int, std::uint32_t>& entries,
                            const std::string& text) {
  Index index{};
  for (const auto& [number, offset] : entries) {
    // Help text numbers start at 1, so number 3 fills index[2]. They must lie within the index;
    // nothing checks this. Offsets are stored as given, whatever the length of `text`.
    index[static_cast<std::size_t>(number - 1)] = offset;
  }
  const EncodedIndex encoded = encode_index(index);
  return std::string(encoded.begin(), encoded.end()) + text;
}

std::string compile_with_korvan(const std::string& source) {
  TempDir dir;
  write_file(dir / "help.txt", source);
  const ProcessResult run = run_korvan(dir.path(), {"help"});
  // EXPECT_ records a failure and goes on, so a failed run still returns whatever output file it
  // left, or an empty string if there is none.
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  if (!fs::exists(dir / "help.hlp")) return {};
  return read_file(dir / "help.hlp");
}

}  // namespace korvan::test
