/*
 * Builds printable text from raw bytes: the file-name writer tests each byte and passes control
 * bytes down to the hex writers, which append to the caller's string.
 */
#include "companion/control_escapes.h"

namespace korvan {

bool is_control_byte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

void append_hex_digits(std::uint32_t value, int digits, std::string& out) {
  // The shift drops by 4 bits a round: 0x1B with 2 digits gives 1, then B.
  static const char kHex[] = "0123456789ABCDEF";
  while (digits-- > 0) out += kHex[(value >> (4 * digits)) & 0x0F];
}

void append_hex_escape(unsigned char byte, std::string& out) {
  out += "\\x";
  append_hex_digits(byte, 2, out);
}

void append_file_name(const std::string& name, std::string& out) {
  for (const char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (is_control_byte(byte)) {
      append_hex_escape(byte, out);
    } else {
      out += c;
    }
  }
}

}  // namespace korvan
