#include "formats/line_scan.h"

#include <array>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
#define KORVAN_SCAN_SSE2 1
#include <emmintrin.h>
#endif
#if (defined(__aarch64__) || defined(_M_ARM64)) && !defined(__ARM_BIG_ENDIAN)
#define KORVAN_SCAN_NEON 1
#include <arm_neon.h>
#endif

// The scan loop is instantiated for each path; the helpers it calls once per
// block must be inlined into each copy for the loop to stay tight.
#if defined(__GNUC__)
#define KORVAN_SCAN_INLINE inline __attribute__((always_inline))
#else
#define KORVAN_SCAN_INLINE inline
#endif

namespace korvan {
namespace {

// Bit i of each mask stands for byte i of the block.
struct Masks {
  std::uint64_t line_feeds = 0;
  std::uint64_t care = 0;
};

// The number of the lowest set bit; `mask` is not 0.
KORVAN_SCAN_INLINE int lowest_bit(std::uint64_t mask) {
#if defined(__GNUC__)
  return __builtin_ctzll(mask);
#else
  // De Bruijn: the lowest bit alone, times the sequence, gives a unique top
  // six bits for each bit number.
  constexpr std::uint64_t kSequence = 0x03F79D71B4CB0A89u;
  static constexpr std::array<unsigned char, 64> kBitOf = [] {
    std::array<unsigned char, 64> table{};
    for (unsigned i = 0; i < 64; ++i) {
      table[((std::uint64_t{1} << i) * kSequence) >> 58] =
          static_cast<unsigned char>(i);
    }
    return table;
  }();
  return kBitOf[((mask & (0 - mask)) * kSequence) >> 58];
#endif
}

// Appends base + the number of each set bit of `mask` to positions[count..]
// and returns the new count. The positions are written four at a time
// whatever the number of bits, so that a block with one to four line feeds,
// the common case, costs no branch per bit; the writes past the new count
// are garbage, at most 64 entries from `count` on. The bits are counted on
// the way, one test per entry written, which is cheaper than counting them
// up front without a population-count instruction (the x86-64 baseline has
// none).
KORVAN_SCAN_INLINE std::size_t list_bits(std::uint64_t mask, std::size_t base,
                                         std::uint32_t* positions,
                                         std::size_t count) {
  std::uint32_t* at = positions + count;
  const auto position_of_lowest = [base](std::uint64_t rest) {
    // The top bit keeps an exhausted mask away from count-trailing-zeros of
    // 0; it changes no other result.
    return static_cast<std::uint32_t>(
        base +
        static_cast<std::size_t>(lowest_bit(rest | (std::uint64_t{1} << 63))));
  };
  std::size_t listed = count;
  while (mask != 0) {
    at[0] = position_of_lowest(mask);
    listed += mask != 0;
    mask &= mask - 1;
    at[1] = position_of_lowest(mask);
    listed += mask != 0;
    mask &= mask - 1;
    at[2] = position_of_lowest(mask);
    listed += mask != 0;
    mask &= mask - 1;
    at[3] = position_of_lowest(mask);
    listed += mask != 0;
    mask &= mask - 1;
    at += 4;
  }
  return listed;
}

// Portable path: one flag byte per source byte, in a loop without early exit
// that the compiler turns into vector instructions, then each eight flags
// packed into a mask byte by one multiplication.
KORVAN_SCAN_INLINE std::uint64_t pack_flags(const unsigned char* flags) {
  std::uint64_t mask = 0;
  for (std::size_t k = 0; k < kScanBlock / 8; ++k) {
    // Flag i of the eight in byte i of the word, whatever the host's order.
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      word |= std::uint64_t{flags[8 * k + i]} << (8 * i);
    }
    // Each flag (0 or 1) lands on bit 56 + i without carries.
    mask |= ((word * 0x0102040810204080u) >> 56) << (8 * k);
  }
  return mask;
}

KORVAN_SCAN_INLINE Masks portable_block(const unsigned char* bytes) {
  unsigned char line_feed[kScanBlock];
  unsigned char care[kScanBlock];
  unsigned char any_care = 0;
  for (std::size_t i = 0; i < kScanBlock; ++i) {
    const unsigned char byte = bytes[i];
    line_feed[i] = static_cast<unsigned char>(byte == '\n');
    care[i] = static_cast<unsigned char>(
        (byte == '\0') | ((byte == '\r') & (bytes[i + 1] != '\n')));
    any_care |= care[i];
  }
  Masks masks;
  masks.line_feeds = pack_flags(line_feed);
  if (any_care != 0) masks.care = pack_flags(care);
  return masks;
}

#if defined(KORVAN_SCAN_SSE2)
KORVAN_SCAN_INLINE std::uint64_t sse2_mask(__m128i flags, std::size_t part) {
  return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(flags))}
         << (16 * part);
}

KORVAN_SCAN_INLINE Masks sse2_block(const unsigned char* bytes) {
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  const __m128i nul = _mm_setzero_si128();
  std::uint64_t line_feeds = 0;
  __m128i care[4];
  for (std::size_t part = 0; part < 4; ++part) {
    const unsigned char* const at = bytes + 16 * part;
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // The same bytes moved by one, for the byte behind each.
    const __m128i next =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    line_feeds |= sse2_mask(_mm_cmpeq_epi8(chunk, line_feed), part);
    const __m128i stray_cr =
        _mm_andnot_si128(_mm_cmpeq_epi8(next, line_feed),
                         _mm_cmpeq_epi8(chunk, carriage_return));
    care[part] = _mm_or_si128(_mm_cmpeq_epi8(chunk, nul), stray_cr);
  }
  Masks masks;
  masks.line_feeds = line_feeds;
  // The bytes that need care are rare: one test for all of them.
  const __m128i any = _mm_or_si128(_mm_or_si128(care[0], care[1]),
                                   _mm_or_si128(care[2], care[3]));
  if (_mm_movemask_epi8(any) != 0) {
    for (std::size_t part = 0; part < 4; ++part) {
      masks.care |= sse2_mask(care[part], part);
    }
  }
  return masks;
}
#endif

#if defined(KORVAN_SCAN_NEON)
// NEON has no movemask: each lane keeps its own bit of a byte, and three
// rounds of pairwise addition gather the bits of 64 lanes into 8 bytes.
KORVAN_SCAN_INLINE std::uint64_t neon_mask(uint8x16_t part0, uint8x16_t part1,
                                           uint8x16_t part2, uint8x16_t part3) {
  static const unsigned char kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                          1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bits = vld1q_u8(kBits);
  uint8x16_t sum =
      vpaddq_u8(vpaddq_u8(vandq_u8(part0, bits), vandq_u8(part1, bits)),
                vpaddq_u8(vandq_u8(part2, bits), vandq_u8(part3, bits)));
  sum = vpaddq_u8(sum, sum);
  return vgetq_lane_u64(vreinterpretq_u64_u8(sum), 0);
}

KORVAN_SCAN_INLINE Masks neon_block(const unsigned char* bytes) {
  const uint8x16_t line_feed = vdupq_n_u8('\n');
  const uint8x16_t carriage_return = vdupq_n_u8('\r');
  const uint8x16_t nul = vdupq_n_u8(0);
  uint8x16_t line_feeds[4];
  uint8x16_t care[4];
  for (std::size_t part = 0; part < 4; ++part) {
    const unsigned char* const at = bytes + 16 * part;
    const uint8x16_t chunk = vld1q_u8(at);
    // The same bytes moved by one, for the byte behind each.
    const uint8x16_t next = vld1q_u8(at + 1);
    line_feeds[part] = vceqq_u8(chunk, line_feed);
    const uint8x16_t stray_cr =
        vbicq_u8(vceqq_u8(chunk, carriage_return), vceqq_u8(next, line_feed));
    care[part] = vorrq_u8(vceqq_u8(chunk, nul), stray_cr);
  }
  Masks masks;
  masks.line_feeds =
      neon_mask(line_feeds[0], line_feeds[1], line_feeds[2], line_feeds[3]);
  // The bytes that need care are rare: one test for all of them.
  const uint8x16_t any =
      vorrq_u8(vorrq_u8(care[0], care[1]), vorrq_u8(care[2], care[3]));
  if (vmaxvq_u8(any) != 0) {
    masks.care = neon_mask(care[0], care[1], care[2], care[3]);
  }
  return masks;
}
#endif

template <Masks (*kBlockMasks)(const unsigned char*)>
LineEnds scan(const unsigned char* bytes, std::size_t size,
              std::uint32_t* positions, std::size_t capacity) {
  LineEnds ends;
  std::size_t at = 0;
  while (at + kScanBlock < size && ends.count + kScanBlock <= capacity) {
    const Masks masks = kBlockMasks(bytes + at);
    // Only the line feeds before the first byte that needs care count.
    const std::uint64_t first_care = masks.care & (0 - masks.care);
    const std::uint64_t line_feeds = masks.care != 0
                                         ? masks.line_feeds & (first_care - 1)
                                         : masks.line_feeds;
    ends.count = list_bits(line_feeds, at, positions, ends.count);
    if (masks.care != 0) {
      ends.clean = at + static_cast<std::size_t>(lowest_bit(masks.care));
      return ends;
    }
    at += kScanBlock;
  }
  ends.clean = at;
  return ends;
}

}  // namespace

bool scan_path_built(ScanPath path) {
#if defined(KORVAN_SCAN_SSE2)
  constexpr bool kSse2Built = true;
#else
  constexpr bool kSse2Built = false;
#endif
#if defined(KORVAN_SCAN_NEON)
  constexpr bool kNeonBuilt = true;
#else
  constexpr bool kNeonBuilt = false;
#endif
  if (path == ScanPath::kSse2) return kSse2Built;
  if (path == ScanPath::kNeon) return kNeonBuilt;
  return path == ScanPath::kPortable;
}

ScanPath default_scan_path() {
#if defined(KORVAN_PORTABLE_SCAN)
  return ScanPath::kPortable;
#elif defined(KORVAN_SCAN_SSE2)
  return ScanPath::kSse2;
#elif defined(KORVAN_SCAN_NEON)
  return ScanPath::kNeon;
#else
  return ScanPath::kPortable;
#endif
}

LineEnds find_line_ends(const unsigned char* bytes, std::size_t size,
                        std::uint32_t* positions, std::size_t capacity,
                        ScanPath path) {
#if defined(KORVAN_SCAN_SSE2)
  if (path == ScanPath::kSse2) {
    return scan<sse2_block>(bytes, size, positions, capacity);
  }
#endif
#if defined(KORVAN_SCAN_NEON)
  if (path == ScanPath::kNeon) {
    return scan<neon_block>(bytes, size, positions, capacity);
  }
#endif
  (void)path;
  return scan<portable_block>(bytes, size, positions, capacity);
}

}  // namespace korvan
