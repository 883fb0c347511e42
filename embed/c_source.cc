#include "embed/c_source.h"

#include <cstring>

namespace korvan {
namespace {

// Input bytes per line of the text.
constexpr std::size_t kBytesPerLine = 64;

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A byte inside a string literal: printable ASCII as it is, all else as
// three octal digits, which end the escape by their count, so that a digit
// after it stays a byte of its own. '"' and '\\' would end the literal or
// start an escape, '?' could start a trigraph in C.
void append_string_byte(unsigned char byte, std::string& out) {
  if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\' &&
      byte != '?') {
    out += static_cast<char>(byte);
    return;
  }
  out += '\\';
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

void append_number(std::uint64_t value, std::string& out) {
  char digits[20];
  std::size_t length = 0;
  do {
    digits[length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (length > 0) out += digits[--length];
}

// How each byte is written in either form, worked out once: four
// characters at most ("\377", "255,").
struct ByteText {
  char text[4];
  std::size_t length;
};

struct ByteTexts {
  ByteText in_string[256];
  ByteText as_number[256];
};

void set_text(const std::string& text, ByteText& entry) {
  entry = {};
  std::memcpy(entry.text, text.data(), text.size());
  entry.length = text.size();
}

ByteTexts make_byte_texts() {
  ByteTexts texts{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::string text;
    append_string_byte(static_cast<unsigned char>(byte), text);
    set_text(text, texts.in_string[byte]);
    text.clear();
    append_number(byte, text);
    text += ',';
    set_text(text, texts.as_number[byte]);
  }
  return texts;
}

const ByteTexts& byte_texts() {
  static const ByteTexts texts = make_byte_texts();
  return texts;
}

// The keywords of C23 and C++20 and C++'s alternative tokens, each between
// two spaces. Those that start with '_' (_Bool, _Atomic, ...) are left out:
// no name that starts with '_' is taken anyway.
constexpr std::string_view kKeywords =
    " alignas alignof and and_eq asm auto bitand bitor bool break case"
    " catch char char16_t char32_t char8_t class co_await co_return"
    " co_yield compl concept const const_cast consteval constexpr"
    " constinit continue decltype default delete do double dynamic_cast"
    " else enum explicit export extern false float for friend goto if"
    " inline int long mutable namespace new noexcept not not_eq nullptr"
    " operator or or_eq private protected public register"
    " reinterpret_cast requires restrict return short signed sizeof"
    " static static_assert static_cast struct switch template this"
    " thread_local throw true try typedef typeid typename typeof"
    " typeof_unqual union unsigned using virtual void volatile wchar_t"
    " while xor xor_eq ";

// `name` holds no space, so it matches a whole keyword or none.
bool is_keyword(std::string_view name) {
  std::string word = " ";
  word += name;
  word += ' ';
  return kKeywords.find(word) != std::string_view::npos;
}

}  // namespace

bool is_c_identifier(std::string_view name) {
  if (name.empty() || !is_letter(name[0]) || name[0] == '_') return false;
  for (const char c : name) {
    if (!is_letter(c) && !is_digit(c)) return false;
  }
  return name.find("__") == std::string_view::npos && !is_keyword(name);
}

void append_c_source_start(std::string_view name, CSourceState& state,
                           std::string& out) {
  out += "/* A help file as C data, written by korvan-embed. */\n#include \"";
  out += name;
  out += ".h\"\n\n";
  if (state.form == ArrayForm::kString) {
    // One literal longer than the 4095 bytes that ISO C asks a compiler to
    // take: -Wpedantic says so, and a -Werror build would stop on it.
    out +=
        "#if defined(__GNUC__)\n"
        "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n"
        "#endif\n\n";
  }
  out += "const unsigned char ";
  out += name;
  out += state.form == ArrayForm::kString ? "[] =\n\"" : "[] = {\n";
  state.on_line = 0;
  state.count = 0;
}

void append_c_source_bytes(const unsigned char* bytes, std::size_t size,
                           CSourceState& state, std::string& out) {
  const bool in_string = state.form == ArrayForm::kString;
  const ByteText* table =
      in_string ? byte_texts().in_string : byte_texts().as_number;
  // Room for four characters a byte and a line end of three for each line
  // begun; every byte's four are copied, its length counts.
  const std::size_t start = out.size();
  out.resize(start + size * 4 + (size / kBytesPerLine + 1) * 3);
  char* at = &out[start];
  for (std::size_t i = 0; i < size; ++i) {
    if (state.on_line == kBytesPerLine) {
      if (in_string) *at++ = '"';
      *at++ = '\n';
      if (in_string) *at++ = '"';
      state.on_line = 0;
    }
    const ByteText& text = table[bytes[i]];
    std::memcpy(at, text.text, sizeof text.text);
    at += text.length;
    ++state.on_line;
  }
  out.resize(static_cast<std::size_t>(at - out.data()));
  state.count += size;
}

void append_c_source_end(std::string_view name, const CSourceState& state,
                         std::string& out) {
  if (state.form == ArrayForm::kString) {
    out += "\";\n";
  } else {
    if (state.on_line != 0) out += '\n';
    out += "0};\n";
  }
  out += "const unsigned int ";
  out += name;
  out += "_len = ";
  append_number(state.count, out);
  out += "u;\n";
}

}  // namespace korvan
