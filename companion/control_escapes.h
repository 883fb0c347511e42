// Bytes that must not reach a terminal as they are, in what the companion
// programs print: a control byte in a file name would split a message over
// two lines, an escape sequence move the cursor or recolour the screen.
#ifndef KORVAN_COMPANION_CONTROL_ESCAPES_H_
#define KORVAN_COMPANION_CONTROL_ESCAPES_H_

#include <cstdint>
#include <string>

namespace korvan {

// The bytes 0x00 to 0x1F and 0x7F.
bool is_control_byte(unsigned char byte);

// Appends the low `digits` hex digits of `value`, upper case, high first:
// the one hex writer of the companions' texts.
void append_hex_digits(std::uint32_t value, int digits, std::string& out);

// Appends "\xNN", NN the byte in upper-case hex digits.
void append_hex_escape(unsigned char byte, std::string& out);

// Appends a file name as the companions print it: control bytes as \xNN,
// every other byte as it is, so that names outside ASCII and Windows paths
// read as they are typed.
void append_file_name(const std::string& name, std::string& out);

}  // namespace korvan

#endif  // KORVAN_COMPANION_CONTROL_ESCAPES_H_
