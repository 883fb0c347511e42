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

struct ReferenceResult {
  bool ok = true;
  std::uint64_t bad_line = 0;  // the line piece of a bad number, if !ok
  std::string file;            // the whole compiled help file, if ok
};

ReferenceResult reference_compile(const std::string& source);

}  // namespace korvan::test

#endif  // KORVAN_TESTS_REFERENCE_COMPILER_H_
