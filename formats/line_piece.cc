#include "formats/line_piece.h"

#include <cstring>

namespace korvan {
namespace {

bool is_number_space(unsigned char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' ||
         byte == '\f' || byte == '\r';
}

}  // namespace

LineKind line_kind(const LinePiece& piece) {
  return line_kind_of(piece.bytes, piece.length);
}

MarkerNumber read_marker_number(const LinePiece& piece) {
  const unsigned char* const begin = piece.bytes;
  const unsigned char* at = begin + 1;
  const unsigned char* const end = begin + piece.length;
  // The line feed that may end the piece is white space too, and it is the
  // last byte, so skipping ends at `end` either way.
  while (at < end && is_number_space(*at)) ++at;
  MarkerNumber number;
  if (at < end && (*at == '+' || *at == '-')) {
    number.negative = *at == '-';
    ++at;
  }
  number.digits_begin = static_cast<std::size_t>(at - begin);
  // Saturate just above the valid range so that any number of digits is
  // judged by its value without overflow.
  while (at < end && *at >= '0' && *at <= '9') {
    number.value = number.value * 10 + (*at - '0');
    if (number.value > kMaxHelpTextNumber) {
      number.value = kMaxHelpTextNumber + 1;
    }
    ++at;
  }
  number.digits_end = static_cast<std::size_t>(at - begin);
  return number;
}

int help_text_number(const LinePiece& piece) {
  const MarkerNumber number = read_marker_number(piece);
  if (number.negative || number.value < kMinHelpTextNumber ||
      number.value > kMaxHelpTextNumber) {
    return 0;
  }
  return number.value;
}

std::size_t text_length(const LinePiece& piece) {
  if (piece.nul_free || piece.length == 0) return piece.length;
  const void* nul = std::memchr(piece.bytes, '\0', piece.length);
  if (nul == nullptr) return piece.length;
  return static_cast<std::size_t>(static_cast<const unsigned char*>(nul) -
                                  piece.bytes);
}

}  // namespace korvan
