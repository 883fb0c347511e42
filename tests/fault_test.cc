// How korvan meets a failing platform, end to end: disks that fail part way,
// a source that is a pipe, a folder that vanishes while the tool runs, and a
// large source of arbitrary bytes. Each failure must give its message and
// status 1 and leave no output behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "formats/source_reader.h"
#include "tests/reference_compiler.h"
#include "tests/test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvan::test {
namespace {

// A source of about 1 MiB, in lines of 50 bytes under a few markers.
[[maybe_unused]] std::string megabyte_source() {
  std::string source;
  for (int i = 0; source.size() < (1u << 20); ++i) {
    if (i % 30 == 0) source += "." + std::to_string(i / 30 % 256 + 1) + "\r\n";
    source += std::string(48, static_cast<char>('a' + i % 26)) + "\r\n";
  }
  return source;
}

#ifdef KORVAN_FAULT_INJECTION
TEST(Faults, StreamFailuresEndTheRunWithoutOutput) {
  struct Row {
    const char* name;
    std::string fault;
    const char* message;
    bool output_kept;  // an existing output survives (nothing was created)
  };
  const std::string source = megabyte_source();
  // The text area goes out whole; only the index written over the
  // placeholder at the end finds the disk full.
  const std::string index_write_fails =
      "KORVAN_FAULT_WRITE_AFTER=" +
      std::to_string(reference_compile(source).file.size());
  const std::vector<Row> rows = {
      {"read error at the first read", "KORVAN_FAULT_READ_AFTER=0",
       "Datei help.txt kann nicht zum Lesen geoeffnet werden\n", true},
      {"read error after the first byte of the first read",
       "KORVAN_FAULT_READ_AFTER=1",
       "Datei help.txt kann nicht gelesen werden\n", true},
      {"read error in the middle", "KORVAN_FAULT_READ_AFTER=300000",
       "Datei help.txt kann nicht gelesen werden\n", false},
      {"write error at the first write", "KORVAN_FAULT_WRITE_AFTER=0",
       "Datei help.hlp kann nicht geschrieben werden\n", false},
      {"disk full in the middle", "KORVAN_FAULT_WRITE_AFTER=500000",
       "Datei help.hlp kann nicht geschrieben werden\n", false},
      {"index cannot be rewritten", "KORVAN_FAULT_SEEK=1",
       "Datei help.hlp kann nicht geschrieben werden\n", false},
      {"close fails", "KORVAN_FAULT_CLOSE=1",
       "Datei help.hlp kann nicht geschrieben werden\n", false},
      {"only the final index write fails", index_write_fails,
       "Datei help.hlp kann nicht geschrieben werden\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    write_file(dir / "help.txt", source);
    write_file(dir / "help.hlp", "old contents");
    RunningProgram running = start_program(
        dir.path(), {"help"},
        {"LD_PRELOAD=" KORVAN_FAULT_INJECTION, row.fault, kSanitizerOptions},
        KORVAN_PRELOADABLE_KORVAN);
    const ProcessResult run = finish_program(running);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, console(row.message));
    EXPECT_EQ(run.err, "");
    if (row.output_kept) {
      EXPECT_EQ(read_file(dir / "help.hlp"), "old contents");
    } else {
      EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"help.txt"});
    }
  }
}

// korvan-lint --convert on a disk that fails: the output it created is
// removed, whatever failed, and the source stays as it was.
TEST(Faults, ConversionThatFailsLeavesNoOutput) {
  std::string source = megabyte_source();
  source.insert(0,
                ".1 Gr\xC3\xBC\xC3\x9F"
                "e\r\n");
  const std::string after_check = std::to_string(source.size() + 300000);
  struct Row {
    const char* name;
    std::string fault;
    const char* message;
  };
  const std::vector<Row> rows = {
      {"write error at the first write", "KORVAN_FAULT_WRITE_AFTER=0",
       "korvan-lint: Datei help-cp437.txt kann nicht geschrieben werden\n"},
      {"disk full in the middle", "KORVAN_FAULT_WRITE_AFTER=500000",
       "korvan-lint: Datei help-cp437.txt kann nicht geschrieben werden\n"},
      {"close fails", "KORVAN_FAULT_CLOSE=1",
       "korvan-lint: Datei help-cp437.txt kann nicht geschrieben werden\n"},
      {"read error while converting, after the check",
       "KORVAN_FAULT_READ_AFTER=" + after_check,
       "korvan-lint: Datei help.txt kann nicht gelesen werden; "
       "help-cp437.txt nicht geschrieben\n"},
      {"read error in the check", "KORVAN_FAULT_READ_AFTER=300000",
       "korvan-lint: Datei help.txt kann nicht gelesen werden\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    write_file(dir / "help.txt", source);
    RunningProgram running = start_program(
        dir.path(), {"--convert", "help.txt"},
        {"LD_PRELOAD=" KORVAN_FAULT_INJECTION, row.fault, kSanitizerOptions},
        KORVAN_PRELOADABLE_KORVAN_LINT);
    const ProcessResult run = finish_program(running);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, console(row.message));
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"help.txt"});
    EXPECT_EQ(read_file(dir / "help.txt"), source);
  }
}

TEST(Faults, InjectionLeavesAHealthyRunAlone) {
  // The same source with limits beyond its size compiles as usual, so the
  // failures above come from the faults and not from the preloading.
  TempDir dir;
  const std::string source = megabyte_source();
  write_file(dir / "help.txt", source);
  RunningProgram running = start_program(
      dir.path(), {"help"},
      {"LD_PRELOAD=" KORVAN_FAULT_INJECTION, "KORVAN_FAULT_READ_AFTER=9999999",
       "KORVAN_FAULT_WRITE_AFTER=9999999", kSanitizerOptions},
      KORVAN_PRELOADABLE_KORVAN);
  const ProcessResult run = finish_program(running);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(read_file(dir / "help.hlp"), reference_compile(source).file);
}
#endif

#ifdef KORVAN_FAULT_INJECTION
// A source cut short (or grown) by another program while korvan or
// korvan-lint reads it, after the first block of 256 KiB: the end of the
// file comes before (or after) the size it had at the start, so the bytes
// read are neither the old file nor the new one. The help text number 0 on the
// last line shows whether a checker saw the whole file.
TEST(Faults, SourceCutShortWhileRead) {
  struct Row {
    const char* name;
    const char* cut_to;
  };
  const Row rows[] = {
      {"at the block boundary", "KORVAN_FAULT_RESIZE_TO=262144"},
      {"inside the next block", "KORVAN_FAULT_RESIZE_TO=300000"},
      {"to zero", "KORVAN_FAULT_RESIZE_TO=0"},
      {"grown instead", "KORVAN_FAULT_RESIZE_TO=700000"},
  };
  std::string source = ".1\n";
  while (source.size() < 600000) source += std::string(60, 'x') + "\n";
  source += ".0\n";
  for (const Row& row : rows) {
    for (const bool lint : {false, true}) {
      SCOPED_TRACE(std::string(row.name) +
                   (lint ? ", korvan-lint" : ", korvan"));
      TempDir dir;
      write_file(dir / "help.txt", source);
      write_file(dir / "help.hlp", "old contents");
      RunningProgram running = start_program(
          dir.path(), {lint ? "help.txt" : "help"},
          {"LD_PRELOAD=" KORVAN_FAULT_INJECTION,
           "KORVAN_FAULT_RESIZE_AFTER=262144", row.cut_to, kSanitizerOptions},
          lint ? KORVAN_PRELOADABLE_KORVAN_LINT : KORVAN_PRELOADABLE_KORVAN);
      const ProcessResult run = finish_program(running);
      if (lint) {
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, console("korvan-lint: Datei help.txt kann nicht "
                                   "gelesen werden\n"));
        EXPECT_EQ(read_file(dir / "help.hlp"), "old contents");
      } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out,
                  console("Datei help.txt kann nicht gelesen werden\n"));
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"help.txt"});
      }
    }
  }
}
#endif

#ifdef KORVAN_FAULT_INJECTION
// What korvan or korvan-lint gives for a plain file holding `bytes`: its
// status and messages, and korvan's help file where it wrote one.
struct PlainRun {
  ProcessResult run;
  std::string help_file;
};

PlainRun run_on_copy(const std::string& bytes, bool lint) {
  TempDir dir;
  write_file(dir / "help.txt", bytes);
  PlainRun plain;
  plain.run = lint ? run_korvan_lint(dir.path(), {"help.txt"})
                   : run_korvan(dir.path(), {"help"});
  if (!lint && plain.run.status == 0) {
    plain.help_file = read_file(dir / "help.hlp");
  }
  return plain;
}

// A source of `size` bytes: a marker, lines of text, and a last line with a
// stray CR, which korvan-lint places, so that it shows where a check ended.
std::string source_of_size(std::size_t size) {
  std::string source = ".1\r\n";
  while (source.size() + 62 + 10 <= size) {
    source += std::string(60, 'x') + "\r\n";
  }
  source += std::string(size - source.size() - 9, 'y') + "\r\n";
  return source + "ende\r\r\n";
}

// A source that another program changes while korvan or korvan-lint reads
// it, in steps: before the first read (0 bytes read) or before a later one.
// Where the reads hold one state of the file, the run is that of a plain
// file holding what was read; else it is a read error. The first read takes
// one read buffer.
TEST(Faults, SourceChangedWhileRead) {
  struct Step {
    std::uint64_t after;  // bytes read before the change
    std::string bytes;    // what the file holds from then on
  };
  struct Row {
    const char* name;
    std::string at_open;
    std::vector<Step> steps;
    bool read_error;
    std::string read_as;  // where it is none, what was read
  };
  const std::size_t block = kReadBufferSize;
  const std::string old_file = source_of_size(380004);
  const std::string rewritten = ".2" + old_file.substr(2);
  const std::string ending_in_end_byte = old_file + "\x1a";
  const std::string several_blocks = source_of_size(600000);
  const std::string one_read = source_of_size(5000);
  const std::string almost_a_block = source_of_size(block - 1);
  const std::string whole_block = source_of_size(block);
  const std::string past_a_block = source_of_size(block + 1);
  EXPECT_EQ(old_file.size(), 380004u);
  EXPECT_EQ(whole_block.size(), block);
  const std::vector<Row> rows = {
      {"a 0x1A appended during the second read",
       old_file,
       {{block, rewritten + "ende\r\n\x1a"}},
       true,
       ""},
      {"a 0x1A appended right at the size measured",
       old_file,
       {{block, old_file + "\x1a"}},
       true,
       ""},
      {"its own last byte a 0x1A, more appended",
       ending_in_end_byte,
       {{block, ending_in_end_byte + "ende\r\n"}},
       false,
       ending_in_end_byte + "ende\r\n"},
      {"empty at the open, more than a read at the first, more at the second",
       "",
       {{0, several_blocks}, {block, several_blocks + "ende\r\n"}},
       true,
       ""},
      {"grown by more than a read while read, a bad marker past its size",
       several_blocks,
       {{block,
         several_blocks + ".0\r\n" + one_read + one_read + several_blocks}},
       true,
       ""},
      {"empty at the open, more than a read at the first",
       "",
       {{0, several_blocks}},
       false,
       several_blocks},
      {"empty at the open, grown by one byte at the second read",
       "",
       {{0, whole_block}, {block, whole_block + "x"}},
       true,
       ""},
      {"cut before the first read, all of it in that read",
       several_blocks,
       {{0, one_read}},
       false,
       one_read},
      {"cut to nothing before the first read",
       several_blocks,
       {{0, ""}},
       false,
       ""},
      {"grown before the first read, all of it in that read",
       one_read,
       {{0, almost_a_block}},
       false,
       almost_a_block},
      {"grown before the first read to exactly one read",
       one_read,
       {{0, whole_block}},
       false,
       whole_block},
      {"grown before the first read to one byte past it",
       one_read,
       {{0, past_a_block}},
       true,
       ""},
  };
  for (const Row& row : rows) {
    TempDir steps;
    std::string changes = "KORVAN_FAULT_CHANGES=";
    for (std::size_t i = 0; i < row.steps.size(); ++i) {
      const fs::path path = steps / ("step" + std::to_string(i));
      write_file(path, row.steps[i].bytes);
      if (i != 0) changes += ";";
      changes += std::to_string(row.steps[i].after) + ":" + path.string();
    }
    for (const bool lint : {false, true}) {
      SCOPED_TRACE(std::string(row.name) +
                   (lint ? ", korvan-lint" : ", korvan"));
      TempDir dir;
      write_file(dir / "help.txt", row.at_open);
      write_file(dir / "help.hlp", "old contents");
      RunningProgram running = start_program(
          dir.path(), {lint ? "help.txt" : "help"},
          {"LD_PRELOAD=" KORVAN_FAULT_INJECTION, changes, kSanitizerOptions},
          lint ? KORVAN_PRELOADABLE_KORVAN_LINT : KORVAN_PRELOADABLE_KORVAN);
      const ProcessResult run = finish_program(running);
      if (row.read_error && lint) {
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, console("korvan-lint: Datei help.txt kann nicht "
                                   "gelesen werden\n"));
      } else if (row.read_error) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out,
                  console("Datei help.txt kann nicht gelesen werden\n"));
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"help.txt"});
      } else {
        const PlainRun plain = run_on_copy(row.read_as, lint);
        EXPECT_EQ(run.status, plain.run.status);
        EXPECT_EQ(run.out, plain.run.out);
        EXPECT_EQ(run.err, plain.run.err);
        if (!lint) {
          EXPECT_EQ(plain.run.status, 0) << plain.run.out;
          if (run.status == 0) {
            EXPECT_TRUE(read_file(dir / "help.hlp") == plain.help_file);
          }
        }
      }
    }
  }
}

// Files the system makes up as they are read, whose sizes tell nothing:
// /proc reports 0, sysfs a page whatever they hold. Each reads as a plain
// copy of it, where two copies around the run agree.
TEST(Faults, SystemFilesReadAsCopies) {
  // /proc/kallsyms holds several read buffers.
  const char* const files[] = {"/proc/cpuinfo", "/proc/version",
                               "/proc/kallsyms",
                               "/sys/devices/system/cpu/online"};
  for (const char* file : files) {
    for (const bool lint : {false, true}) {
      SCOPED_TRACE(std::string(file) + (lint ? ", korvan-lint" : ", korvan"));
      std::error_code error;
      if (!fs::exists(file, error)) continue;
      TempDir dir;
      fs::create_symlink(file, dir / "help.txt");
      // A file that changed while it was read (a clock rate in cpuinfo) is
      // read again, a few times at most.
      std::string before;
      ProcessResult run;
      bool held = false;
      for (int attempt = 0; attempt < 5 && !held; ++attempt) {
        before = read_file(file);
        run = lint ? run_korvan_lint(dir.path(), {"help.txt"})
                   : run_korvan(dir.path(), {"help"});
        held = read_file(file) == before;
      }
      if (!held) continue;
      const PlainRun plain = run_on_copy(before, lint);
      EXPECT_EQ(run.status, plain.run.status);
      EXPECT_EQ(run.out, plain.run.out);
      EXPECT_EQ(run.err, plain.run.err);
      if (!lint && run.status == 0) {
        EXPECT_EQ(read_file(dir / "help.hlp"), plain.help_file);
      }
    }
  }
}
#endif

#ifndef _WIN32
// Opens the FIFO at `path` for writing; waits until korvan opens it for
// reading. A korvan that stops reading early then shows as a failing write
// (EPIPE), not as a signal that ends the test process.
int open_fifo_for_writing(const fs::path& path) {
  std::signal(SIGPIPE, SIG_IGN);
  return open(path.c_str(), O_WRONLY);
}

// Feeds `bytes` into the FIFO at `path` once korvan has opened it; `between`
// runs after the open and before the bytes are written.
template <typename Between>
void feed_fifo(const fs::path& path, const std::string& bytes,
               Between between) {
  const int fd = open_fifo_for_writing(path);
  ASSERT_GE(fd, 0);
  between();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(put, 0);
    done += static_cast<std::size_t>(put);
  }
  close(fd);
}

TEST(Faults, SourceThatIsAPipe) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "help.txt").c_str(), 0600), 0);
  const std::string source = megabyte_source();
  RunningProgram running = start_program(dir.path(), {"help"});
  feed_fifo(dir / "help.txt", source, [] {});
  const ProcessResult run = finish_program(running);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(read_file(dir / "help.hlp"), reference_compile(source).file);
}

// A terminal as NAME.hlp, reached through a symbolic link, the way a FIFO
// is: the other end of a pseudo-terminal, from which this test reads what
// korvan writes. Returns that end (non-blocking), or -1 where the system
// has no pseudo-terminals.
int terminal_linked_as(const fs::path& link) {
  const int controller = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (controller < 0) return -1;
  const char* device = grantpt(controller) == 0 && unlockpt(controller) == 0
                           ? ptsname(controller)
                           : nullptr;
  std::error_code error;
  if (device != nullptr) fs::create_symlink(device, link, error);
  if (device == nullptr || error) {
    close(controller);
    return -1;
  }
  return controller;
}

// Outputs that cannot take a help file, whose index is written last at its
// start: a FIFO, and a terminal reached through a link (it cannot be
// positioned either). korvan refuses them before writing a byte (so that a
// reader on them gets nothing) and leaves them where they are: the FIFO,
// the link and the device it names. A large output would fill a FIFO or a
// terminal and hang, so the run has a time-out.
TEST(Faults, OutputThatCannotBePositioned) {
  struct Row {
    const char* name;
    std::size_t lines;
    bool terminal;
  };
  const Row rows[] = {{"FIFO, small output", 3, false},
                      {"FIFO, output beyond a pipe's buffer", 4000, false},
                      {"terminal through a link", 3, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    std::string source = ".1\n";
    for (std::size_t i = 0; i < row.lines; ++i)
      source += std::string(60, 'x') + "\n";
    write_file(dir / "help.txt", source);
    const fs::path output = dir / "help.hlp";
    // A reader that never blocks: what korvan would write shows up here.
    int reader = -1;
    if (row.terminal) {
      reader = terminal_linked_as(output);
      if (reader < 0) GTEST_SKIP() << "no pseudo-terminals";
    } else {
      if (mkfifo(output.c_str(), 0600) != 0) GTEST_SKIP() << "no FIFOs";
      reader = open(output.c_str(), O_RDONLY | O_NONBLOCK);
    }
    ASSERT_GE(reader, 0);
    const fs::path device = row.terminal ? fs::read_symlink(output) : output;
    RunningProgram running = start_program(dir.path(), {"help"});
    const ProcessResult run = finish_program(running, 20);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "Datei help.hlp kann nicht zum Schreiben geoeffnet werden\n");
    char byte = 0;
    EXPECT_LE(read(reader, &byte, 1), 0) << "korvan wrote into the output";
    EXPECT_EQ(list_dir(dir.path()),
              (std::vector<std::string>{"help.hlp", "help.txt"}));
    if (row.terminal) {
      EXPECT_EQ(fs::symlink_status(output).type(), fs::file_type::symlink);
      std::error_code error;
      EXPECT_EQ(fs::read_symlink(output, error), device);
      EXPECT_EQ(fs::status(device).type(), fs::file_type::character);
    } else {
      EXPECT_EQ(fs::symlink_status(output).type(), fs::file_type::fifo);
    }
    close(reader);
  }
}

TEST(Faults, OutputFolderThatVanishes) {
  // The source is open, then its folder goes before the output is created.
  TempDir parent;
  const fs::path dir = parent / "help";
  fs::create_directory(dir);
  ASSERT_EQ(mkfifo((dir / "help.txt").c_str(), 0600), 0);
  const std::string base = (dir / "help").string();
  RunningProgram running = start_program(parent.path(), {base});
  feed_fifo(dir / "help.txt", ".1\nText\n", [&] { fs::remove_all(dir); });
  const ProcessResult run = finish_program(running);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Datei " + base +
                         ".hlp kann nicht zum Schreiben geoeffnet werden\n");
  EXPECT_TRUE(list_dir(parent.path()).empty());
}

// Writes all of `bytes` to `fd`; false if the reader has gone.
bool write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, bytes, size);
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// The sanitized build takes half a minute for 4 GiB; there the limit is
// shown by the writer's and the compiler's own tests.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

struct BeyondLimitRow {
  const char* name;
  std::uint64_t full_lines;  // lines of 254 bytes after the marker
  std::size_t last_line;     // bytes of one more line, 0 for none
  bool reader_quits;         // korvan stops reading before the end
};

void PrintTo(const BeyondLimitRow& row, std::ostream* out) { *out << row.name; }

// The largest number of 255-byte records that fit behind the index.
constexpr std::uint64_t kRecordsThatFit =
    (kMaxHelpFileSize - kFirstTextOffset) / 255;

class OutputBeyond4GiB : public ::testing::TestWithParam<BeyondLimitRow> {};

// An output that would need offsets of 32 bits and more, without 4 GiB on
// any disk: the source is a FIFO fed with lines of 254 bytes, each a record
// of 255, and the output is a link to /dev/null. The refused byte is a text
// record (the compiler's failure) or the last terminator (the writer's).
TEST_P(OutputBeyond4GiB, IsRefused) {
  const BeyondLimitRow& row = GetParam();
  if (std::getenv("KORVAN_TEST_EMULATOR") != nullptr) {
    GTEST_SKIP() << "4 GiB through an emulator take too long";
  }
  if (kSanitized) GTEST_SKIP() << "4 GiB take too long sanitized";
  if (!fs::exists("/dev/null")) GTEST_SKIP() << "no /dev/null here";
  TempDir dir;
  if (mkfifo((dir / "help.txt").c_str(), 0600) != 0) {
    GTEST_SKIP() << "no FIFOs here";
  }
  fs::create_symlink("/dev/null", dir / "help.hlp");
  constexpr std::uint64_t kBlockLines = 4096;
  std::string block;
  for (std::uint64_t i = 0; i < kBlockLines; ++i) {
    block += std::string(254, 'x') + "\n";
  }
  const std::string last =
      row.last_line == 0 ? "" : std::string(row.last_line - 1, 'y') + "\n";

  RunningProgram running = start_program(dir.path(), {"help"});
  const int fd = open_fifo_for_writing(dir / "help.txt");
  ASSERT_GE(fd, 0);
#ifdef F_SETPIPE_SZ
  (void)fcntl(fd, F_SETPIPE_SZ, 1 << 20);  // fewer, larger transfers
#endif
  bool fed = write_all(fd, ".1\n", 3);
  std::uint64_t lines = 0;
  while (fed && lines < row.full_lines) {
    const std::uint64_t count =
        std::min<std::uint64_t>(kBlockLines, row.full_lines - lines);
    fed = write_all(fd, block.data(), static_cast<std::size_t>(count) * 255);
    lines += count;
  }
  if (fed) fed = write_all(fd, last.data(), last.size());
  const int write_errno = errno;
  close(fd);
  const ProcessResult run = finish_program(running);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Datei help.hlp waere groesser als 4 GiB\n");
  EXPECT_EQ(run.err, "");
  if (row.reader_quits) {
    // It read on up to the line that did not fit, and stopped there.
    EXPECT_FALSE(fed);
    EXPECT_EQ(write_errno, EPIPE);
    EXPECT_GT(lines, kRecordsThatFit - kBlockLines);
  } else {
    EXPECT_TRUE(fed);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "help.hlp")));
  EXPECT_TRUE(fs::exists("/dev/null"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OutputBeyond4GiB,
    ::testing::Values(
        // Three blocks more than fit: the first line past 2^32 is refused.
        BeyondLimitRow{"TextLine", kRecordsThatFit + 3 * 4096, 0, true},
        // The text area ends exactly at 2^32 - 1 with a record of 252
        // bytes, so only the closing 0xFF would need offset 2^32.
        BeyondLimitRow{"LastTerminator", kRecordsThatFit, 252, false}),
    [](const ::testing::TestParamInfo<BeyondLimitRow>& param) {
      return std::string(param.param.name);
    });
#endif

TEST(Faults, LargeSourceOfRandomBytesWithoutMarkers) {
  std::mt19937_64 random(16);
  std::string source(16u << 20, '\0');
  for (char& byte : source) {
    byte = static_cast<char>(random() & 0xFF);
    if (byte == '.') byte = ',';        // no line may start a help text
    if (byte == '\x1A') byte = '\x1B';  // nor end the input early
  }
  TempDir dir;
  write_file(dir / "help.txt", source);
  const ProcessResult run = run_korvan(dir.path(), {"help"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "");
  // Every byte but the CRs is part of a line piece: the whole source counts.
  std::size_t piece_bytes = 0;
  for (const std::string& piece : reference_pieces(source)) {
    piece_bytes += piece.size();
  }
  EXPECT_EQ(piece_bytes,
            source.size() - static_cast<std::size_t>(std::count(
                                source.begin(), source.end(), '\r')));
  const ReferenceResult expected = reference_compile(source);
  ASSERT_TRUE(expected.ok);
  const std::string file = read_file(dir / "help.hlp");
  EXPECT_EQ(file.size(), expected.file.size());
  EXPECT_TRUE(file == expected.file);
}

}  // namespace
}  // namespace korvan::test
