// The index encoding of the compiled help file.
#include "korvan/help_file.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace korvan {
namespace {

// Pins the encoded index to exact bytes: each entry takes four bytes, lowest byte first, starting
// at 4 times its entry number, so 1024 in entry 0 becomes 00 04 00 00. The expected bytes are
// spelled out by hand because a round trip alone would also pass if encoder and decoder shared the
// same wrong byte order.
TEST(IndexEncoding, EntriesAreLittleEndianInEntryOrder) {
  struct Row {
    std::size_t entry;
    std::uint32_t offset;
    unsigned char bytes[4];
  };
  const Row rows[] = {
      {0, 1024, {0x00, 0x04, 0x00, 0x00}},
      {1, 0x12345678, {0x78, 0x56, 0x34, 0x12}},
      {2, 0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
      {127, 0x80000001, {0x01, 0x00, 0x00, 0x80}},
      {255, 0x01020304, {0x04, 0x03, 0x02, 0x01}},
  };
  Index index{};
  for (const Row& row : rows) index[row.entry] = row.offset;

  const EncodedIndex encoded = encode_index(index);
  for (std::size_t k = 0; k < kIndexEntries; ++k) {
    SCOPED_TRACE("entry " + std::to_string(k));
    const unsigned char* entry = encoded.data() + 4 * k;
    const Row* row = nullptr;
    for (const Row& candidate : rows) {
      if (candidate.entry == k) row = &candidate;
    }
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(entry[i], row ? row->bytes[i] : 0) << "byte " << i;
    }
  }
  EXPECT_EQ(decode_index(encoded.data()), index);
  // Entries past the index read as unset, whatever stands behind it (the
  // sanitizers see a read past the array).
  for (std::size_t k : {std::size_t{256}, std::size_t{257},
                        ~std::size_t{0} / 4 + 1, ~std::size_t{0}}) {
    // With a 64-bit size_t the third value is 2^62, and 4 * 2^62 wraps to 0: without a range check
    // on k itself, entry 0 would answer with 1024.
    EXPECT_EQ(decode_index_entry(encoded.data(), k), 0u) << k;
  }
}

TEST(IndexEncoding, EmptyIndexIs1024ZeroBytes) {
  const EncodedIndex encoded = encode_index(Index{});
  ASSERT_EQ(encoded.size(), 1024u);
  for (unsigned char byte : encoded) EXPECT_EQ(byte, 0);
}

}  // namespace
}  // namespace korvan
