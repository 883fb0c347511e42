// The text encodings' rules: which bytes are a UTF-8 sequence, and the
// code points that sequences stand for, both ways.
#include "formats/text_encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korvan::test {
namespace {

// What counts as UTF-8: only valid multi-byte sequences, so that code page
// 437 text (umlauts 0x81, 0x84, 0x94, box drawing 0xC0 to 0xDF) is not taken
// for it.
TEST(TextEncoding, Utf8SequencesAreValidOnesOnly) {
  struct Row {
    std::string bytes;
    std::size_t length;
  };
  const std::vector<Row> rows = {
      {"\xC3\xBC", 2},
      {"\xE2\x82\xAC", 3},
      {"\xF0\x9F\x98\x80", 4},
      {"\xC3\xBCx", 2},
      {"\xC3", 0},
      {"\xE2\x82", 0},
      {"\xC0\xBC", 0},
      {"\xC1\xBF", 0},
      {"\xE0\x9F\xBF", 0},
      {"\xED\xA0\x80", 0},
      {"\xED\x9F\xBF", 3},
      {"\xF0\x8F\xBF\xBF", 0},
      {"\xF4\x90\x80\x80", 0},
      {"\xF4\x8F\xBF\xBF", 4},
      {"\xF5\x80\x80\x80", 0},
      {"\x81\x84", 0},
      {"\xC4\xC4", 0},
      {"\xDA\x84", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(utf8_sequence_length(
                  reinterpret_cast<const unsigned char*>(row.bytes.data()),
                  row.bytes.size()),
              row.length);
  }
}

// Each length's first and last code point, and a surrogate, which gets the
// three bytes of its value: encoded, then decoded back.
TEST(TextEncoding, CodePointsAtEachLengthsLimits) {
  struct Row {
    char32_t code_point;
    std::string bytes;
  };
  const std::vector<Row> rows = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD800, "\xED\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<std::uint32_t>(row.code_point));
    char out[kMaxUtf8Sequence] = {};
    const std::size_t length = encode_utf8(row.code_point, out);
    EXPECT_EQ(std::string(out, length), row.bytes);
    EXPECT_EQ(
        decode_utf8(reinterpret_cast<const unsigned char*>(row.bytes.data()),
                    row.bytes.size()),
        row.code_point);
  }
}

// UTF-16 at the edge of one unit and two, and the first and last pair,
// both byte orders; each unit read back from its bytes.
TEST(TextEncoding, Utf16UnitsAndPairs) {
  struct Row {
    char32_t code_point;
    std::string little_endian;
  };
  const std::vector<Row> rows = {
      {0x41, std::string("A\0", 2)},
      {0xE4, std::string("\xE4\0", 2)},
      {0x20AC, "\xAC\x20"},
      {0xFFFF, "\xFF\xFF"},
      {0x10000, std::string("\x00\xD8\x00\xDC", 4)},
      {0x1F600, std::string("\x3D\xD8\x00\xDE", 4)},
      {0x10FFFF, "\xFF\xDB\xFF\xDF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<std::uint32_t>(row.code_point));
    std::string big_endian = row.little_endian;
    for (std::size_t i = 0; i < big_endian.size(); i += 2) {
      std::swap(big_endian[i], big_endian[i + 1]);
    }
    char out[4] = {};
    EXPECT_EQ(std::string(out, encode_utf16(row.code_point, false, out)),
              row.little_endian);
    EXPECT_EQ(std::string(out, encode_utf16(row.code_point, true, out)),
              big_endian);
    const auto* le =
        reinterpret_cast<const unsigned char*>(row.little_endian.data());
    const auto* be = reinterpret_cast<const unsigned char*>(big_endian.data());
    EXPECT_EQ(utf16_unit(le[0], le[1], false), utf16_unit(be[0], be[1], true));
    EXPECT_EQ(utf16_unit(le[0], le[1], false),
              row.code_point < 0x10000
                  ? row.code_point
                  : 0xD800 + ((row.code_point - 0x10000) >> 10));
  }
}

// Windows-1252: Latin-1 but for 0x80 to 0x9F, whose five undefined bytes
// stand for nothing, and whose C1 code points have no byte.
TEST(TextEncoding, Windows1252Bytes) {
  struct Row {
    char32_t code_point;
    int byte;
  };
  const std::vector<Row> rows = {
      {0x41, 0x41},   {0x7F, 0x7F},   {0x20AC, 0x80}, {0x201A, 0x82},
      {0x0178, 0x9F}, {0x017E, 0x9E}, {0x2122, 0x99}, {0xA0, 0xA0},
      {0xE4, 0xE4},   {0xFF, 0xFF},   {0x80, -1},     {0x81, -1},
      {0x9F, -1},     {0x100, -1},    {0x0142, -1},   {0x2500, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<std::uint32_t>(row.code_point));
    EXPECT_EQ(windows_1252_byte(row.code_point), row.byte);
  }
}

}  // namespace
}  // namespace korvan::test
