// A help file as C source, for programs that carry their help file inside
// themselves (korvan_add_help_files with EMBED).
//
// The source defines two objects that a generated header declares:
//
//   const unsigned char NAME[];      the bytes, with one NUL behind them
//   const unsigned int NAME_len;     their count, without that NUL
//
// The same text compiles as C and as C++. The bytes stand either in one
// string literal, which compilers read many times faster than a list of
// numbers, or in a brace-enclosed list of numbers, for compilers that
// limit the length of a string literal (MSVC takes 64 KiB at most). The
// closing NUL is the string literal's own; the list ends with a 0 to match,
// which also gives an empty help file an array a C compiler accepts.
//
// The text is written in pieces: the start, the bytes in blocks as they are
// read, and the end, so that a help file of any size passes through a
// buffer of one block.
#ifndef KORVAN_EMBED_C_SOURCE_H_
#define KORVAN_EMBED_C_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvan {

enum class ArrayForm { kString, kNumbers };

// Where the bytes written so far leave the text.
struct CSourceState {
  ArrayForm form = ArrayForm::kString;
  // Bytes on the current line of the text, and in all.
  std::size_t on_line = 0;
  std::uint64_t count = 0;
};

// True for a name that the source may give an object at file scope, in C
// and in C++ alike: a letter, then letters, digits and '_'; no keyword of
// C23 or C++20 (nor C++'s alternative tokens, `and`, `not_eq` and so on);
// and none of the names that C++ keeps for the implementation, which hold
// "__" anywhere or, at file scope, start with '_'. The command checks
// NAME_len through it too.
bool is_c_identifier(std::string_view name);

// Appends the text up to the first byte: the header's include, the array's
// start.
void append_c_source_start(std::string_view name, CSourceState& state,
                           std::string& out);

// Appends `size` bytes of the help file.
void append_c_source_bytes(const unsigned char* bytes, std::size_t size,
                           CSourceState& state, std::string& out);

// Appends the rest: the array's end and the length, `state.count`.
void append_c_source_end(std::string_view name, const CSourceState& state,
                         std::string& out);

}  // namespace korvan

#endif  // KORVAN_EMBED_C_SOURCE_H_
