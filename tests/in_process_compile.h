// Runs the real reader, compiler and writer the way the run sequence does,
// on temporary files instead of named ones, without ending the process.
#ifndef KORVAN_TESTS_IN_PROCESS_COMPILE_H_
#define KORVAN_TESTS_IN_PROCESS_COMPILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "compiler/line_compiler.h"

namespace korvan::test {

struct Compiled {
  CompileResult result;
  bool finished = false;  // the last terminator and the index were written
  std::string file;       // the whole help file, if finished
};

// `start` moves the first write position, to reach the size limit without
// writing the bytes before it; `read_buffer` is the reader's block size,
// `path` its scan path, and `write_buffer` the writer's buffer size.
Compiled compile_in_process(const std::string& source,
                            std::uint64_t start = kFirstTextOffset,
                            std::size_t read_buffer = kReadBufferSize,
                            ScanPath path = default_scan_path(),
                            std::size_t write_buffer = kWriteBufferSize);

// A new empty temporary file, opened for reading and writing, removed when
// closed; nullptr if none can be made.
std::FILE* new_temp_file();

// A new temporary file holding `bytes`, unbuffered and at its start;
// nullptr if it cannot be made or filled.
std::FILE* temp_file_holding(const std::string& bytes);

// The whole contents of an open file, read from its start.
std::string stream_contents(std::FILE* file);

// The scan paths this build has, the portable one first.
std::vector<ScanPath> built_scan_paths();

// A scan path's name for traces and test names ("Portable", "Sse2", ...).
std::string scan_path_name(ScanPath path);

}  // namespace korvan::test

#endif  // KORVAN_TESTS_IN_PROCESS_COMPILE_H_
