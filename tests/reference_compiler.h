// A second, deliberately plain implementation of the help compiler, byte by
// byte and straight from the rules, used as the oracle for the real one in
// property tests and in the fuzz target. It shares no code with the tool.
#ifndef KORVAN_TESTS_REFERENCE_COMPILER_H_
#define KORVAN_TESTS_REFERENCE_COMPILER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace korvan::test {

// The line pieces of a source, each with its line feed if it has one.
std::vector<std::string> reference_pieces(const std::string& source);

// What a reader must tell of each piece besides its bytes: where it ends in
// the file (CRs included) and where its first stray CR stood.
struct ReferencePiece {
  std::string bytes;             // with its line feed if it has one
  std::uint64_t end = 0;         // offset in the source one past its last byte
  std::size_t stray_cr = kNone;  // piece bytes before the first stray CR
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  bool operator==(const ReferencePiece& other) const {
    return bytes == other.bytes && end == other.end &&
           stray_cr == other.stray_cr;
  }
};

struct ReferenceReading {
  std::vector<ReferencePiece> pieces;
  std::uint64_t end = 0;  // where the input ended: the size or the 0x1A
  bool ended_by_0x1a = false;
};

ReferenceReading reference_reading(const std::string& source);

struct ReferenceResult {
  bool ok = true;
  std::uint64_t bad_line = 0;  // the line piece of a bad number, if !ok
  std::string file;            // the whole compiled help file, if ok
};

ReferenceResult reference_compile(const std::string& source);

}  // namespace korvan::test

#endif  // KORVAN_TESTS_REFERENCE_COMPILER_H_
