#include "gfx/internal/simd/simd.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "gfx/internal/color/color.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define GFX_SIMD_X86 1
#endif

namespace gfx::internal::simd {
namespace {

// One source pixel of the byte array as a colour.
inline color::RGBA8 colorAt(const uint8_t* s) { return color::RGBA8{s[0], s[1], s[2], s[3]}; }

void blendColorHspanGeneric(uint8_t* dst, const uint8_t* src, const uint8_t* covers, int count,
                            bool premultiplied) {
  for (int i = 0; i < count; ++i) {
    const uint32_t c = covers ? covers[i] : 255;
    if (premultiplied) {
      color::BlendPremultiplied(dst + 4 * i, colorAt(src + 4 * i), c);
    } else {
      color::BlendStraight(dst + 4 * i, colorAt(src + 4 * i), c);
    }
  }
}

#ifdef GFX_SIMD_X86
// Straight-alpha blending with the channel arithmetic in 32-bit lanes: the
// three colour lanes take the rounded lerp, the alpha lane is replaced by the
// prelerp computed alongside.
__attribute__((target("sse4.1"))) void blendStraightSSE41(uint8_t* dst, const uint8_t* src,
                                                          const uint8_t* covers, int count) {
  const __m128i k128 = _mm_set1_epi32(128);
  for (int i = 0; i < count; ++i) {
    const uint32_t alpha = color::Mul255(src[4 * i + 3], covers[i]);
    if (alpha == 0) continue;
    uint32_t dword, sword;
    __builtin_memcpy(&dword, dst + 4 * i, 4);
    __builtin_memcpy(&sword, src + 4 * i, 4);
    const __m128i p = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(dword)));
    const __m128i q = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(sword)));
    const __m128i a = _mm_set1_epi32(static_cast<int>(alpha));
    // t = (q - p)*a + 128 - (p > q); p + (((t >> 8) + t) >> 8)
    __m128i t = _mm_mullo_epi32(_mm_sub_epi32(q, p), a);
    t = _mm_add_epi32(t, k128);
    t = _mm_add_epi32(t, _mm_cmpgt_epi32(p, q));  // -1 where p > q
    __m128i res = _mm_add_epi32(p, _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(t, 8), t), 8));
    // alpha lane: pa + alpha - mul255(pa, alpha)
    __m128i m = _mm_add_epi32(_mm_mullo_epi32(p, a), k128);
    m = _mm_srli_epi32(_mm_add_epi32(m, _mm_srli_epi32(m, 8)), 8);
    const __m128i pre = _mm_sub_epi32(_mm_add_epi32(p, a), m);
    res = _mm_blend_epi16(res, pre, 0xC0);
    res = _mm_packus_epi32(res, res);
    res = _mm_packus_epi16(res, res);
    const auto out = static_cast<uint32_t>(_mm_cvtsi128_si32(res));
    __builtin_memcpy(dst + 4 * i, &out, 4);
  }
}

// rounded a*b/255 on 16-bit lanes: a*b + 128 and the sum below stay under 65536
inline __m128i mul255x8(__m128i a, __m128i b) {
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// Two premultiplied pixels in 16-bit lanes: s*c + d - d*(sa*c), kept to the
// low byte as the scalar formula stores it.
inline __m128i blendPreHalf(__m128i s16, __m128i d16, __m128i c16) {
  const __m128i sp = mul255x8(s16, c16);
  const __m128i f = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sp, 0xFF), 0xFF);
  const __m128i r = _mm_add_epi16(sp, _mm_sub_epi16(d16, mul255x8(d16, f)));
  return _mm_and_si128(r, _mm_set1_epi16(0xFF));
}

// The premultiplied formula four pixels at a time. Pixels with source alpha
// 0 are left alone (as the scalar formula does, whatever their colours);
// zero coverage leaves them alone by itself.
void blendPreSSE2(uint8_t* dst, const uint8_t* src, const uint8_t* covers, int count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 4 * i));
    __m128i c;
    if (covers) {
      uint32_t cv;
      __builtin_memcpy(&cv, covers + i, 4);
      c = _mm_cvtsi32_si128(static_cast<int>(cv));
      c = _mm_unpacklo_epi8(c, c);
      c = _mm_unpacklo_epi16(c, c);  // each cover repeated over its pixel's 4 bytes
    } else {
      c = _mm_set1_epi8(static_cast<char>(0xFF));
    }
    const __m128i lo = blendPreHalf(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i hi = blendPreHalf(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(c, zero));
    __m128i res = _mm_packus_epi16(lo, hi);
    const __m128i keep = _mm_cmpeq_epi32(_mm_and_si128(s, alphaMask), zero);
    res = _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, res));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), res);
  }
  for (; i < count; ++i) {
    color::BlendPremultiplied(dst + 4 * i, colorAt(src + 4 * i), covers ? covers[i] : 255);
  }
}

void blendColorHspanSSE2(uint8_t* dst, const uint8_t* src, const uint8_t* covers, int count, bool premultiplied) {
  if (premultiplied) {
    blendPreSSE2(dst, src, covers, count);
    return;
  }
  blendColorHspanGeneric(dst, src, covers, count, premultiplied);
}

__attribute__((target("sse4.1"))) void blendColorHspanSSE41(uint8_t* dst, const uint8_t* src,
                                                            const uint8_t* covers, int count,
                                                            bool premultiplied) {
  if (premultiplied) {
    blendPreSSE2(dst, src, covers, count);
    return;
  }
  if (covers == nullptr) {
    blendColorHspanGeneric(dst, src, covers, count, premultiplied);
    return;
  }
  blendStraightSSE41(dst, src, covers, count);
}
#endif

const Kernels genericSet{"generic", blendColorHspanGeneric};
#ifdef GFX_SIMD_X86
const Kernels sse2Set{"sse2", blendColorHspanSSE2};
const Kernels sse41Set{"sse41", blendColorHspanSSE41};
const Kernels avx2Set{"avx2", blendColorHspanSSE41};
#else
const Kernels sse2Set{"sse2", blendColorHspanGeneric};
const Kernels sse41Set{"sse41", blendColorHspanGeneric};
const Kernels avx2Set{"avx2", blendColorHspanGeneric};
#endif

std::once_flag detectOnce;
Features detected;

std::once_flag chooseOnce;
const Kernels* chosen = nullptr;

std::shared_mutex forcedMutex;
std::atomic<bool> forcedInstalled{false};
std::optional<Features> forced;

}  // namespace

Features DetectedFeatures() {
  std::call_once(detectOnce, [] {
#ifdef GFX_SIMD_X86
    __builtin_cpu_init();
    detected.SSE2 = __builtin_cpu_supports("sse2");
    detected.SSSE3 = __builtin_cpu_supports("ssse3");
    detected.SSE41 = __builtin_cpu_supports("sse4.1");
    detected.AVX2 = __builtin_cpu_supports("avx2");
#endif
  });
  return detected;
}

const Kernels& ForFeatures(const Features& f) {
  if (!f.SSE2) return genericSet;
  if (f.AVX2) return avx2Set;
  if (f.SSSE3 && f.SSE41) return sse41Set;
  return sse2Set;
}

const Kernels& Current() {
  if (forcedInstalled.load(std::memory_order_acquire)) {
    std::shared_lock lock(forcedMutex);
    if (forced) return ForFeatures(*forced);
  }
  std::call_once(chooseOnce, [] { chosen = &ForFeatures(DetectedFeatures()); });
  return *chosen;
}

void ForceFeatures(std::optional<Features> f) {
  std::unique_lock lock(forcedMutex);
  forced = f;
  forcedInstalled.store(f.has_value(), std::memory_order_release);
}

const Kernels& GenericKernels() { return genericSet; }
const Kernels& SSE2Kernels() { return sse2Set; }
const Kernels& SSE41Kernels() { return sse41Set; }
const Kernels& AVX2Kernels() { return avx2Set; }

}  // namespace gfx::internal::simd
