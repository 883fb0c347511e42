#include "driver/run_sequence.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "compiler/line_compiler.h"
#include "driver/messages.h"
#include "formats/help_file_writer.h"
#include "formats/source_reader.h"
#include "korvan/help_file.h"
#include "platform/file_names.h"

namespace korvan {
namespace {

// Everything the run holds from start to exit.
struct RunState {
  std::string source_name;
  std::string output_name;
  std::FILE* source = nullptr;
  std::FILE* output = nullptr;
  bool output_created = false;
  SourceReader reader;
  HelpFileWriter writer;
  Index index{};
};

// The one way a run fails: message, source closed, output closed, a created
// output deleted (by name, so a link is removed, not what it points to),
// status 1.
[[noreturn]] void fail_run(RunState& run, RunFailure failure,
                           std::uint64_t line_number = 0) {
  print_failure(failure, shown_name(run.source_name),
                shown_name(run.output_name), line_number);
  // The run has failed already; what these calls return changes nothing.
  if (run.source != nullptr) (void)std::fclose(run.source);
  if (run.output != nullptr) (void)std::fclose(run.output);
  if (run.output_created) (void)remove_file(run.output_name);
  std::exit(EXIT_FAILURE);
}

// False if `name` is something that cannot hold a help file by its type:
// a FIFO, a socket or a folder. A name that does not exist yet, or cannot
// be looked at, is left to its open.
bool positionable_type(const std::string& name) {
  const std::filesystem::file_type type = type_of_file(name);
  return type != std::filesystem::file_type::fifo &&
         type != std::filesystem::file_type::socket &&
         type != std::filesystem::file_type::directory;
}

RunFailure run_failure_of(CompileFailure failure) {
  switch (failure) {
    case CompileFailure::kBadHelpTextNumber:
      return RunFailure::kBadHelpTextNumber;
    case CompileFailure::kReadError:
      return RunFailure::kReadError;
    case CompileFailure::kTooLarge:
      return RunFailure::kTooLarge;
    case CompileFailure::kNone:
    case CompileFailure::kWriteError:
      break;
  }
  return RunFailure::kWriteError;
}

RunFailure run_failure_of(WriteStatus status) {
  return status == WriteStatus::kTooLarge ? RunFailure::kTooLarge
                                          : RunFailure::kWriteError;
}

}  // namespace

int korvan_main(int argc, char** argv) {
  if (argc != 2) {
    print_usage();
    return EXIT_FAILURE;
  }
  RunState run;
  run.source_name = std::string(argv[1]) + ".txt";
  run.output_name = std::string(argv[1]) + ".hlp";

  run.source = open_file(run.source_name, "rb");
  if (run.source == nullptr) fail_run(run, RunFailure::kSourceOpen);
  // The reader and the writer buffer in large blocks of their own. Should
  // this fail, the stream buffers as well, which costs time, not bytes.
  (void)std::setvbuf(run.source, nullptr, _IONBF, 0);
  // A source that opens but cannot be read (a directory) fails here, before
  // an existing output is emptied.
  if (!begin_source(run.reader, run.source)) {
    fail_run(run, RunFailure::kSourceOpen);
  }
  // One that fails later within its first block (it changed, or the disk
  // failed after its first bytes) fails before the output exists too.
  if (run.reader.read_failed) fail_run(run, RunFailure::kReadError);

  // An output that is the source (through a link) would be emptied while
  // it is being read.
  if (same_file(run.source, run.source_name, run.output_name)) {
    fail_run(run, RunFailure::kOutputOpen);
  }
  // The index is written last, at the start of the output, so the output
  // must be positionable. A FIFO is not, and opening one could wait for a
  // reader for ever: it is refused by its type before it is opened.
  if (!positionable_type(run.output_name)) {
    fail_run(run, RunFailure::kOutputOpen);
  }
  run.output = open_file(run.output_name, "w+b");
  if (run.output == nullptr) fail_run(run, RunFailure::kOutputOpen);
  (void)std::setvbuf(run.output, nullptr, _IONBF, 0);
  // A device that cannot seek (a terminal) is refused before a byte is
  // written, and not removed: it is not a file of korvan's own.
  if (std::ftell(run.output) != 0) {
    fail_run(run, RunFailure::kOutputOpen);
  }
  run.output_created = true;
  begin_help_file(run.writer, run.output);

  const CompileResult compiled =
      compile_source(run.reader, run.writer, run.index);
  if (compiled.failure != CompileFailure::kNone) {
    fail_run(run, run_failure_of(compiled.failure), compiled.line_number);
  }
  if (!append_text_terminator(run.writer) ||
      !finish_help_file(run.writer, run.index)) {
    fail_run(run, run_failure_of(run.writer.status));
  }

  // The source was only read: its close cannot lose output.
  (void)std::fclose(run.source);
  run.source = nullptr;
  const int closed = std::fclose(run.output);
  run.output = nullptr;
  if (closed != 0) fail_run(run, RunFailure::kWriteError);
  return EXIT_SUCCESS;
}

}  // namespace korvan
