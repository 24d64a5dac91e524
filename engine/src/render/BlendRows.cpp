// Source-over on rows of pixels, in 16-bit lanes: each channel d becomes s + (d·(255 − a) + 128 +
// ((d·(255 − a) + 128) >> 8)) >> 8, the scalar Scale's exact rounding of d·(255 − a)/255, so every
// level writes the same bytes. No lane overflows: 255·255 + 128 + 254 < 2^16, and for valid
// premultiplied sources s + d·(255 − a)/255 ≤ 255, so the bytes can be added without carries.
// SSE2 is part of every x86-64 processor; AVX2 is compiled for its own functions only and chosen
// at run time, so the library runs on processors without it.
#include <algorithm>

#include "Blend.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TESSERA_X86_KERNELS 1
#include <immintrin.h>
#endif

namespace engine::render {

namespace blend {

namespace {

void OverSolidRowScalar(std::uint32_t* row, int count, std::uint32_t colour) {
  const std::uint32_t inverse = 255 - (colour >> 24);
  for (int i = 0; i < count; ++i) row[i] = colour + Scale(row[i], inverse);
}

void OverSolidScalar(std::uint32_t* pixels, std::size_t stride, const Span* spans, int count, std::uint32_t colour) {
  for (int i = 0; i < count; ++i)
    OverSolidRowScalar(pixels + static_cast<std::size_t>(spans[i].y) * stride + spans[i].x0, spans[i].x1 - spans[i].x0,
                       colour);
}

void OverScalar(std::uint32_t* row, const std::uint32_t* source, int count) {
  for (int i = 0; i < count; ++i) row[i] = Over(source[i], row[i]);
}

#ifdef TESSERA_X86_KERNELS

/// d·k/255 rounded, for eight 16-bit lanes.
inline __m128i ScaleLanes(__m128i d, __m128i k) {
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(d, k), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

/// Each pixel's 255 − alpha in all four of its 16-bit lanes (pixels widened to 16 bits).
inline __m128i InverseAlphaLanes(__m128i wide) {
  const __m128i alpha =
      _mm_shufflehi_epi16(_mm_shufflelo_epi16(wide, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
  return _mm_sub_epi16(_mm_set1_epi16(255), alpha);
}

/// Four pixels of `source` over four of `destination`.
inline __m128i Over4(__m128i source, __m128i destination) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo =
      ScaleLanes(_mm_unpacklo_epi8(destination, zero), InverseAlphaLanes(_mm_unpacklo_epi8(source, zero)));
  const __m128i hi =
      ScaleLanes(_mm_unpackhi_epi8(destination, zero), InverseAlphaLanes(_mm_unpackhi_epi8(source, zero)));
  return _mm_add_epi8(_mm_packus_epi16(lo, hi), source);
}

void OverSolidSse2(std::uint32_t* pixels, std::size_t stride, const Span* spans, int count, std::uint32_t colour) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i source = _mm_set1_epi32(static_cast<int>(colour));
  const __m128i inverse = _mm_set1_epi16(static_cast<short>(255 - (colour >> 24)));
  for (int s = 0; s < count; ++s) {
    std::uint32_t* row = pixels + static_cast<std::size_t>(spans[s].y) * stride + spans[s].x0;
    const int n = spans[s].x1 - spans[s].x0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
      const __m128i lo = ScaleLanes(_mm_unpacklo_epi8(d, zero), inverse);
      const __m128i hi = ScaleLanes(_mm_unpackhi_epi8(d, zero), inverse);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(_mm_packus_epi16(lo, hi), source));
    }
    OverSolidRowScalar(row + i, n - i, colour);
  }
}

void OverSse2(std::uint32_t* row, const std::uint32_t* source, int count) {
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), Over4(s, d));
  }
  OverScalar(row + i, source + i, count - i);
}

#define TESSERA_AVX2 __attribute__((target("avx2")))

TESSERA_AVX2 inline __m256i ScaleLanes8(__m256i d, __m256i k) {
  const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(d, k), _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

TESSERA_AVX2 inline __m256i InverseAlphaLanes8(__m256i wide) {
  const __m256i alpha =
      _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(wide, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
  return _mm256_sub_epi16(_mm256_set1_epi16(255), alpha);
}

// Unpacking and packing both work within 128-bit halves, so the pixels come back in their order.
// A span's last one to seven pixels are loaded and stored under a lane mask, which leaves the
// pixels past the span untouched.
TESSERA_AVX2 void OverSolidAvx2(std::uint32_t* pixels, std::size_t stride, const Span* spans, int count,
                                std::uint32_t colour) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i source = _mm256_set1_epi32(static_cast<int>(colour));
  const __m256i inverse = _mm256_set1_epi16(static_cast<short>(255 - (colour >> 24)));
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const auto blend = [&](__m256i d) TESSERA_AVX2 {
    const __m256i lo = ScaleLanes8(_mm256_unpacklo_epi8(d, zero), inverse);
    const __m256i hi = ScaleLanes8(_mm256_unpackhi_epi8(d, zero), inverse);
    return _mm256_add_epi8(_mm256_packus_epi16(lo, hi), source);
  };
  for (int s = 0; s < count; ++s) {
    std::uint32_t* row = pixels + static_cast<std::size_t>(spans[s].y) * stride + spans[s].x0;
    const int n = spans[s].x1 - spans[s].x0;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
      auto* at = reinterpret_cast<__m256i*>(row + i);
      _mm256_storeu_si256(at, blend(_mm256_loadu_si256(at)));
    }
    if (i < n) {
      auto* at = reinterpret_cast<int*>(row + i);
      const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), lanes);
      _mm256_maskstore_epi32(at, mask, blend(_mm256_maskload_epi32(at, mask)));
    }
  }
}

TESSERA_AVX2 void OverAvx2(std::uint32_t* row, const std::uint32_t* source, int count) {
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
    const __m256i lo = ScaleLanes8(_mm256_unpacklo_epi8(d, zero), InverseAlphaLanes8(_mm256_unpacklo_epi8(s, zero)));
    const __m256i hi = ScaleLanes8(_mm256_unpackhi_epi8(d, zero), InverseAlphaLanes8(_mm256_unpackhi_epi8(s, zero)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), _mm256_add_epi8(_mm256_packus_epi16(lo, hi), s));
  }
  OverSse2(row + i, source + i, count - i);
}

#endif

constexpr RowKernels kScalar{OverSolidScalar, OverScalar};
#ifdef TESSERA_X86_KERNELS
constexpr RowKernels kSse2{OverSolidSse2, OverSse2};
constexpr RowKernels kAvx2{OverSolidAvx2, OverAvx2};
#endif

SimdLevel Widest() noexcept {
#ifdef TESSERA_X86_KERNELS
  static const SimdLevel widest = __builtin_cpu_supports("avx2") ? SimdLevel::Avx2 : SimdLevel::Sse2;
  return widest;
#else
  return SimdLevel::Scalar;
#endif
}

}  // namespace

SimdLevel Resolve(SimdLevel level) noexcept {
  const SimdLevel widest = Widest();
  return level == SimdLevel::Best ? widest : std::min(level, widest);
}

const RowKernels& KernelsFor(SimdLevel level) noexcept {
  switch (Resolve(level)) {
#ifdef TESSERA_X86_KERNELS
    case SimdLevel::Avx2: return kAvx2;
    case SimdLevel::Sse2: return kSse2;
#endif
    default: return kScalar;
  }
}

}  // namespace blend

SimdLevel DetectedSimdLevel() noexcept { return blend::Resolve(SimdLevel::Best); }

}  // namespace engine::render
