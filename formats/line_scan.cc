#include "formats/line_scan.h"

#include <array>

#if (defined(__x86_64__) && defined(__SSE2__)) || \
    (defined(_M_X64) && !defined(_M_ARM64EC))
#define KORVAN_SCAN_SSE2 1
#include <emmintrin.h>
// The AVX2 path needs a way to ask the CPU: GCC's and Clang's built-ins, or
// MSVC's own intrinsics (not clang-cl, which has neither without more
// flags).
#if defined(__GNUC__) || (defined(_MSC_VER) && !defined(__clang__))
#define KORVAN_SCAN_AVX2 1
#include <immintrin.h>
#if !defined(__GNUC__)
#include <intrin.h>
#endif
#endif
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

// The AVX2 path is compiled for a CPU with AVX2, BMI1 and POPCNT, and only
// called after the CPU has been asked; GCC and Clang need the functions that
// use those instructions marked, MSVC compiles the intrinsics anywhere.
#if defined(KORVAN_SCAN_AVX2) && defined(__GNUC__)
#define KORVAN_SCAN_AVX2_CODE __attribute__((target("avx2,bmi,popcnt")))
#define KORVAN_SCAN_FLATTEN __attribute__((flatten))
#else
#define KORVAN_SCAN_AVX2_CODE
#define KORVAN_SCAN_FLATTEN
#endif

namespace korvan {
namespace {

// Bit i of each mask stands for byte i of the block, except that bit i of
// `next_line_feeds` stands for byte i + 1: each path compares the bytes moved
// by one with a line feed anyway, to find the CRs with no line feed behind
// them, and the scan shifts that mask by one to get the block's own line
// feeds.
struct Masks {
  std::uint64_t next_line_feeds = 0;
  // Zero unless the block holds a byte that needs care.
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

// base + the number of the lowest set bit of `mask`, or base + 63 if there is
// none: the top bit keeps an exhausted mask away from count-trailing-zeros of
// 0 and changes no other result.
KORVAN_SCAN_INLINE std::uint32_t position_of_lowest(std::uint64_t mask,
                                                    std::size_t base) {
  return static_cast<std::uint32_t>(
      base +
      static_cast<std::size_t>(lowest_bit(mask | (std::uint64_t{1} << 63))));
}

// Appends base + the number of each set bit of `mask` to positions[count..]
// and returns the new count. The positions are written two at a time
// whatever the number of bits: most blocks of short lines hold one or two
// line feeds, and a block of a long line none, so that the loop's branch is
// mostly taken once or not at all. The writes past the new count are
// garbage, at most 64 entries from `count` on. The bits are counted on the
// way, one test per entry written, which is cheaper than counting them up
// front without a population-count instruction (the x86-64 baseline has
// none).
KORVAN_SCAN_INLINE std::size_t list_bits(std::uint64_t mask, std::size_t base,
                                         std::uint32_t* positions,
                                         std::size_t count) {
  std::uint32_t* at = positions + count;
  std::size_t listed = count;
  while (mask != 0) {
    at[0] = position_of_lowest(mask, base);
    listed += mask != 0;
    mask &= mask - 1;
    at[1] = position_of_lowest(mask, base);
    listed += mask != 0;
    mask &= mask - 1;
    at += 2;
  }
  return listed;
}

// Where a block holds a byte that needs care: lists the line feeds in front
// of the first such byte and ends the scan there.
KORVAN_SCAN_INLINE LineEnds stop_at_care(std::uint64_t line_feeds,
                                         std::uint64_t care, std::size_t at,
                                         std::uint32_t* positions,
                                         LineEnds ends) {
  const std::uint64_t first_care = care & (0 - care);
  ends.count =
      list_bits(line_feeds & (first_care - 1), at, positions, ends.count);
  ends.clean = at + static_cast<std::size_t>(lowest_bit(care));
  return ends;
}

// Portable path: one flag byte per source byte, in loops without early exit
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
  unsigned char next_line_feed[kScanBlock];
  unsigned char care[kScanBlock];
  unsigned char any_care = 0;
  for (std::size_t i = 0; i < kScanBlock; ++i) {
    const unsigned char byte = bytes[i];
    next_line_feed[i] = static_cast<unsigned char>(bytes[i + 1] == '\n');
    care[i] = static_cast<unsigned char>(
        (byte == '\0') | ((byte == '\r') & (next_line_feed[i] ^ 1)));
    any_care |= care[i];
  }
  Masks masks;
  masks.next_line_feeds = pack_flags(next_line_feed);
  if (any_care != 0) masks.care = pack_flags(care);
  return masks;
}

// Each path's third mask, for a scan that is asked for it (see
// find_line_ends): 1 if the block holds a byte at or above 0x80, else 0.
// It is a function of its own rather than a part of Masks, where the scans
// that are not asked would carry it, and the loads of the block are shared
// with the block function once both are inlined.
KORVAN_SCAN_INLINE std::uint32_t portable_high(const unsigned char* bytes) {
  unsigned char any = 0;
  for (std::size_t i = 0; i < kScanBlock; ++i) any |= bytes[i];
  return any >> 7;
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
  Masks masks;
  __m128i care[4];
  for (std::size_t part = 0; part < 4; ++part) {
    const unsigned char* const at = bytes + 16 * part;
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i next_line_feed = _mm_cmpeq_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1)), line_feed);
    masks.next_line_feeds |= sse2_mask(next_line_feed, part);
    const __m128i stray_cr = _mm_andnot_si128(
        next_line_feed, _mm_cmpeq_epi8(chunk, carriage_return));
    care[part] = _mm_or_si128(_mm_cmpeq_epi8(chunk, nul), stray_cr);
  }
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

// The top bit of each byte.
KORVAN_SCAN_INLINE std::uint32_t sse2_high(const unsigned char* bytes) {
  const auto* const parts = reinterpret_cast<const __m128i*>(bytes);
  const __m128i any = _mm_or_si128(
      _mm_or_si128(_mm_loadu_si128(parts), _mm_loadu_si128(parts + 1)),
      _mm_or_si128(_mm_loadu_si128(parts + 2), _mm_loadu_si128(parts + 3)));
  return _mm_movemask_epi8(any) != 0;
}
#endif

#if defined(KORVAN_SCAN_NEON)
// NEON has no movemask: each lane keeps its own bit of a byte, and three
// rounds of pairwise addition gather the bits of 64 lanes into 8 bytes.
KORVAN_SCAN_INLINE std::uint64_t neon_mask(const uint8x16_t* parts) {
  static const unsigned char kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                          1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bits = vld1q_u8(kBits);
  uint8x16_t sum =
      vpaddq_u8(vpaddq_u8(vandq_u8(parts[0], bits), vandq_u8(parts[1], bits)),
                vpaddq_u8(vandq_u8(parts[2], bits), vandq_u8(parts[3], bits)));
  sum = vpaddq_u8(sum, sum);
  return vgetq_lane_u64(vreinterpretq_u64_u8(sum), 0);
}

KORVAN_SCAN_INLINE Masks neon_block(const unsigned char* bytes) {
  const uint8x16_t line_feed = vdupq_n_u8('\n');
  const uint8x16_t carriage_return = vdupq_n_u8('\r');
  const uint8x16_t nul = vdupq_n_u8(0);
  uint8x16_t chunk[4];
  uint8x16_t next_line_feed[4];
  uint8x16_t care[4];
  for (std::size_t part = 0; part < 4; ++part) {
    const unsigned char* const at = bytes + 16 * part;
    chunk[part] = vld1q_u8(at);
    next_line_feed[part] = vceqq_u8(vld1q_u8(at + 1), line_feed);
    care[part] = vorrq_u8(
        vceqq_u8(chunk[part], nul),
        vbicq_u8(vceqq_u8(chunk[part], carriage_return), next_line_feed[part]));
  }
  Masks masks;
  masks.next_line_feeds = neon_mask(next_line_feed);
  // The bytes that need care are rare: one test for all of them.
  const uint8x16_t any =
      vorrq_u8(vorrq_u8(care[0], care[1]), vorrq_u8(care[2], care[3]));
  if (vmaxvq_u8(any) != 0) masks.care = neon_mask(care);
  return masks;
}

KORVAN_SCAN_INLINE std::uint32_t neon_high(const unsigned char* bytes) {
  const uint8x16_t any =
      vorrq_u8(vorrq_u8(vld1q_u8(bytes), vld1q_u8(bytes + 16)),
               vorrq_u8(vld1q_u8(bytes + 32), vld1q_u8(bytes + 48)));
  return vmaxvq_u8(any) >> 7;
}
#endif

// The scan loop of every path, over its block function, its lister of bits
// and its third mask, which it counts into high_before where kHigh asks for
// it.
template <Masks (*kBlockMasks)(const unsigned char*),
          std::size_t (*kListBits)(std::uint64_t, std::size_t, std::uint32_t*,
                                   std::size_t),
          std::uint32_t (*kBlockHigh)(const unsigned char*), bool kHigh>
LineEnds scan(const unsigned char* bytes, std::size_t size,
              std::uint32_t* positions, std::size_t capacity,
              std::uint32_t* high_before) {
  LineEnds ends;
  std::size_t at = 0;
  // Bit 0 of a block's line feeds, from the block before it.
  std::uint64_t first_line_feed = size != 0 && bytes[0] == '\n';
  std::uint32_t high_blocks = 0;
  if constexpr (kHigh) high_before[0] = 0;
  while (at + kScanBlock < size && ends.count + kScanBlock <= capacity) {
    const Masks masks = kBlockMasks(bytes + at);
    if constexpr (kHigh) {
      // The block where the scan stops counts too: its clean bytes are
      // handed out.
      high_blocks += kBlockHigh(bytes + at);
      high_before[at / kScanBlock + 1] = high_blocks;
    }
    const std::uint64_t line_feeds =
        masks.next_line_feeds << 1 | first_line_feed;
    if (masks.care != 0) {
      return stop_at_care(line_feeds, masks.care, at, positions, ends);
    }
    first_line_feed = masks.next_line_feeds >> 63;
    ends.count = kListBits(line_feeds, at, positions, ends.count);
    at += kScanBlock;
  }
  ends.clean = at;
  return ends;
}

#if defined(KORVAN_SCAN_AVX2)
// Whether the CPU has AVX2, BMI1 and POPCNT and the system saves the
// 256-bit registers.
bool cpu_runs_avx2() {
#if defined(__GNUC__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("popcnt");
#else
  int info[4];
  __cpuid(info, 0);
  if (info[0] < 7) return false;
  __cpuid(info, 1);
  constexpr int kPopcnt = 1 << 23;
  constexpr int kOsSavesRegisters = 1 << 27;
  constexpr int kAvx = 1 << 28;
  if ((info[2] & (kPopcnt | kOsSavesRegisters | kAvx)) !=
      (kPopcnt | kOsSavesRegisters | kAvx)) {
    return false;
  }
  // The system saves the SSE and AVX register state.
  if ((_xgetbv(0) & 6) != 6) return false;
  __cpuidex(info, 7, 0);
  constexpr int kBmi1 = 1 << 3;
  constexpr int kAvx2 = 1 << 5;
  return (info[1] & (kBmi1 | kAvx2)) == (kBmi1 | kAvx2);
#endif
}

KORVAN_SCAN_AVX2_CODE inline std::uint64_t avx2_mask(__m256i flags,
                                                     std::size_t part) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(flags))}
         << (32 * part);
}

KORVAN_SCAN_AVX2_CODE inline Masks avx2_block(const unsigned char* bytes) {
  const __m256i line_feed = _mm256_set1_epi8('\n');
  const __m256i carriage_return = _mm256_set1_epi8('\r');
  const __m256i nul = _mm256_setzero_si256();
  Masks masks;
  __m256i care[2];
  for (std::size_t part = 0; part < 2; ++part) {
    const unsigned char* const at = bytes + 32 * part;
    const __m256i chunk =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i next_line_feed = _mm256_cmpeq_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1)),
        line_feed);
    masks.next_line_feeds |= avx2_mask(next_line_feed, part);
    const __m256i stray_cr = _mm256_andnot_si256(
        next_line_feed, _mm256_cmpeq_epi8(chunk, carriage_return));
    care[part] = _mm256_or_si256(_mm256_cmpeq_epi8(chunk, nul), stray_cr);
  }
  const __m256i any = _mm256_or_si256(care[0], care[1]);
  if (!_mm256_testz_si256(any, any)) {
    masks.care = avx2_mask(care[0], 0) | avx2_mask(care[1], 1);
  }
  return masks;
}

KORVAN_SCAN_AVX2_CODE inline std::uint32_t avx2_high(
    const unsigned char* bytes) {
  const auto* const parts = reinterpret_cast<const __m256i*>(bytes);
  const __m256i any =
      _mm256_or_si256(_mm256_loadu_si256(parts), _mm256_loadu_si256(parts + 1));
  return _mm256_movemask_epi8(any) != 0;
}

// Like list_bits, with the bits counted by one instruction and
// count-trailing-zeros defined for 0. The first two entries are written
// even for a mask without bits: with the scan this fast, the branch that
// skips them costs a source of short lines more than the writes cost a
// source of long ones.
KORVAN_SCAN_AVX2_CODE inline std::size_t list_bits_avx2(
    std::uint64_t mask, std::size_t base, std::uint32_t* positions,
    std::size_t count) {
  std::uint32_t* at = positions + count;
  const std::size_t listed =
      count + static_cast<std::size_t>(_mm_popcnt_u64(mask));
  do {
    at[0] = static_cast<std::uint32_t>(base + _tzcnt_u64(mask));
    mask = _blsr_u64(mask);
    at[1] = static_cast<std::uint32_t>(base + _tzcnt_u64(mask));
    mask = _blsr_u64(mask);
    at += 2;
  } while (mask != 0);
  return listed;
}

// The AVX2 path's loop, compiled for AVX2 with everything it calls inlined
// into it: its block function and lister cannot be inlined into the loop's
// baseline code, nor forced into it.
template <bool kHigh>
KORVAN_SCAN_AVX2_CODE KORVAN_SCAN_FLATTEN LineEnds scan_avx2(
    const unsigned char* bytes, std::size_t size, std::uint32_t* positions,
    std::size_t capacity, std::uint32_t* high_before) {
  return scan<avx2_block, list_bits_avx2, avx2_high, kHigh>(
      bytes, size, positions, capacity, high_before);
}
#endif

template <bool kHigh>
LineEnds scan_by(ScanPath path, const unsigned char* bytes, std::size_t size,
                 std::uint32_t* positions, std::size_t capacity,
                 std::uint32_t* high_before) {
#if defined(KORVAN_SCAN_AVX2)
  if (path == ScanPath::kAvx2) {
    return scan_avx2<kHigh>(bytes, size, positions, capacity, high_before);
  }
#endif
#if defined(KORVAN_SCAN_SSE2)
  if (path == ScanPath::kSse2) {
    return scan<sse2_block, list_bits, sse2_high, kHigh>(bytes, size, positions,
                                                         capacity, high_before);
  }
#endif
#if defined(KORVAN_SCAN_NEON)
  if (path == ScanPath::kNeon) {
    return scan<neon_block, list_bits, neon_high, kHigh>(bytes, size, positions,
                                                         capacity, high_before);
  }
#endif
  (void)path;
  return scan<portable_block, list_bits, portable_high, kHigh>(
      bytes, size, positions, capacity, high_before);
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
  if (path == ScanPath::kAvx2) {
#if defined(KORVAN_SCAN_AVX2)
    return cpu_runs_avx2();
#else
    return false;
#endif
  }
  return path == ScanPath::kPortable;
}

ScanPath default_scan_path() {
#if defined(KORVAN_PORTABLE_SCAN)
  return ScanPath::kPortable;
#else
  for (const ScanPath path :
       {ScanPath::kAvx2, ScanPath::kSse2, ScanPath::kNeon}) {
    if (scan_path_built(path)) return path;
  }
  return ScanPath::kPortable;
#endif
}

LineEnds find_line_ends(const unsigned char* bytes, std::size_t size,
                        std::uint32_t* positions, std::size_t capacity,
                        ScanPath path, std::uint32_t* high_before) {
  if (high_before != nullptr) {
    return scan_by<true>(path, bytes, size, positions, capacity, high_before);
  }
  return scan_by<false>(path, bytes, size, positions, capacity, nullptr);
}

}  // namespace korvan
