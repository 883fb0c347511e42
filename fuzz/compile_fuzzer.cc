// Coverage-guided fuzz target: arbitrary bytes as a help source, through the
// real reader, compiler and writer, checked against the plain reference
// compiler and against the layout every compiled help file must have.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dump/decompiler.h"
#include "formats/help_file.h"
#include "formats/help_file_reader.h"
#include "tests/in_memory_compile.h"
#include "tests/reference_compiler.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void check_layout(const std::string& file) {
  if (file.size() < 1025) fault("file shorter than 1025 bytes");
  if (static_cast<unsigned char>(file.back()) != korvan::kTextTerminator) {
    fault("file does not end with 0xFF");
  }
  const korvan::Index index =
      korvan::decode_index(reinterpret_cast<const unsigned char*>(file.data()));
  for (std::uint32_t offset : index) {
    if (offset == 0) continue;
    if (offset < korvan::kFirstTextOffset || offset >= file.size()) {
      fault("entry outside the text area");
    }
    if (offset != korvan::kFirstTextOffset &&
        static_cast<unsigned char>(file[offset - 1]) !=
            korvan::kTextTerminator) {
      fault("entry neither 1024 nor just behind a terminator");
    }
  }
}

// The reader API must find the file sound, and its decompiled source must
// compile back into a file with the same help texts.
void check_round_trip(const std::string& file) {
  korvan::HelpFileSource source = korvan::help_file_source(file);
  for (const korvan::Finding& finding :
       korvan::check_help_file(source).findings) {
    if (finding.kind != korvan::FindingKind::kTextUnreached) {
      fault("check finds a problem in a compiled file");
    }
  }
  const korvan::DecompileResult decompiled = korvan::decompile_help_file(file);
  if (!decompiled.ok) fault("a compiled file cannot be decompiled");
  const korvan::test::Compiled again =
      korvan::test::compile_in_memory(decompiled.source);
  if (!again.finished) fault("a decompiled source does not compile");
  korvan::HelpFileSource again_source = korvan::help_file_source(again.file);
  for (int number = 1; number <= 256; ++number) {
    const korvan::HelpText before = korvan::read_help_text(source, number);
    const korvan::HelpText after = korvan::read_help_text(again_source, number);
    if (before.state != after.state || before.records != after.records) {
      fault("a help text differs after the round trip");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  // The smallest read buffer makes refills happen inside short inputs; the
  // default one takes the paths for long clean stretches.
  const std::size_t buffer = size % 2 ? 2048 : korvan::kReadBufferSize;
  const korvan::test::Compiled compiled =
      korvan::test::compile_in_memory(source, korvan::kFirstTextOffset, buffer);
  const korvan::test::ReferenceResult expected =
      korvan::test::reference_compile(source);
  if (expected.ok) {
    if (compiled.result.failure != korvan::CompileFailure::kNone ||
        !compiled.finished) {
      fault("a good source failed");
    }
    if (compiled.file != expected.file) fault("output differs from reference");
    check_layout(compiled.file);
    check_round_trip(compiled.file);
  } else {
    // The only failure a source can cause is a bad help text number.
    if (compiled.result.failure != korvan::CompileFailure::kBadHelpTextNumber) {
      fault("a bad number was not reported");
    }
    if (compiled.result.line_number != expected.bad_line) {
      fault("wrong line number for a bad number");
    }
  }
  return 0;
}
