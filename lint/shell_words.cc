#include "lint/shell_words.h"

#include "companion/control_escapes.h"

namespace korvan {
namespace {

bool is_plain(const std::string& word) {
  return !word.empty() &&
         word.find_first_not_of(
             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
             "0123456789_./\\+-,:@") == std::string::npos;
}

// A control byte stays out of the line, as everywhere else; such a name
// must be put back by hand before the command is run.
void append_byte(char c, std::string& out) {
  if (is_control_byte(static_cast<unsigned char>(c))) {
    append_hex_escape(static_cast<unsigned char>(c), out);
  } else {
    out += c;
  }
}

}  // namespace

void append_posix_shell_word(const std::string& word, std::string& out) {
  // A leading '-' would make the name an option of the command.
  const char* const prefix = !word.empty() && word[0] == '-' ? "./" : "";
  // A backslash is a plain character in a POSIX name, but not outside
  // quotes.
  if (is_plain(word) && word.find('\\') == std::string::npos) {
    out += prefix;
    out += word;
    return;
  }
  out += '\'';
  out += prefix;
  for (const char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      append_byte(c, out);
    }
  }
  out += '\'';
}

bool append_windows_shell_word(const std::string& word, std::string& out) {
  if (word.find_first_of("\"%!$`") != std::string::npos) return false;
  const char* const prefix = !word.empty() && word[0] == '-' ? ".\\" : "";
  const bool quoted = !is_plain(word);
  if (quoted) out += '"';
  out += prefix;
  for (const char c : word) append_byte(c, out);
  if (quoted) out += '"';
  return true;
}

}  // namespace korvan
