#include "platform/arguments.h"

#ifdef _WIN32

// windows.h first: shellapi.h builds on it.
#include <windows.h>
// clang-format off
#include <shellapi.h>
// clang-format on

#include <cstdint>
#include <string>
#include <vector>

#include "formats/text_encoding.h"

namespace korvan {
namespace {

void append_utf8(std::uint32_t code, std::string& out) {
  char bytes[kMaxUtf8Sequence];
  out.append(bytes, encode_utf8(code, bytes));
}

// A surrogate pair becomes its code point; a lone surrogate is kept as it
// is, which platform/file_names.cc reads back to the same unit.
std::string utf8_of(const wchar_t* wide) {
  std::string out;
  for (const wchar_t* at = wide; *at != L'\0'; ++at) {
    const std::uint32_t unit = static_cast<std::uint16_t>(*at);
    const std::uint32_t next = static_cast<std::uint16_t>(at[1]);
    if (unit >= 0xD800 && unit < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
      append_utf8(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00), out);
      ++at;
    } else {
      append_utf8(unit, out);
    }
  }
  return out;
}

}  // namespace

int run_with_arguments(int argc, char** argv, ProgramRun run) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr || count < 1) {
    // No words to be had (out of memory): the program name alone, so that
    // the program says how it is called and fails.
    char* name_only[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    return run(1, name_only);
  }
  std::vector<std::string> words;
  words.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) words.push_back(utf8_of(wide[i]));
  LocalFree(wide);
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return run(count, pointers.data());
}

}  // namespace korvan

#else

namespace korvan {

int run_with_arguments(int argc, char** argv, ProgramRun run) {
  return run(argc, argv);
}

}  // namespace korvan

#endif
