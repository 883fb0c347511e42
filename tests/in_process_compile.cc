/*
 * Puts a source string into one unbuffered temporary file, compiles it from there into a second,
 * and reads the result back once the last terminator and the index are written. Reader, writer and
 * index are local to each call, so no compilation affects the next. A temporary file that cannot
 * be made or filled throws, while a failure of the compilation itself is returned, with the file
 * contents left empty.
 */
#include "tests/in_process_compile.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace korvan::test {

std::FILE* new_temp_file() {
#ifdef _WIN32
  // The C runtime's std::tmpfile gives every process of the suite the same
  // names, which collide when shards run side by side: a name of its own,
  // removed when the file is closed ('D').
  std::random_device seed;
  std::mt19937_64 random(seed());
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("korvan-file-" + std::to_string(random()));
  return _wfopen(path.c_str(), L"w+bD");
#else
  return std::tmpfile();
#endif
}

std::FILE* temp_file_holding(const std::string& bytes) {
  std::FILE* file = new_temp_file();
  if (file == nullptr) return nullptr;
  // A write error may surface only when buffered bytes leave the C library, so the flush is
  // checked as well.
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fflush(file) != 0) {
    (void)std::fclose(file);
    return nullptr;
  }
  std::rewind(file);
  std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

namespace {

std::FILE* unbuffered_temp_file() {
  std::FILE* file = new_temp_file();
  if (file == nullptr) throw std::runtime_error("no temporary file");
  std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

}  // namespace

Compiled compile_in_process(const std::string& source, std::uint64_t start,
                            std::size_t read_buffer, ScanPath path,
                            std::size_t write_buffer) {
  Compiled compiled;
  std::FILE* in = unbuffered_temp_file();
  std::FILE* out = unbuffered_temp_file();
  if (std::fwrite(source.data(), 1, source.size(), in) != source.size()) {
    throw std::runtime_error("cannot fill a temporary file");
  }
  std::rewind(in);
  SourceReader reader;
  HelpFileWriter writer;
  Index index{};
  if (!begin_source(reader, in, read_buffer, path)) {
    compiled.result.failure = CompileFailure::kReadError;
  } else {
    begin_help_file(writer, out, write_buffer);
    // Only the writer's count moves, not the stream. From 2^32 - 5, "abc" and its NUL take four
    // bytes and the terminator the last one.
    writer.position = start;
    compiled.result = compile_source(reader, writer, index);
    // The order matters, as the terminator belongs to the text that finishing completes. If either
    // step fails, the failure stays kNone and only `finished` tells, so callers check both.
    if (compiled.result.failure == CompileFailure::kNone &&
        append_text_terminator(writer) && finish_help_file(writer, index)) {
      compiled.finished = true;
      compiled.file = stream_contents(out);
    }
  }
  std::fclose(in);
  std::fclose(out);
  return compiled;
}

std::string stream_contents(std::FILE* file) {
  std::rewind(file);
  std::string bytes;
  char block[65536];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
    bytes.append(block, got);
  }
  return bytes;
}

std::vector<ScanPath> built_scan_paths() {
  std::vector<ScanPath> paths;
  for (ScanPath path : {ScanPath::kPortable, ScanPath::kSse2, ScanPath::kAvx2,
                        ScanPath::kNeon}) {
    if (scan_path_built(path)) paths.push_back(path);
  }
  return paths;
}

std::string scan_path_name(ScanPath path) {
  switch (path) {
    case ScanPath::kPortable:
      return "Portable";
    case ScanPath::kSse2:
      return "Sse2";
    case ScanPath::kAvx2:
      return "Avx2";
    case ScanPath::kNeon:
      return "Neon";
  }
  // Without a default label, compilers can warn about an enumerator that has no case.
  return "Unknown";
}

}  // namespace korvan::test
