#include "gfx/internal/simd/simd.h"

#include <atomic>
#include <cstring>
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

// The two rows and two columns of the 2x2 block a bilinear sample reads,
// clamped to the image.
struct bilinearTaps {
  const uint8_t* row0;
  const uint8_t* row1;
  size_t x0;  // byte offsets of the left and right column
  size_t x1;
};

inline int clampTo(int v, int n) { return v < 0 ? 0 : v >= n ? n - 1 : v; }

inline bilinearTaps tapsAt(const BilinearSource& s, int32_t xh, int32_t yh) {
  const int xl = xh >> 8;
  const int yl = yh >> 8;
  bilinearTaps t;
  t.row0 = s.Pix + static_cast<ptrdiff_t>(clampTo(yl, s.Height)) * s.Stride;
  t.row1 = s.Pix + static_cast<ptrdiff_t>(clampTo(yl + 1, s.Height)) * s.Stride;
  if (xl >= 0 && xl + 1 < s.Width) {
    t.x0 = 4 * static_cast<size_t>(xl);
    t.x1 = t.x0 + 4;
  } else {
    t.x0 = 4 * static_cast<size_t>(clampTo(xl, s.Width));
    t.x1 = 4 * static_cast<size_t>(clampTo(xl + 1, s.Width));
  }
  return t;
}

// The reference: every channel from its four weighted taps.
void bilinearSpanGeneric(uint8_t* dst, const BilinearSource& src, const int32_t* xh, const int32_t* yh, int count) {
  for (int i = 0; i < count; ++i) {
    const bilinearTaps t = tapsAt(src, xh[i], yh[i]);
    const auto fx = static_cast<uint32_t>(xh[i] & 255);
    const auto fy = static_cast<uint32_t>(yh[i] & 255);
    const uint32_t w00 = (256 - fx) * (256 - fy);
    const uint32_t w10 = fx * (256 - fy);
    const uint32_t w01 = (256 - fx) * fy;
    const uint32_t w11 = fx * fy;
    for (int ch = 0; ch < 4; ++ch) {
      const uint32_t v = (32768 + t.row0[t.x0 + ch] * w00 + t.row0[t.x1 + ch] * w10 + t.row1[t.x0 + ch] * w01 +
                          t.row1[t.x1 + ch] * w11) >>
                         16;
      dst[4 * i + ch] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
  }
}

#ifdef GFX_SIMD_X86
// The left and right tap of one row as 8 bytes: p0 in the low half.
inline uint64_t tapPair(const uint8_t* row, size_t x0, size_t x1) {
  uint64_t v;
  if (x1 == x0 + 4) {
    std::memcpy(&v, row + x0, 8);
    return v;
  }
  uint32_t a, b;
  std::memcpy(&a, row + x0, 4);
  std::memcpy(&b, row + x1, 4);
  return a | static_cast<uint64_t>(b) << 32;
}

// Bilinear sampling in two steps that give exactly the four-weight sum:
// across first, top = p00(256-fx) + p10 fx, which stays below 65536 and so
// fits 16-bit lanes; then down, (32768 + top(256-fy) + bottom fy) >> 16 in
// 32-bit lanes. One 128-bit register carries two pixels.
//
// For pixels a and b: taps holds the row's left and right taps of both
// (p0a p1a p0b p1b), wx their horizontal weights (256-fxa x4, fxa x4,
// 256-fxb x4, fxb x4) in 16-bit lanes; the result holds topa in lanes 0-3
// and topb in lanes 4-7.
inline __m128i acrossSSE2(__m128i taps, __m128i wxa, __m128i wxb) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_mullo_epi16(_mm_unpacklo_epi8(taps, zero), wxa);
  const __m128i b = _mm_mullo_epi16(_mm_unpackhi_epi8(taps, zero), wxb);
  return _mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
}

// (32768 + top*wt + bottom*wb) >> 16 for 8 lanes, as two registers of four
// 32-bit results (pixel a, pixel b), packed to 8 bytes.
inline __m128i downSSE2(__m128i top, __m128i bottom, __m128i wt, __m128i wb) {
  const __m128i tlo = _mm_mullo_epi16(top, wt), thi = _mm_mulhi_epu16(top, wt);
  const __m128i blo = _mm_mullo_epi16(bottom, wb), bhi = _mm_mulhi_epu16(bottom, wb);
  const __m128i half = _mm_set1_epi32(32768);
  __m128i a = _mm_add_epi32(_mm_unpacklo_epi16(tlo, thi), _mm_unpacklo_epi16(blo, bhi));
  __m128i b = _mm_add_epi32(_mm_unpackhi_epi16(tlo, thi), _mm_unpackhi_epi16(blo, bhi));
  a = _mm_srli_epi32(_mm_add_epi32(a, half), 16);
  b = _mm_srli_epi32(_mm_add_epi32(b, half), 16);
  const __m128i w = _mm_packs_epi32(a, b);  // at most 255: no saturation
  return _mm_packus_epi16(w, w);
}

// Horizontal weights of one pixel: 256-fx in lanes 0-3, fx in lanes 4-7.
inline __m128i weightsX(int32_t xh) {
  const auto fx = static_cast<int16_t>(xh & 255);
  const auto gx = static_cast<int16_t>(256 - fx);
  return _mm_setr_epi16(gx, gx, gx, gx, fx, fx, fx, fx);
}

void bilinearSpanSSE2(uint8_t* dst, const BilinearSource& src, const int32_t* xh, const int32_t* yh, int count) {
  int i = 0;
  for (; i + 2 <= count; i += 2) {
    const bilinearTaps ta = tapsAt(src, xh[i], yh[i]);
    const bilinearTaps tb = tapsAt(src, xh[i + 1], yh[i + 1]);
    const __m128i row0 = _mm_set_epi64x(static_cast<int64_t>(tapPair(tb.row0, tb.x0, tb.x1)),
                                        static_cast<int64_t>(tapPair(ta.row0, ta.x0, ta.x1)));
    const __m128i row1 = _mm_set_epi64x(static_cast<int64_t>(tapPair(tb.row1, tb.x0, tb.x1)),
                                        static_cast<int64_t>(tapPair(ta.row1, ta.x0, ta.x1)));
    const __m128i wxa = weightsX(xh[i]), wxb = weightsX(xh[i + 1]);
    const auto fya = static_cast<int16_t>(yh[i] & 255), fyb = static_cast<int16_t>(yh[i + 1] & 255);
    const auto gya = static_cast<int16_t>(256 - fya), gyb = static_cast<int16_t>(256 - fyb);
    const __m128i wt = _mm_setr_epi16(gya, gya, gya, gya, gyb, gyb, gyb, gyb);
    const __m128i wb = _mm_setr_epi16(fya, fya, fya, fya, fyb, fyb, fyb, fyb);
    const __m128i out = downSSE2(acrossSSE2(row0, wxa, wxb), acrossSSE2(row1, wxa, wxb), wt, wb);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 4 * i), out);
  }
  if (i < count) bilinearSpanGeneric(dst + 4 * i, src, xh + i, yh + i, count - i);
}

// acrossSSE2 in each 128-bit half.
__attribute__((target("avx2"))) inline __m256i acrossAVX2(__m256i taps, __m256i wxa, __m256i wxb) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i a = _mm256_mullo_epi16(_mm256_unpacklo_epi8(taps, zero), wxa);
  const __m256i b = _mm256_mullo_epi16(_mm256_unpackhi_epi8(taps, zero), wxb);
  return _mm256_add_epi16(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b));
}

// The same four pixels at a time, with every step vectorised: the clamped
// tap offsets are computed in 32-bit lanes and the taps gathered, and each
// 128-bit half of a register then does what the SSE2 kernel does for two.
// The offsets are relative to the first row, so the image must span less
// than 2 GiB; larger ones go through the SSE2 kernel.
__attribute__((target("avx2"))) void bilinearSpanAVX2(uint8_t* dst, const BilinearSource& src, const int32_t* xh,
                                                      const int32_t* yh, int count) {
  const int64_t span = static_cast<int64_t>(src.Height) * (src.Stride < 0 ? -src.Stride : src.Stride);
  if (span >= (int64_t{1} << 31) - 8) {
    bilinearSpanSSE2(dst, src, xh, yh, count);
    return;
  }
  const auto* base = reinterpret_cast<const int*>(src.Pix);
  const __m128i zero4 = _mm_setzero_si128();
  const __m128i lastX = _mm_set1_epi32(src.Width - 1);
  const __m128i lastY = _mm_set1_epi32(src.Height - 1);
  const __m128i stride = _mm_set1_epi32(static_cast<int>(src.Stride));
  const __m128i one = _mm_set1_epi32(1);
  const __m128i mask = _mm_set1_epi32(255);
  const __m128i full = _mm_set1_epi32(256);
  const __m256i half = _mm256_set1_epi32(32768);
  // Byte pickers that spread the packed 16-bit weights (g0 g1 g2 g3 f0 f1 f2
  // f3) over the lanes each multiplication needs.
  const __m256i pickXA = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9,  //
                                          4, 5, 4, 5, 4, 5, 4, 5, 12, 13, 12, 13, 12, 13, 12, 13);
  const __m256i pickXB = _mm256_setr_epi8(2, 3, 2, 3, 2, 3, 2, 3, 10, 11, 10, 11, 10, 11, 10, 11,  //
                                          6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
  const __m256i pickTop = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3,  //
                                           4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7);
  const __m256i pickBottom = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 10, 11,  //
                                              12, 13, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15, 14, 15);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(xh + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yh + i));
    const __m128i xl = _mm_srai_epi32(x, 8), yl = _mm_srai_epi32(y, 8);
    // Clamped columns and rows of the 2x2 block, then byte offsets.
    const __m128i x0 = _mm_min_epi32(_mm_max_epi32(xl, zero4), lastX);
    const __m128i x1 = _mm_min_epi32(_mm_max_epi32(_mm_add_epi32(xl, one), zero4), lastX);
    const __m128i y0 = _mm_min_epi32(_mm_max_epi32(yl, zero4), lastY);
    const __m128i y1 = _mm_min_epi32(_mm_max_epi32(_mm_add_epi32(yl, one), zero4), lastY);
    const __m128i r0 = _mm_mullo_epi32(y0, stride), r1 = _mm_mullo_epi32(y1, stride);
    const __m128i c0 = _mm_slli_epi32(x0, 2), c1 = _mm_slli_epi32(x1, 2);
    const __m128i p00 = _mm_i32gather_epi32(base, _mm_add_epi32(r0, c0), 1);
    const __m128i p10 = _mm_i32gather_epi32(base, _mm_add_epi32(r0, c1), 1);
    const __m128i p01 = _mm_i32gather_epi32(base, _mm_add_epi32(r1, c0), 1);
    const __m128i p11 = _mm_i32gather_epi32(base, _mm_add_epi32(r1, c1), 1);
    // Left and right tap side by side per pixel: pixels 0, 1 in the low
    // half, 2, 3 in the high half.
    const __m256i row0 = _mm256_set_m128i(_mm_unpackhi_epi32(p00, p10), _mm_unpacklo_epi32(p00, p10));
    const __m256i row1 = _mm256_set_m128i(_mm_unpackhi_epi32(p01, p11), _mm_unpacklo_epi32(p01, p11));
    const __m128i fx = _mm_and_si128(x, mask), fy = _mm_and_si128(y, mask);
    const __m256i wx = _mm256_broadcastsi128_si256(_mm_packs_epi32(_mm_sub_epi32(full, fx), fx));
    const __m256i wy = _mm256_broadcastsi128_si256(_mm_packs_epi32(_mm_sub_epi32(full, fy), fy));
    const __m256i tops = acrossAVX2(row0, _mm256_shuffle_epi8(wx, pickXA), _mm256_shuffle_epi8(wx, pickXB));
    const __m256i bottoms = acrossAVX2(row1, _mm256_shuffle_epi8(wx, pickXA), _mm256_shuffle_epi8(wx, pickXB));
    const __m256i wt = _mm256_shuffle_epi8(wy, pickTop), wb = _mm256_shuffle_epi8(wy, pickBottom);
    const __m256i tlo = _mm256_mullo_epi16(tops, wt), thi = _mm256_mulhi_epu16(tops, wt);
    const __m256i blo = _mm256_mullo_epi16(bottoms, wb), bhi = _mm256_mulhi_epu16(bottoms, wb);
    __m256i a = _mm256_add_epi32(_mm256_unpacklo_epi16(tlo, thi), _mm256_unpacklo_epi16(blo, bhi));
    __m256i b = _mm256_add_epi32(_mm256_unpackhi_epi16(tlo, thi), _mm256_unpackhi_epi16(blo, bhi));
    a = _mm256_srli_epi32(_mm256_add_epi32(a, half), 16);
    b = _mm256_srli_epi32(_mm256_add_epi32(b, half), 16);
    const __m256i w = _mm256_packs_epi32(a, b);  // per half: pixel 0 (2), then 1 (3); at most 255
    const __m256i bytes = _mm256_packus_epi16(w, w);
    // Each half's low 8 bytes hold its two pixels.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 4 * i), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 4 * i + 8), _mm256_extracti128_si256(bytes, 1));
  }
  if (i < count) bilinearSpanSSE2(dst + 4 * i, src, xh + i, yh + i, count - i);
}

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

// rounded a*b/255 on sixteen 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i mul255x16(__m256i a, __m256i b) {
  const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// blendPreHalf for four pixels (two in each 128-bit half).
__attribute__((target("avx2"))) inline __m256i blendPreHalfAVX2(__m256i s16, __m256i d16, __m256i c16) {
  const __m256i sp = mul255x16(s16, c16);
  const __m256i f = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sp, 0xFF), 0xFF);
  const __m256i r = _mm256_add_epi16(sp, _mm256_sub_epi16(d16, mul255x16(d16, f)));
  return _mm256_and_si256(r, _mm256_set1_epi16(0xFF));
}

// The premultiplied formula eight pixels at a time; the rest as blendPreSSE2.
__attribute__((target("avx2"))) void blendPreAVX2(uint8_t* dst, const uint8_t* src, const uint8_t* covers,
                                                  int count) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i spread = _mm256_set1_epi32(0x01010101);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + 4 * i));
    __m256i c;
    if (covers) {
      // each cover repeated over its pixel's 4 bytes
      c = _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(covers + i))),
                             spread);
    } else {
      c = _mm256_set1_epi8(static_cast<char>(0xFF));
    }
    const __m256i lo = blendPreHalfAVX2(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero),
                                        _mm256_unpacklo_epi8(c, zero));
    const __m256i hi = blendPreHalfAVX2(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero),
                                        _mm256_unpackhi_epi8(c, zero));
    __m256i res = _mm256_packus_epi16(lo, hi);  // unpack and pack stay within each half: pixel order kept
    const __m256i keep = _mm256_cmpeq_epi32(_mm256_and_si256(s, alphaMask), zero);
    res = _mm256_blendv_epi8(res, d, keep);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i), res);
  }
  if (i < count) blendPreSSE2(dst + 4 * i, src + 4 * i, covers ? covers + i : nullptr, count - i);
}

__attribute__((target("avx2"))) void blendColorHspanAVX2(uint8_t* dst, const uint8_t* src, const uint8_t* covers,
                                                         int count, bool premultiplied) {
  if (premultiplied) {
    blendPreAVX2(dst, src, covers, count);
    return;
  }
  blendColorHspanSSE41(dst, src, covers, count, premultiplied);
}
#endif

const Kernels genericSet{"generic", blendColorHspanGeneric, bilinearSpanGeneric};
#ifdef GFX_SIMD_X86
const Kernels sse2Set{"sse2", blendColorHspanSSE2, bilinearSpanSSE2};
const Kernels sse41Set{"sse41", blendColorHspanSSE41, bilinearSpanSSE2};
const Kernels avx2Set{"avx2", blendColorHspanAVX2, bilinearSpanAVX2};
#else
const Kernels sse2Set{"sse2", blendColorHspanGeneric, bilinearSpanGeneric};
const Kernels sse41Set{"sse41", blendColorHspanGeneric, bilinearSpanGeneric};
const Kernels avx2Set{"avx2", blendColorHspanGeneric, bilinearSpanGeneric};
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
