// How korvan meets a failing platform, end to end: disks that fail part way,
// a source that is a pipe, a folder that vanishes while the tool runs, and a
// large source of arbitrary bytes. Each failure must give its message and
// status 1 and leave no output behind.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/reference_compiler.h"
#include "tests/test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvan::test {
namespace {

// A sanitized korvan must accept the preloaded library in front of its
// runtime, and still abort on any report.
const char kSanitizerOptions[] =
    "ASAN_OPTIONS=verify_asan_link_order=0:abort_on_error=1";

// A source of about 1 MiB, in lines of 50 bytes under a few markers.
std::string megabyte_source() {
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
  const std::vector<Row> rows = {
      {"read error at the first read", "KORVAN_FAULT_READ_AFTER=0",
       "Datei help.txt kann nicht zum Lesen geoeffnet werden\n", true},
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
  };
  const std::string source = megabyte_source();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    write_file(dir / "help.txt", source);
    write_file(dir / "help.hlp", "old contents");
    const ProcessResult run = run_korvan(
        dir.path(), {"help"},
        {"LD_PRELOAD=" KORVAN_FAULT_INJECTION, row.fault, kSanitizerOptions});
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

TEST(Faults, InjectionLeavesAHealthyRunAlone) {
  // The same source with limits beyond its size compiles as usual, so the
  // failures above come from the faults and not from the preloading.
  TempDir dir;
  const std::string source = megabyte_source();
  write_file(dir / "help.txt", source);
  const ProcessResult run = run_korvan(
      dir.path(), {"help"},
      {"LD_PRELOAD=" KORVAN_FAULT_INJECTION, "KORVAN_FAULT_READ_AFTER=9999999",
       "KORVAN_FAULT_WRITE_AFTER=9999999", kSanitizerOptions});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(read_file(dir / "help.hlp"), reference_compile(source).file);
}
#endif

#ifndef _WIN32
// Feeds `bytes` into the FIFO at `path` once korvan has opened it; `between`
// runs after the open and before the bytes are written.
template <typename Between>
void feed_fifo(const fs::path& path, const std::string& bytes,
               Between between) {
  const int fd = open(path.c_str(), O_WRONLY);  // waits for the reader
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
  RunningKorvan running = start_korvan(dir.path(), {"help"});
  feed_fifo(dir / "help.txt", source, [] {});
  const ProcessResult run = finish_korvan(running);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(read_file(dir / "help.hlp"), reference_compile(source).file);
}

TEST(Faults, OutputFolderThatVanishes) {
  // The source is open, then its folder goes before the output is created.
  TempDir parent;
  const fs::path dir = parent / "help";
  fs::create_directory(dir);
  ASSERT_EQ(mkfifo((dir / "help.txt").c_str(), 0600), 0);
  const std::string base = (dir / "help").string();
  RunningKorvan running = start_korvan(parent.path(), {base});
  feed_fifo(dir / "help.txt", ".1\nText\n", [&] { fs::remove_all(dir); });
  const ProcessResult run = finish_korvan(running);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Datei " + base +
                         ".hlp kann nicht zum Schreiben geoeffnet werden\n");
  EXPECT_TRUE(list_dir(parent.path()).empty());
}
#endif

TEST(Faults, LargeSourceOfRandomBytesWithoutMarkers) {
  std::mt19937_64 random(16);
  std::string source(16u << 20, '\0');
  for (char& byte : source) {
    byte = static_cast<char>(random() & 0xFF);
    if (byte == '.') byte = ',';  // no line may start a help text
  }
  TempDir dir;
  write_file(dir / "help.txt", source);
  const ProcessResult run = run_korvan(dir.path(), {"help"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "");
  const ReferenceResult expected = reference_compile(source);
  ASSERT_TRUE(expected.ok);
  EXPECT_EQ(read_file(dir / "help.hlp"), expected.file);
}

}  // namespace
}  // namespace korvan::test
