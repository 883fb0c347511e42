// Help sources for tests: random ones for property tests, built from the
// lines that matter (markers good and bad, comments, empty, cut and CR LF
// lines, NUL, 0xFF and 0x1A), and a large one of plain lines.
#ifndef KORVAN_TESTS_SOURCE_GENERATOR_H_
#define KORVAN_TESTS_SOURCE_GENERATOR_H_

#include <random>
#include <string>

namespace korvan::test {

// Any mix of lines; bad numbers and 0x1A are rare, so most sources compile.
std::string random_source(std::mt19937& random);

// Only good lines: markers in ascending order, each number once, with no
// text before the first one, comments anywhere, and text lines of every kind
// (cut lines, 255-byte lines, NUL, CR, 0xFF) between them.
std::string random_ascending_source(std::mt19937& random);

// A source of good lines with CR LF ends, several help texts, that takes
// more than two of the reader's read buffers: an output created over it
// would cut it short while it is being read.
std::string source_of_several_blocks();

}  // namespace korvan::test

#endif  // KORVAN_TESTS_SOURCE_GENERATOR_H_
