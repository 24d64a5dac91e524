// CRC-32 block engines.
//
// Mathematics. Over GF(2), a message M of bits (first bit = highest power) with the seed XORed
// into its first 32 bits has the raw register M(x)·x^32 mod P. In the reflected layout that
// register, a byte and a 128-bit lane loaded little-endian all put the highest power at bit 0:
// lane bit i holds the coefficient of x^(127-i) within the lane. Its low qword H (the first eight
// bytes) thus counts x^64 higher than its high qword L.
//
// Folding. A lane A followed n bits later by the start of lane B (n = 128, 256, ... ) adds
// A·x^n to B's frame, and A·x^n = H·x^(n+64) + L·x^n. For a qword Q and k = x^(m-32) mod P
// reflected into bits 32..0, the carry-less product Q·k, read in the 128-bit lane layout, is
// Q·x^m mod P up to a multiple of P (the product is at most 95 bits; bits 96..127 stay zero).
// Hence fold(A, n) = clmul(H, FoldConstant(n+64)) ^ clmul(L, FoldConstant(n)), which XORs into B
// without changing the CRC. Four lanes 512 bits apart (eight for the 256-bit form, 1024 apart;
// sixteen for the 512-bit form, 2048 apart) give independent chains; at the end each lane is
// folded by its distance to the last one.
//
// Final reduction of one lane X = H·x^64 + L to X·x^32 mod P:
//   W = H·(x^96 mod P) + L·x^32                 96 bits   (kReduce96 = x^96 mod P, shifted)
//   C = W_hi32·(x^64 mod P) + W_lo64           64 bits   (kReduce64 = x^64 mod P, shifted)
//   C mod P = C_hi32 + C_lo32·x^32 mod P, the raw register; the second term is C_lo32's four
//   bytes through the tables (the register after them, from zero).
//
// A partial last block of r < 16 bytes is handled by shifting the lane: its first r bytes, with
// 16-r zero bytes in front (leading zeros do not change the value), are folded by 128 bits onto
// the lane's last 16-r bytes followed by the r tail bytes.
#include "Main/AMComm/Crc32Fold.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#include "Main/AMComm/Crc32.h"
#include "Main/AMComm/Crc32Arm.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Main::AMComm::detail {
namespace {

// ---- Table path --------------------------------------------------------------------------------

using SliceTables = std::array<std::array<std::uint32_t, 256>, 16>;

/// Slice k, entry i: the register after byte i followed by k zero bytes.
constexpr SliceTables MakeSliceTables() noexcept {
  SliceTables t{};
  t[0] = Crc32::CrcTable;
  for (std::size_t k = 1; k < t.size(); ++k) {
    for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
  }
  return t;
}

constexpr SliceTables kSlices = MakeSliceTables();

inline std::uint32_t Load32(const std::uint8_t* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint32_t Slice4(std::uint32_t v, std::size_t k) noexcept {
  return kSlices[k + 3][v & 0xFFu] ^ kSlices[k + 2][(v >> 8) & 0xFFu] ^ kSlices[k + 1][(v >> 16) & 0xFFu] ^
         kSlices[k][v >> 24];
}

inline std::uint32_t UpdateBytes(std::uint32_t reg, const std::uint8_t* p, std::size_t n) noexcept {
  while (n-- != 0) reg = kSlices[0][(reg ^ *p++) & 0xFFu] ^ (reg >> 8);
  return reg;
}

std::uint32_t UpdateTable(std::uint32_t reg, const std::uint8_t* p, std::size_t n) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    for (; n >= 16; p += 16, n -= 16) {
      // Only the first word depends on the register; the rest is combined off that chain.
      const std::uint32_t rest = (Slice4(Load32(p + 4), 8) ^ Slice4(Load32(p + 8), 4)) ^ Slice4(Load32(p + 12), 0);
      reg = Slice4(Load32(p) ^ reg, 12) ^ rest;
    }
    if (n >= 8) {
      reg = Slice4(Load32(p) ^ reg, 4) ^ Slice4(Load32(p + 4), 0);
      p += 8;
      n -= 8;
    }
    if (n >= 4) {
      reg = Slice4(Load32(p) ^ reg, 0);
      p += 4;
      n -= 4;
    }
  }
  return UpdateBytes(reg, p, n);
}

// ---- Carry-less multiply paths -------------------------------------------------------------------

#if defined(__x86_64__)

#define CRC_TARGET_128 __attribute__((target("pclmul,sse4.1"), always_inline)) inline
#define CRC_TARGET_256 __attribute__((target("avx2,pclmul,vpclmulqdq,sse4.1")))

/// The lane pair that folds a 128-bit lane `n` bits on: low qword multiplier first.
struct FoldPair {
  std::uint64_t lo;
  std::uint64_t hi;
};
constexpr FoldPair FoldBy(unsigned n) noexcept { return {FoldConstant(n + 64), FoldConstant(n)}; }

constexpr FoldPair kFold128 = FoldBy(128);
constexpr FoldPair kFold256 = FoldBy(256);
constexpr FoldPair kFold384 = FoldBy(384);
constexpr FoldPair kFold512 = FoldBy(512);
constexpr FoldPair kFold1024 = FoldBy(1024);
constexpr std::uint64_t kReduce96 = FoldConstant(128);  // x^96 mod P, shifted as a fold constant
constexpr std::uint64_t kReduce64 = FoldConstant(96);   // x^64 mod P, likewise

static_assert(XPowMod(0) == 0x80000000u && XPowMod(32) == kCrcPoly, "x^32 mod P is P's low part");

// pshufb masks: 16 + r gives "shift down by r bytes", r gives "shift up by 16 - r bytes"; an
// entry with the top bit set makes a zero byte (and selects the tail in the blend).
alignas(16) constexpr std::uint8_t kShuffle[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
};

CRC_TARGET_128 __m128i Pair(FoldPair k) noexcept {
  return _mm_set_epi64x(static_cast<long long>(k.hi), static_cast<long long>(k.lo));
}

CRC_TARGET_128 __m128i Load128(const std::uint8_t* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

CRC_TARGET_128 __m128i Fold(__m128i x, __m128i k) noexcept {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

/// The lane W = X·x^64, already folded to at most 96 bits, to the raw register of X: W mod P.
CRC_TARGET_128 std::uint32_t ReduceFolded(__m128i w) noexcept {
  const __m128i low32 = _mm_setr_epi32(-1, 0, 0, 0);
  const __m128i kr = _mm_set_epi64x(static_cast<long long>(kReduce64), static_cast<long long>(kReduce96));
  const __m128i c = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(w, low32), kr, 0x10), _mm_srli_si128(w, 4));
  // C mod P is C's second word plus its first word times x^32, which is that word's four bytes
  // through the tables: cheaper than the two products of a Barrett step, which would queue behind
  // the folds. (Taking W's first word through the tables too, instead of the product above, was
  // slower: the table chain is then twice as long.)
  const auto v = static_cast<std::uint64_t>(_mm_cvtsi128_si64(c));
  return static_cast<std::uint32_t>(v >> 32) ^ Slice4(static_cast<std::uint32_t>(v), 0);
}

/// One lane (nothing after it) to the raw register.
CRC_TARGET_128 std::uint32_t Reduce(__m128i x) noexcept {
  const __m128i kr = _mm_set_epi64x(0, static_cast<long long>(kReduce96));
  return ReduceFolded(_mm_xor_si128(_mm_clmulepi64_si128(x, kr, 0x00), _mm_srli_si128(x, 8)));
}

/// Folds the remaining n < 64 bytes at p into lane x and reduces it. At least 16 bytes lie before p.
CRC_TARGET_128 std::uint32_t Finish(__m128i x, const std::uint8_t* p, std::size_t n) noexcept {
  const __m128i k128 = Pair(kFold128);
  for (; n >= 16; p += 16, n -= 16) x = _mm_xor_si128(Fold(x, k128), Load128(p));
  if (n != 0) {
    const __m128i down = Load128(kShuffle + 16 + n);
    const __m128i head = _mm_shuffle_epi8(x, Load128(kShuffle + n));
    const __m128i rest = _mm_blendv_epi8(_mm_shuffle_epi8(x, down), Load128(p + n - 16), down);
    x = _mm_xor_si128(Fold(head, k128), rest);
  }
  return Reduce(x);
}

/// The 128-bit engine proper, for n >= 16.
CRC_TARGET_128 std::uint32_t Fold128Body(std::uint32_t reg, const std::uint8_t* p, std::size_t n) noexcept {
  const __m128i seed = _mm_cvtsi32_si128(static_cast<int>(reg));
  if (n < 64) return Finish(_mm_xor_si128(Load128(p), seed), p + 16, n - 16);
  __m128i x0 = _mm_xor_si128(Load128(p), seed);
  __m128i x1 = Load128(p + 16);
  __m128i x2 = Load128(p + 32);
  __m128i x3 = Load128(p + 48);
  p += 64;
  n -= 64;
  const __m128i k512 = Pair(kFold512);
  for (; n >= 64; p += 64, n -= 64) {
    x0 = _mm_xor_si128(Fold(x0, k512), Load128(p));
    x1 = _mm_xor_si128(Fold(x1, k512), Load128(p + 16));
    x2 = _mm_xor_si128(Fold(x2, k512), Load128(p + 32));
    x3 = _mm_xor_si128(Fold(x3, k512), Load128(p + 48));
  }
  const __m128i x = _mm_xor_si128(_mm_xor_si128(Fold(x0, Pair(kFold384)), Fold(x1, Pair(kFold256))),
                                  _mm_xor_si128(Fold(x2, Pair(kFold128)), x3));
  return Finish(x, p, n);
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t UpdateFold128(std::uint32_t reg, const std::uint8_t* p,
                                                                     std::size_t n) noexcept {
  return n < 16 ? UpdateTable(reg, p, n) : Fold128Body(reg, p, n);
}

/// How far ahead the 256-bit loop prefetches. It consumes memory fast enough that the hardware
/// prefetcher alone left about a quarter of the bandwidth unused on inputs beyond the caches
/// (measured: 12.5 -> 18 GiB/s at 64 MiB); further ahead helped no more.
constexpr std::size_t kPrefetchAhead = 2048;

CRC_TARGET_256 inline __m256i Pair256(FoldPair k) noexcept { return _mm256_broadcastsi128_si256(Pair(k)); }

CRC_TARGET_256 inline __m256i Load256(const std::uint8_t* p) noexcept {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

CRC_TARGET_256 inline __m256i Fold(__m256i y, __m256i k) noexcept {
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(y, k, 0x00), _mm256_clmulepi64_epi128(y, k, 0x11));
}

CRC_TARGET_256 std::uint32_t UpdateFold256(std::uint32_t reg, const std::uint8_t* p, std::size_t n) noexcept {
  if (n < 64) return n < 16 ? UpdateTable(reg, p, n) : Fold128Body(reg, p, n);
  const __m256i seed = _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(reg)));
  const __m256i k512 = Pair256(kFold512);
  __m256i y0;
  __m256i y1;
  if (n >= 256) {
    // Eight 128-bit lanes, each folded 1024 bits on per round, then merged into four.
    y0 = _mm256_xor_si256(Load256(p), seed);
    y1 = Load256(p + 32);
    __m256i y2 = Load256(p + 64);
    __m256i y3 = Load256(p + 96);
    p += 128;
    n -= 128;
    const __m256i k1024 = Pair256(kFold1024);
    for (; n >= 128; p += 128, n -= 128) {
      if (n >= kPrefetchAhead + 128) {
        _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchAhead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchAhead + 64), _MM_HINT_T0);
      }
      y0 = _mm256_xor_si256(Fold(y0, k1024), Load256(p));
      y1 = _mm256_xor_si256(Fold(y1, k1024), Load256(p + 32));
      y2 = _mm256_xor_si256(Fold(y2, k1024), Load256(p + 64));
      y3 = _mm256_xor_si256(Fold(y3, k1024), Load256(p + 96));
    }
    y0 = _mm256_xor_si256(Fold(y0, k512), y2);
    y1 = _mm256_xor_si256(Fold(y1, k512), y3);
  } else {
    y0 = _mm256_xor_si256(Load256(p), seed);
    y1 = Load256(p + 32);
    p += 64;
    n -= 64;
  }
  for (; n >= 64; p += 64, n -= 64) {
    y0 = _mm256_xor_si256(Fold(y0, k512), Load256(p));
    y1 = _mm256_xor_si256(Fold(y1, k512), Load256(p + 32));
  }
  // Lanes 0 and 1 (y0) go 384 and 256 bits on, lane 2 goes 128: all onto lane 3, in one step.
  const __m256i k384And256 = _mm256_inserti128_si256(_mm256_castsi128_si256(Pair(kFold384)), Pair(kFold256), 1);
  const __m256i y = Fold(y0, k384And256);
  const __m128i x =
      _mm_xor_si128(_mm_xor_si128(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1)),
                    _mm_xor_si128(Fold(_mm256_castsi256_si128(y1), Pair(kFold128)), _mm256_extracti128_si256(y1, 1)));
  return Finish(x, p, n);
}

#define CRC_TARGET_512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2,pclmul,vpclmulqdq,sse4.1")))

/// How far ahead the 512-bit loop prefetches, for the 256-bit loop's reason. Measured at 64 MiB
/// against a plain read loop: none 0.85 of it, 4 KiB 0.93, 8 KiB 1.05, 16 KiB 1.0; every line
/// is needed (every other one: 0.8).
constexpr std::size_t kPrefetchAhead512 = 8192;

constexpr FoldPair kFold2048 = FoldBy(2048);
// Lane i of sixteen onto lane 15: (15 - i) * 128 bits. Constant variables, so that the
// polynomial arithmetic is never left to run time.
constexpr FoldPair kFoldOnto15[16] = {
    FoldBy(1920), FoldBy(1792), FoldBy(1664), FoldBy(1536), FoldBy(1408), FoldBy(1280), FoldBy(1152), FoldBy(1024),
    FoldBy(896),  FoldBy(768),  FoldBy(640),  FoldBy(512),  FoldBy(384),  FoldBy(256),  FoldBy(128),  FoldPair{0, 0}};
// The same 64 bits further, onto the first step of the final reduction (W = X·x^64 of lane 15 X,
// whose first qword takes x^96 mod P and whose second only moves): when nothing follows the
// lanes, that step joins the fold instead of waiting for it.
constexpr FoldPair kFoldOntoW[16] = {FoldBy(1984), FoldBy(1856), FoldBy(1728), FoldBy(1600),
                                     FoldBy(1472), FoldBy(1344), FoldBy(1216), FoldBy(1088),
                                     FoldBy(960),  FoldBy(832),  FoldBy(704),  FoldBy(576),
                                     FoldBy(448),  FoldBy(320),  FoldBy(192),  FoldPair{kReduce96, 0}};

// Constants are set qword by qword and halves taken with an all-ones mask: GCC 12's broadcast,
// insert, cast and extract intrinsics start from an undefined register and warn about it.
CRC_TARGET_512 inline __m512i Lanes(const FoldPair* k) noexcept {
  const auto q = [](std::uint64_t v) { return static_cast<long long>(v); };
  return _mm512_set_epi64(q(k[3].hi), q(k[3].lo), q(k[2].hi), q(k[2].lo), q(k[1].hi), q(k[1].lo), q(k[0].hi),
                          q(k[0].lo));
}

CRC_TARGET_512 inline __m512i Pair512(FoldPair k) noexcept {
  const FoldPair four[4] = {k, k, k, k};
  return Lanes(four);
}

CRC_TARGET_512 inline __m512i Load512(const std::uint8_t* p) noexcept { return _mm512_loadu_si512(p); }

/// The four lanes of `z` folded on by the constants of `k`, XORed into `data` in one step.
CRC_TARGET_512 inline __m512i FoldInto(__m512i z, __m512i k, __m512i data) noexcept {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(z, k, 0x00), _mm512_clmulepi64_epi128(z, k, 0x11), data,
                                   0x96);
}

/// The XOR of the four lanes.
CRC_TARGET_512 inline __m128i SumLanes(__m512i z) noexcept {
  const __m256i halves =
      _mm256_xor_si256(_mm512_maskz_extracti64x4_epi64(0xF, z, 0), _mm512_maskz_extracti64x4_epi64(0xF, z, 1));
  return _mm_xor_si128(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1));
}

/// What of lane 3 (the last lane) is XORed in as it is: the whole lane when folding onto it, its
/// second qword moved to the front when folding onto W.
CRC_TARGET_512 inline __m512i LastLane(__m512i z, bool ontoW) noexcept {
  return ontoW ? _mm512_maskz_unpackhi_epi64(0x40, z, z) : _mm512_maskz_mov_epi64(0xC0, z);
}

/// Four lanes, z the first, folded onto the last (or onto W), as one 128-bit lane.
CRC_TARGET_512 inline __m128i FourOntoOne(__m512i z, const FoldPair* k, bool ontoW) noexcept {
  return SumLanes(FoldInto(z, Lanes(k + 12), LastLane(z, ontoW)));
}

/// Sixteen consecutive lanes, z0 the first, folded straight onto the last one (or onto W), each
/// by its own distance: one round of products instead of a chain of merges.
CRC_TARGET_512 inline __m128i SixteenOntoOne(__m512i z0, __m512i z1, __m512i z2, __m512i z3, const FoldPair* k,
                                             bool ontoW) noexcept {
  const __m512i k0 = Lanes(k);
  const __m512i k1 = Lanes(k + 4);
  const __m512i k2 = Lanes(k + 8);
  const __m512i a =
      _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(z0, k0, 0x00), _mm512_clmulepi64_epi128(z0, k0, 0x11),
                                _mm512_clmulepi64_epi128(z1, k1, 0x00), 0x96);
  const __m512i b =
      _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(z1, k1, 0x11), _mm512_clmulepi64_epi128(z2, k2, 0x00),
                                _mm512_clmulepi64_epi128(z2, k2, 0x11), 0x96);
  return SumLanes(_mm512_ternarylogic_epi64(a, b, FoldInto(z3, Lanes(k + 12), LastLane(z3, ontoW)), 0x96));
}

/// One round of the sixteen-lane loop: 256 bytes at p.
__attribute__((target("avx512f,avx512bw,avx512vl,avx2,pclmul,vpclmulqdq,sse4.1"), always_inline)) inline void Round(
    __m512i& z0, __m512i& z1, __m512i& z2, __m512i& z3, __m512i k2048, const std::uint8_t* p) noexcept {
  z0 = FoldInto(z0, k2048, Load512(p));
  z1 = FoldInto(z1, k2048, Load512(p + 64));
  z2 = FoldInto(z2, k2048, Load512(p + 128));
  z3 = FoldInto(z3, k2048, Load512(p + 192));
}

/// The end of the 512-bit engine: sixteen lanes, then the n < 64 bytes at p.
CRC_TARGET_512 inline std::uint32_t FinishSixteen(__m512i z0, __m512i z1, __m512i z2, __m512i z3, const std::uint8_t* p,
                                                  std::size_t n) noexcept {
  if (n == 0) return ReduceFolded(SixteenOntoOne(z0, z1, z2, z3, kFoldOntoW, true));
  return Finish(SixteenOntoOne(z0, z1, z2, z3, kFoldOnto15, false), p, n);
}

/// The 16 lanes' remaining rounds over the n bytes at p, then their end.
CRC_TARGET_512 std::uint32_t FinishRounds(__m512i z0, __m512i z1, __m512i z2, __m512i z3, const std::uint8_t* p,
                                          std::size_t n) noexcept {
  const __m512i k2048 = Pair512(kFold2048);
  for (; n >= 256; p += 256, n -= 256) Round(z0, z1, z2, z3, k2048, p);
  // Up to three more 64-byte rounds, each folding the first register onto the next 64 bytes,
  // which makes it the last: the registers' order turns by one per round.
  if (n < 64) return FinishSixteen(z0, z1, z2, z3, p, n);
  z0 = FoldInto(z0, k2048, Load512(p));
  if (n < 128) return FinishSixteen(z1, z2, z3, z0, p + 64, n - 64);
  z1 = FoldInto(z1, k2048, Load512(p + 64));
  if (n < 192) return FinishSixteen(z2, z3, z0, z1, p + 128, n - 128);
  z2 = FoldInto(z2, k2048, Load512(p + 128));
  return FinishSixteen(z3, z0, z1, z2, p + 192, n - 192);
}

// ---- Long inputs: a sparse multiple of P beside the lanes -----------------------------------------
//
// R(x) = x^300 + x^155 + x^117 + x^89 + 1 is a multiple of P, and so is R(x^2048) = R(x)^2048
// (squaring a binary polynomial doubles its exponents). In units of 2048 bits (256 bytes), a
// unit's bytes with at least 300 units after them can therefore be dropped once they are XORed
// into the same place 145, 183, 211 and 300 units later: the CRC stays as it was, and nothing is
// multiplied. The multiplier bounds the lanes, so of each unit the lanes take the first 192 bytes,
// as in their own loop, and that reduction the last 64, which it keeps XORed together in a ring
// of 512 slots with loads, XORs and a store. The last 300 units then take what was XORed into
// their last 64 bytes and go through the lanes whole, so both end as one CRC with no
// length-dependent constant.
//
// A share of a quarter gains a third at most, where half would gain twice as much: but the
// reduction is all loads and stores, and where the core's other hardware thread is busy (a
// shared host) half cost more than it gained (0.92x the lanes alone at 1 MiB, 1.29x on a quiet
// core), while a quarter holds 0.97x (1.24x quiet).

constexpr std::size_t kUnit = 256;
constexpr std::size_t kLags[4] = {145, 183, 211, 300};
constexpr std::size_t kSettleUnits = 300;  // the degree of R: the units that take corrections
constexpr std::size_t kRingSlots = 512;
/// Beyond this (outside the caches) the joint loop prefetches, as the lanes' loop does.
constexpr std::size_t kSparsePrefetchFrom = 2 << 20;

static_assert((XPowMod(300) ^ XPowMod(155) ^ XPowMod(117) ^ XPowMod(89) ^ XPowMod(0)) == 0, "R is a multiple of P");
static_assert(kCrcSparseFrom >= (kSettleUnits + 8) * kUnit, "room for the joint loop and the settling units");

/// The ring, with slots 0..3 mirrored after the last one so that four consecutive slots never wrap.
struct SparseRing {
  __m512i slot[kRingSlots + 4];
};

/// Where the joint loop reads and writes the ring: the byte offsets of four consecutive slots
/// for each lag and for the units at hand, and the ring's address.
struct RingCursor {
  std::uint8_t* base;
  std::size_t lag0, lag1, lag2, lag3, out;

  RingCursor(SparseRing& ring, std::size_t j) noexcept
      : base(reinterpret_cast<std::uint8_t*>(ring.slot)),
        lag0(Offset(j - kLags[0])),
        lag1(Offset(j - kLags[1])),
        lag2(Offset(j - kLags[2])),
        lag3(Offset(j - kLags[3])),
        out(Offset(j)) {}
  static std::size_t Offset(std::size_t unit) noexcept { return (unit & (kRingSlots - 1)) * sizeof(__m512i); }
  void Advance() noexcept {
    constexpr std::size_t kStep = 4 * sizeof(__m512i);
    constexpr std::size_t kMask = kRingSlots * sizeof(__m512i) - 1;
    lag0 = (lag0 + kStep) & kMask;
    lag1 = (lag1 + kStep) & kMask;
    lag2 = (lag2 + kStep) & kMask;
    lag3 = (lag3 + kStep) & kMask;
    out = (out + kStep) & kMask;
    // In general registers, with the ring's address: left to itself, the compiler packs the
    // offsets into a vector register, and every move from it queues behind the multiplies.
    asm("" : "+r"(base), "+r"(lag0), "+r"(lag1), "+r"(lag2), "+r"(lag3), "+r"(out));
  }
  const __m512i* At(std::size_t offset) const noexcept { return reinterpret_cast<const __m512i*>(base + offset); }
};

/// The four units at the cursor, whose shares are at b, a unit apart.
CRC_TARGET_512 inline void ReduceFour(SparseRing& ring, const RingCursor& at, const std::uint8_t* b) noexcept {
  const __m512i* r0 = at.At(at.lag0);
  const __m512i* r1 = at.At(at.lag1);
  const __m512i* r2 = at.At(at.lag2);
  const __m512i* r3 = at.At(at.lag3);
  auto* out = reinterpret_cast<__m512i*>(at.base + at.out);
#pragma GCC unroll 4
  for (std::size_t i = 0; i < 4; ++i) {
    const __m512i v = _mm512_ternarylogic_epi64(Load512(b + i * kUnit), r0[i], r1[i], 0x96);
    out[i] = _mm512_ternarylogic_epi64(v, r2[i], r3[i], 0x96);
  }
  if (at.out == 0) {
    for (std::size_t i = 0; i < 4; ++i) ring.slot[kRingSlots + i] = out[i];
  }
}

/// What the reduction pushed into unit u, which then takes no more part in it.
CRC_TARGET_512 inline __m512i TakeCorrection(SparseRing& ring, std::size_t u) noexcept {
  constexpr std::size_t kMask = kRingSlots - 1;
  const __m512i c = _mm512_ternarylogic_epi64(
      ring.slot[(u - kLags[0]) & kMask], ring.slot[(u - kLags[1]) & kMask],
      _mm512_xor_si512(ring.slot[(u - kLags[2]) & kMask], ring.slot[(u - kLags[3]) & kMask]), 0x96);
  ring.slot[u & kMask] = _mm512_setzero_si512();
  return c;
}

/// The lanes' share of the unit at q: its first 192 bytes, folded on as in their own rounds.
__attribute__((target("avx512f,avx512bw,avx512vl,avx2,pclmul,vpclmulqdq,sse4.1"), always_inline)) inline void
LanesShare(__m512i& z0, __m512i& z1, __m512i& z2, __m512i k2048, const std::uint8_t* q) noexcept {
  z0 = FoldInto(z0, k2048, Load512(q));
  z1 = FoldInto(z1, k2048, Load512(q + 64));
  z2 = FoldInto(z2, k2048, Load512(q + 128));
}

// Never inlined: its ring would make every caller's frame 33 KiB, short inputs included.
[[gnu::noinline]] CRC_TARGET_512 std::uint32_t UpdateSparse(std::uint32_t reg, const std::uint8_t* p,
                                                            std::size_t n) noexcept {
  // The joint loop is bound by its loads, so they start on a cache line: a load across two lines
  // counts twice.
  if (const std::size_t head = (0 - reinterpret_cast<std::uintptr_t>(p)) & 63; head != 0) {
    reg = head < 16 ? UpdateTable(reg, p, head) : Fold128Body(reg, p, head);
    p += head;
    n -= head;
  }
  const std::size_t joint = ((n / kUnit) - kSettleUnits) & ~std::size_t{3};
  SparseRing ring;
  for (__m512i& slot : ring.slot) slot = _mm512_setzero_si512();
  const __m512i k2048 = Pair512(kFold2048);
  __m512i z0 = _mm512_xor_si512(Load512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(reg))));
  __m512i z1 = Load512(p + 64);
  __m512i z2 = Load512(p + 128);
  for (std::size_t u = 1; u < 4; ++u) LanesShare(z0, z1, z2, k2048, p + u * kUnit);
  RingCursor cursor(ring, 0);
  ReduceFour(ring, cursor, p + 192);
  const bool prefetch = n >= kSparsePrefetchFrom;
  const std::uint8_t* const jointEnd = p + joint * kUnit;
  for (const std::uint8_t* q = p + 4 * kUnit; q != jointEnd; q += 4 * kUnit) {
    cursor.Advance();
    if (prefetch) {
      for (std::size_t line = 0; line < 4 * kUnit; line += 64) {
        _mm_prefetch(reinterpret_cast<const char*>(q + kPrefetchAhead512 + line), _MM_HINT_T0);
      }
    }
#pragma GCC unroll 4
    for (std::size_t u = 0; u < 4; ++u) LanesShare(z0, z1, z2, k2048, q + u * kUnit);
    ReduceFour(ring, cursor, q + 192);
  }
  // The lanes' fourth register held the reduction's share: zero in their stream.
  __m512i z3 = _mm512_setzero_si512();
  const std::uint8_t* q = p + joint * kUnit;
  for (std::size_t u = joint; u < joint + kSettleUnits; ++u, q += kUnit) {
    const __m512i c = TakeCorrection(ring, u);
    Round(z0, z1, z2, z3, k2048, q);
    z3 = _mm512_xor_si512(z3, c);
  }
  return FinishRounds(z0, z1, z2, z3, q, n - (joint + kSettleUnits) * kUnit);
}

CRC_TARGET_512 std::uint32_t UpdateFold512(std::uint32_t reg, const std::uint8_t* p, std::size_t n) noexcept {
  if (n < 64) return n < 16 ? UpdateTable(reg, p, n) : Fold128Body(reg, p, n);
  if (n >= kCrcSparseFrom && n < kCrcSparseBelow) return UpdateSparse(reg, p, n);
  __m512i z0 = _mm512_xor_si512(Load512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(reg))));
  p += 64;
  n -= 64;
  if (n < 192) {
    // Four lanes, folded 512 bits on per 64 bytes.
    const __m512i k512 = Pair512(kFold512);
    for (; n >= 64; p += 64, n -= 64) z0 = FoldInto(z0, k512, Load512(p));
    if (n == 0) return ReduceFolded(FourOntoOne(z0, kFoldOntoW, true));
    return Finish(FourOntoOne(z0, kFoldOnto15, false), p, n);
  }
  // Sixteen lanes, each folded 2048 bits on per 256 bytes.
  __m512i z1 = Load512(p);
  __m512i z2 = Load512(p + 64);
  __m512i z3 = Load512(p + 128);
  p += 192;
  n -= 192;
  const __m512i k2048 = Pair512(kFold2048);
  // Two loops, so that the rounds near the end do not test whether to prefetch.
  for (; n >= kPrefetchAhead512 + 256; p += 256, n -= 256) {
    for (std::size_t line = 0; line < 256; line += 64) {
      _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchAhead512 + line), _MM_HINT_T0);
    }
    Round(z0, z1, z2, z3, k2048, p);
  }
  return FinishRounds(z0, z1, z2, z3, p, n);
}

#undef CRC_TARGET_128
#undef CRC_TARGET_256
#undef CRC_TARGET_512

#endif  // __x86_64__

// ---- Dispatch -----------------------------------------------------------------------------------

using UpdateFn = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t) noexcept;

UpdateFn PathFunction(CrcPath path) noexcept {
  if (const UpdateFn arm = ArmPathFunction(path)) return arm;
  switch (path) {
#if defined(__x86_64__)
    case CrcPath::Fold512: return &UpdateFold512;
    case CrcPath::Fold256: return &UpdateFold256;
    case CrcPath::Fold128: return &UpdateFold128;
#endif
    default: return &UpdateTable;
  }
}

std::uint32_t ResolveAndUpdate(std::uint32_t reg, const std::uint8_t* p, std::size_t n) noexcept;

// Starts at the resolver so that a call during static initialisation still picks a path.
std::atomic<UpdateFn> chosen{&ResolveAndUpdate};

std::uint32_t ResolveAndUpdate(std::uint32_t reg, const std::uint8_t* p, std::size_t n) noexcept {
  const UpdateFn fn = PathFunction(CrcFastestPath());
  chosen.store(fn, std::memory_order_relaxed);
  return fn(reg, p, n);
}

}  // namespace

bool CrcPathSupported(CrcPath path) noexcept {
  if (ArmPathFunction(path) != nullptr) return ArmPathSupported(path);
  switch (path) {
    case CrcPath::Table: return true;
#if defined(__x86_64__)
    case CrcPath::Fold128:
      __builtin_cpu_init();
      return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    case CrcPath::Fold256:
      __builtin_cpu_init();
      return __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2") &&
             __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    case CrcPath::Fold512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
             __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#endif
    default: return false;
  }
}

CrcPath CrcFastestPath() noexcept {
  for (CrcPath path : {CrcPath::Fold512, CrcPath::Fold256, CrcPath::Fold128}) {
    if (CrcPathSupported(path)) return path;
  }
  return ArmFastestPath();
}

std::uint32_t CrcUpdate(CrcPath path, std::uint32_t reg, const std::uint8_t* data, std::size_t n) noexcept {
  return (CrcPathSupported(path) ? PathFunction(path) : &UpdateTable)(reg, data, n);
}

std::uint32_t CrcUpdate(std::uint32_t reg, const std::uint8_t* data, std::size_t n) noexcept {
  return chosen.load(std::memory_order_relaxed)(reg, data, n);
}

}  // namespace Main::AMComm::detail
