// Coverage-guided fuzz target: arbitrary bytes as a help source, through the
// real reader, compiler and writer with each scan path, checked against the
// plain reference compiler and against the layout every compiled help file
// must have; and the reader's pieces, piece by piece, against the reference
// reading.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dump/decompiler.h"
#include "formats/line_scan.h"
#include "formats/source_reader.h"
#include "korvan/help_file.h"
#include "korvan/help_file_reader.h"
#include "tests/in_process_compile.h"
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
  korvan::HelpFileSource help_file = korvan::help_file_source(file);
  for (const korvan::Finding& finding :
       korvan::check_help_file(help_file).findings) {
    if (finding.kind != korvan::FindingKind::kTextUnreached) {
      fault("check finds a problem in a compiled file");
    }
  }
  const korvan::DecompileResult decompiled = korvan::decompile_help_file(file);
  if (!decompiled.ok) fault("a compiled file cannot be decompiled");
  const korvan::test::Compiled again =
      korvan::test::compile_in_process(decompiled.source);
  if (!again.finished) fault("a decompiled source does not compile");
  korvan::HelpFileSource again_help_file = korvan::help_file_source(again.file);
  for (int number = 1; number <= 256; ++number) {
    const korvan::HelpText before = korvan::read_help_text(help_file, number);
    const korvan::HelpText after =
        korvan::read_help_text(again_help_file, number);
    if (before.state != after.state || before.records != after.records) {
      fault("a help text differs after the round trip");
    }
  }
}

// What read_line_piece tells of each piece, and where the input ends.
void check_reading(const std::string& source, std::size_t buffer,
                   korvan::ScanPath path) {
  std::FILE* file = korvan::test::temp_file_holding(source);
  if (file == nullptr) fault("no temporary file");
  const korvan::test::ReferenceReading want =
      korvan::test::reference_reading(source);
  korvan::SourceReader reader;
  if (!korvan::begin_source(reader, file, buffer, path)) fault("first read");
  korvan::LinePiece piece;
  std::size_t count = 0;
  korvan::ReadStatus status;
  while ((status = korvan::read_line_piece(reader, piece)) ==
         korvan::ReadStatus::kPiece) {
    if (count == want.pieces.size()) fault("more pieces than the reference");
    const korvan::test::ReferencePiece& expected = want.pieces[count++];
    std::string bytes(reinterpret_cast<const char*>(piece.bytes), piece.length);
    if (piece.has_line_feed) bytes += '\n';
    if (bytes != expected.bytes) fault("piece differs from the reference");
    if (korvan::source_offset(reader) != expected.end) fault("piece end");
    if (piece.stray_cr != expected.stray_cr) fault("stray CR");
    // Each byte stands in the source where the reader says, in order.
    const std::uint64_t start = count == 1 ? 0 : want.pieces[count - 2].end;
    std::uint64_t after_last = start;
    for (std::size_t i = 0; i < piece.length; ++i) {
      const std::uint64_t at =
          piece.byte_offsets != nullptr ? piece.byte_offsets[i] : start + i;
      if (at < after_last || at >= expected.end ||
          static_cast<unsigned char>(source[at]) != piece.bytes[i]) {
        fault("where a byte of a piece stood");
      }
      after_last = at + 1;
    }
  }
  if (status != korvan::ReadStatus::kEnd) fault("read error on a good file");
  if (count != want.pieces.size()) fault("fewer pieces than the reference");
  if (korvan::source_offset(reader) != want.end) fault("end of the input");
  if ((reader.end_byte_offset != korvan::kNoOffset) != want.ended_by_0x1a) {
    fault("0x1A end");
  }
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  // The smallest read buffer makes refills happen inside short inputs; the
  // default one takes the paths for long clean stretches.
  const std::size_t buffer = size % 2 ? 2048 : korvan::kReadBufferSize;
  const korvan::test::ReferenceResult expected =
      korvan::test::reference_compile(source);
  for (const korvan::ScanPath path :
       {korvan::ScanPath::kPortable, korvan::ScanPath::kSse2,
        korvan::ScanPath::kAvx2, korvan::ScanPath::kNeon}) {
    if (!korvan::scan_path_built(path)) continue;
    check_reading(source, buffer, path);
    const korvan::test::Compiled compiled = korvan::test::compile_in_process(
        source, korvan::kFirstTextOffset, buffer, path);
    if (expected.ok) {
      if (compiled.result.failure != korvan::CompileFailure::kNone ||
          !compiled.finished) {
        fault("a good source failed");
      }
      if (compiled.file != expected.file) {
        fault("output differs from reference");
      }
      // The layout and the round trip depend on the bytes alone.
      if (path != korvan::ScanPath::kPortable) continue;
      check_layout(compiled.file);
      check_round_trip(compiled.file);
    } else {
      // The only failure a source can cause is a bad help text number.
      if (compiled.result.failure !=
          korvan::CompileFailure::kBadHelpTextNumber) {
        fault("a bad number was not reported");
      }
      if (compiled.result.line_number != expected.bad_line) {
        fault("wrong line number for a bad number");
      }
    }
  }
  return 0;
}
