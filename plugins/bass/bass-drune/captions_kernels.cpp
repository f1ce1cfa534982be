/*
 * Provides the inner loops of caption painting as two interchangeable sets, one in plain C++ and
 * one for AVX2, and picks a set once per process. For a glow, samples are transposed into bands,
 * blurred sideways, transposed back into rows, then blurred downwards, saturated and reduced to
 * one opacity per pixel, which the blend loop finally applies to the canvas. Both blurs slide a
 * triangle filter along with three running sums instead of adding up the whole window at each
 * step. The vector loops hand narrow blocks and leftovers to scalar code, so both must round
 * alike.
 */
#include "plugins/bass/bass-drune/captions_kernels.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "base/fault.h"
#include "plugins/bass/bass-drune/captions_compositor.h"

namespace bassdrune {

// Prepares floor(t / divisor) as a multiply and a shift, for t from 0 to limit. The multiplier is
// 2^shift / divisor rounded up; the excess this adds stays below 1 / divisor as long as 2^shift >
// limit * (divisor - 1), so it can't lift a quotient to the next integer.
captionDivider::captionDivider(uint32_t divisor, uint32_t limit) {
  if (divisor == 0) base::Panic("Bass Drune: caption divisor 0");
  const uint64_t need = uint64_t(limit) * (divisor - 1);
  shift = int(std::bit_width(need));  // the smallest shift with 2^shift > need
  // For radius 6 the divisor is 49 and the limit 255 * 49 = 12495: need = 599760, shift = 20, m =
  // 21400. Then 12495 gives 255 and 12494 gives 254, as true division does.
  const uint64_t m = ((uint64_t(1) << shift) + divisor - 1) / divisor;
  if (shift > 63 || m > UINT32_MAX) base::Panic("Bass Drune: caption divisor out of range");
  this->divisor = divisor;
  // divideAVX2 multiplies 32-bit halves of its lanes, so the multiplier has to fit in 32 bits.
  multiplier = uint32_t(m);
}

namespace {

void blendGeneric(uint8_t* pixels, const uint8_t* opacity, int count, uint32_t color) {
  for (int i = 0; i < count; ++i) {
    // Skipping opacity 0 only saves work: (255 p + 127) / 255 is p again.
    if (opacity[i] != 0) paintInk(pixels + 4 * i, color, opacity[i]);
  }
}

// Source row r becomes destination column r. Both strides are in bytes, and the destination needs
// cols rows of at least `rows` bytes.
void transposeGeneric(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int rows, int cols) {
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) dst[size_t(c) * dstStride + r] = src[size_t(r) * srcStride + c];
  }
}

// Blurs 16 independent lines at once; byte l of each column belongs to line l. Output i is centred
// on columns[i + r + 1], and the loop reads up to columns[count + 2r + 2], so the caller supplies
// count + 2r + 3 pointers, with zero columns where there are no samples.
void acrossGeneric(uint8_t* out, const uint8_t* const* columns, int count, int r, captionDivider d) {
  for (int l = 0; l < 16; ++l) {
    uint32_t total = 0, back = 0, ahead = 0;
    const int c0 = r + 1;
    for (int j = -r; j <= r; ++j) total += uint32_t(r + 1 - std::abs(j)) * columns[c0 + j][l];
    // `back` sums the r + 1 columns up to and including the centre, whose weights fall by one at
    // the next step; `ahead` sums the r + 1 columns after it, whose weights rise by one.
    for (int j = 1; j <= r + 1; ++j) back += columns[j][l];
    for (int j = r + 2; j <= 2 * r + 2; ++j) ahead += columns[j][l];
    for (int i = 0; i < count; ++i) {
      out[16 * i + l] = uint8_t(d(total));
      // The total must move before the two side sums do, since it needs their values for the
      // current centre. The difference may wrap below zero, but unsigned addition brings the total
      // back to its true value.
      total += ahead - back;
      // The next centre leaves `ahead` and joins `back`, so it is used in both updates.
      const uint32_t e = columns[i + r + 2][l];
      back += e - columns[i + 1][l];
      ahead += columns[i + 2 * r + 3][l] - e;
    }
  }
}

void scaleGeneric(uint8_t* out, const float* const* rows, const float* weights, int taps, int count) {
  for (int c = 0; c < count; ++c) {
    float v = 0;
    for (int k = 0; k < taps; ++k) v += weights[k] * rows[k][c];
    // The half is added in double: in float, a value just under 0.5 could round up to 1.0 in the
    // sum and come out as 1 instead of 0.
    out[c] = uint8_t(std::min(255.0, double(v) + 0.5));  // v >= 0: half away from zero
  }
}

// Runs the same three sums down the rows, with the centre of output row y at rows[y + r]. The sums
// belong to the caller and are left ready for the row after the last, so consecutive calls
// continue one another. The height has to be a multiple of 4, because a pixel is written only
// after its fourth row. A null row counts as zeros.
void downGeneric(const uint8_t* const* rows, int x, int count, int height, int r, captionDivider d,
                 const uint32_t* saturation, uint32_t* total, uint32_t* back, uint32_t* ahead, uint8_t* out,
                 int outStride) {
  for (int c = 0; c < count; c += 4) {
    uint32_t halo[4] = {};
    for (int y = 0; y < height; ++y) {
      const uint8_t* entering = rows[y + r + 1];
      const uint8_t* leaving = rows[y];
      const uint8_t* far = rows[y + 2 * r + 2];
      for (int k = 0; k < 4 && c + k < count; ++k) {
        const int i = c + k;
        // Each blurred sample is truncated to a byte and saturated before the 16 are averaged;
        // averaging first would give other bytes, as the curve is not linear.
        halo[k] += saturation[d(total[i])];
        total[i] += ahead[i] - back[i];
        const uint32_t e = entering ? entering[x + i] : 0;
        back[i] += e - (leaving ? leaving[x + i] : 0);
        ahead[i] += (far ? far[x + i] : 0) - e;
      }
      if ((y & 3) == 3) {
        // Full shadow is 16 * 255 = 4080, so 4080 / 16 * 127 >> 8 = 126 is the highest opacity,
        // about half. Both truncations are part of the result.
        out[size_t(y / 4) * outStride + c / 4] = uint8_t((((halo[0] + halo[1] + halo[2] + halo[3]) / 16) * 127) >> 8);
        halo[0] = halo[1] = halo[2] = halo[3] = 0;
      }
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels at a time in 16-bit lanes: (c a + p (255 - a) + 127) / 255 with
// the division as (x + 1 + (x >> 8)) >> 8, exact for these x; the alpha lane
// blends with opacity 0 and so keeps its value.
__attribute__((target("avx2"))) void blendAVX2(uint8_t* pixels, const uint8_t* opacity, int count,
                                               uint32_t color) {
  const __m256i ink = _mm256_setr_epi16(int16_t(color >> 16 & 255), int16_t(color >> 8 & 255), int16_t(color & 255),
                                        0, int16_t(color >> 16 & 255), int16_t(color >> 8 & 255),
                                        int16_t(color & 255), 0, int16_t(color >> 16 & 255),
                                        int16_t(color >> 8 & 255), int16_t(color & 255), 0,
                                        int16_t(color >> 16 & 255), int16_t(color >> 8 & 255), int16_t(color & 255), 0);
  // opacity byte i to the three colour lanes of pixel i, zero to its alpha
  const __m128i spread = _mm_setr_epi8(0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1);
  // The largest sum is 255 * 255 + 127 = 65152, and the division adds at most 255 more, so
  // unsigned 16-bit lanes never overflow.
  const __m256i k255 = _mm256_set1_epi16(255), k127 = _mm256_set1_epi16(127), k1 = _mm256_set1_epi16(1);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    uint32_t four;
    std::memcpy(&four, opacity + i, 4);
    if (four == 0) continue;
    const __m256i a = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(_mm_cvtsi32_si128(int(four)), spread));
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 4 * i));
    const __m256i p = _mm256_cvtepu8_epi16(bytes);
    __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(ink, a), _mm256_mullo_epi16(p, _mm256_sub_epi16(k255, a)));
    x = _mm256_add_epi16(x, k127);
    const __m256i q = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, k1), _mm256_srli_epi16(x, 8)), 8);
    // Packing the two 128-bit halves explicitly keeps the pixels in order; a 256-bit pack would
    // work within each half.
    const __m128i packed = _mm_packus_epi16(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 4 * i), packed);
  }
  // Up to three pixels are left, too few for a 16-byte load.
  blendGeneric(pixels + 4 * i, opacity + i, count - i, color);
}

// floor(t / d) in each 32-bit lane: the 64-bit products of the even and of
// the odd lanes, shifted.
__attribute__((target("avx2"))) inline __m256i divideAVX2(__m256i t, __m256i multiplier, __m128i shift) {
  // The multiply uses only the low 32 bits of each 64-bit lane, hence one pass for the even lanes
  // and, after shifting t down, one for the odd.
  const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(t, multiplier), shift);
  const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(t, 32), multiplier), shift);
  return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

// Sixteen columns (four pixels) down the rows with their running sums in
// registers; the saturated shadow is gathered from the table.
__attribute__((target("avx2"))) void downAVX2(const uint8_t* const* rows, int x, int count, int height, int r,
                                              captionDivider d, const uint32_t* saturation, uint32_t* total,
                                              uint32_t* back, uint32_t* ahead, uint8_t* out, int outStride) {
  // The vector path loads 16 bytes per row and 16 sums per array, so a narrower block at the right
  // edge goes to the scalar loop, which keeps the sums in the same layout.
  if (count < 16) {
    downGeneric(rows, x, count, height, r, d, saturation, total, back, ahead, out, outStride);
    return;
  }
  const __m256i multiplier = _mm256_set1_epi64x(d.multiplier);
  const __m128i shift = _mm_cvtsi32_si128(d.shift);
  const int* table = reinterpret_cast<const int*>(saturation);
  const __m128i zero = _mm_setzero_si128();
  auto load = [&](const uint8_t* row) __attribute__((target("avx2"))) {
    return row ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)) : zero;
  };
  __m256i tl = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(total));
  __m256i th = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(total + 8));
  __m256i bl = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(back));
  __m256i bh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(back + 8));
  __m256i al = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ahead));
  __m256i ah = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ahead + 8));
  __m256i gl = _mm256_setzero_si256(), gh = gl, hl = gl, hh = gl;
  bool still = false;  // the sums have stopped moving, and gl, gh are their shadow
  for (int y = 0; y < height; ++y) {
    const __m128i e = load(rows[y + r + 1]), l = load(rows[y]), f = load(rows[y + 2 * r + 2]);
    // True when the entering, leaving and far samples match in all 16 columns, so this step cannot
    // change either side sum.
    const bool alike = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(e, l), _mm_cmpeq_epi8(f, e))) == 0xFFFF;
    if (!(still && alike)) {
      // no shadow needs no lookup (the space around and between the letters)
      gl = _mm256_testz_si256(tl, tl) ? tl : _mm256_i32gather_epi32(table, divideAVX2(tl, multiplier, shift), 4);
      // The zero total can stand for its own shadow because entry 0 of the saturation curve is 0.
      gh = _mm256_testz_si256(th, th) ? th : _mm256_i32gather_epi32(table, divideAVX2(th, multiplier, shift), 4);
      tl = _mm256_add_epi32(tl, _mm256_sub_epi32(al, bl));
      th = _mm256_add_epi32(th, _mm256_sub_epi32(ah, bh));
      const __m256i el = _mm256_cvtepu8_epi32(e), eh = _mm256_cvtepu8_epi32(_mm_srli_si128(e, 8));
      bl = _mm256_add_epi32(bl, _mm256_sub_epi32(el, _mm256_cvtepu8_epi32(l)));
      bh = _mm256_add_epi32(bh, _mm256_sub_epi32(eh, _mm256_cvtepu8_epi32(_mm_srli_si128(l, 8))));
      al = _mm256_add_epi32(al, _mm256_sub_epi32(_mm256_cvtepu8_epi32(f), el));
      ah = _mm256_add_epi32(ah, _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(f, 8)), eh));
      const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi32(al, bl), _mm256_cmpeq_epi32(ah, bh));
      // Equal side sums alone are not enough: `alike` shows they were already equal before this
      // row, so the total did not move and gl, gh still match it.
      still = alike && _mm256_movemask_epi8(same) == -1;
    }
    // Outside the test above, since a row that stands still adds its shadow to the pixel too.
    hl = _mm256_add_epi32(hl, gl);
    hh = _mm256_add_epi32(hh, gh);
    if ((y & 3) == 3) {
      // the four lanes of each pixel summed: pixels 0, 2 | 1, 3 after two
      // rounds of pairwise adds
      const __m256i pairs = _mm256_hadd_epi32(hl, hh);
      const __m256i sums = _mm256_hadd_epi32(pairs, pairs);
      // The pairwise adds stay within 128-bit halves. hl holds pixels 0 and 1 and hh pixels 2 and
      // 3, so the low half ends with pixels 0 and 2, the high half with 1 and 3.
      const uint32_t p0 = uint32_t(_mm256_extract_epi32(sums, 0)), p2 = uint32_t(_mm256_extract_epi32(sums, 1));
      const uint32_t p1 = uint32_t(_mm256_extract_epi32(sums, 4)), p3 = uint32_t(_mm256_extract_epi32(sums, 5));
      uint8_t* o = out + size_t(y / 4) * outStride;
      o[0] = uint8_t(((p0 / 16) * 127) >> 8);
      o[1] = uint8_t(((p1 / 16) * 127) >> 8);
      o[2] = uint8_t(((p2 / 16) * 127) >> 8);
      o[3] = uint8_t(((p3 / 16) * 127) >> 8);
      hl = hh = _mm256_setzero_si256();
    }
  }
  // Hands the sums back for the next block of rows, which may be done in a later call.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(total), tl);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(total + 8), th);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(back), bl);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(back + 8), bh);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(ahead), al);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(ahead + 8), ah);
}

// Eight columns at a time, multiplied and added in the order of the taps,
// rounded in double precision.
__attribute__((target("avx2"))) void scaleAVX2(uint8_t* out, const float* const* rows, const float* weights,
                                               int taps, int count) {
  const __m256d half = _mm256_set1_pd(0.5), top = _mm256_set1_pd(255.0);
  int c = 0;
  for (; c + 8 <= count; c += 8) {
    __m256 v = _mm256_setzero_ps();
    for (int k = 0; k < taps; ++k) {
      // Multiply and add are separate steps, as a fused one would round once instead of twice and
      // could change the last bit.
      v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_set1_ps(weights[k]), _mm256_loadu_ps(rows[k] + c)));
    }
    const __m256d lo = _mm256_min_pd(_mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)), half), top);
    const __m256d hi = _mm256_min_pd(_mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)), half), top);
    // Truncation after adding the half rounds as the scalar cast does; the values are capped at
    // 255 beforehand, so the packs do not clip them further.
    const __m128i words = _mm_packs_epi32(_mm256_cvttpd_epi32(lo), _mm256_cvttpd_epi32(hi));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c), _mm_packus_epi16(words, words));
  }
  // The last columns, up to seven, follow the same arithmetic one at a time.
  for (; c < count; ++c) {
    float v = 0;
    for (int k = 0; k < taps; ++k) v += weights[k] * rows[k][c];
    out[c] = uint8_t(std::min(255.0, double(v) + 0.5));
  }
}

// Sixteen rows at once, their running sums in registers.
__attribute__((target("avx2"))) void acrossAVX2(uint8_t* out, const uint8_t* const* columns, int count, int r,
                                                captionDivider d) {
  const __m256i multiplier = _mm256_set1_epi64x(d.multiplier);
  const __m128i shift = _mm_cvtsi32_si128(d.shift);
  auto widen = [](const uint8_t* p, __m256i& lo, __m256i& hi) __attribute__((target("avx2"))) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    lo = _mm256_cvtepu8_epi32(v);
    hi = _mm256_cvtepu8_epi32(_mm_srli_si128(v, 8));
  };
  __m256i tl = _mm256_setzero_si256(), th = tl, bl = tl, bh = tl, al = tl, ah = tl, lo, hi;
  const int c0 = r + 1;
  // The first window is summed in full with its weights, r + 1 at the centre down to 1 at the
  // ends; later positions only adjust it.
  for (int j = -r; j <= r; ++j) {
    widen(columns[c0 + j], lo, hi);
    const __m256i w = _mm256_set1_epi32(r + 1 - std::abs(j));
    tl = _mm256_add_epi32(tl, _mm256_mullo_epi32(w, lo));
    th = _mm256_add_epi32(th, _mm256_mullo_epi32(w, hi));
  }
  for (int j = 1; j <= r + 1; ++j) {
    widen(columns[j], lo, hi);
    bl = _mm256_add_epi32(bl, lo), bh = _mm256_add_epi32(bh, hi);
  }
  for (int j = r + 2; j <= 2 * r + 2; ++j) {
    widen(columns[j], lo, hi);
    al = _mm256_add_epi32(al, lo), ah = _mm256_add_epi32(ah, hi);
  }
  // Over samples that are all alike (most of them, inside and around large
  // letters) the sums stand still: once the sums ahead and behind agree and
  // the entering, leaving and far samples are equal, nothing changes.
  bool still = false;
  __m128i previous = _mm_setzero_si128();
  for (int i = 0; i < count; ++i) {
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns[i + r + 2]));
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns[i + 1]));
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns[i + 2 * r + 3]));
    const bool alike = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(e, l), _mm_cmpeq_epi8(f, e))) == 0xFFFF;
    if (still && alike) {
      // The total is unchanged since `previous` was computed, so its 16 bytes are valid here as
      // well.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), previous);
      continue;
    }
    const __m256i ql = divideAVX2(tl, multiplier, shift), qh = divideAVX2(th, multiplier, shift);
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(ql, qh), 0xD8);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
    previous = _mm256_castsi256_si128(bytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), previous);
    tl = _mm256_add_epi32(tl, _mm256_sub_epi32(al, bl));
    th = _mm256_add_epi32(th, _mm256_sub_epi32(ah, bh));
    const __m256i el = _mm256_cvtepu8_epi32(e), eh = _mm256_cvtepu8_epi32(_mm_srli_si128(e, 8));
    const __m256i ll = _mm256_cvtepu8_epi32(l), lh = _mm256_cvtepu8_epi32(_mm_srli_si128(l, 8));
    const __m256i fl = _mm256_cvtepu8_epi32(f), fh = _mm256_cvtepu8_epi32(_mm_srli_si128(f, 8));
    bl = _mm256_add_epi32(bl, _mm256_sub_epi32(el, ll));
    bh = _mm256_add_epi32(bh, _mm256_sub_epi32(eh, lh));
    al = _mm256_add_epi32(al, _mm256_sub_epi32(fl, el));
    ah = _mm256_add_epi32(ah, _mm256_sub_epi32(fh, eh));
    // the output stays too once the total has stopped moving
    const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi32(al, bl), _mm256_cmpeq_epi32(ah, bh));
    still = alike && _mm256_movemask_epi8(same) == -1;
  }
}

// 16 x 16 blocks by four rounds of interleaving rows i and i + 8.
__attribute__((target("sse2"))) void transposeSSE2(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                                                   int rows, int cols) {
  // Only whole 16 x 16 blocks go through the registers; the remainders are left to
  // transposeGeneric.
  const int fullRows = rows & ~15, fullCols = cols & ~15;
  // down the source for each band of columns, so that each destination row
  // is written in order
  for (int c0 = 0; c0 < fullCols; c0 += 16) {
    for (int r0 = 0; r0 < fullRows; r0 += 16) {
      __m128i v[16], t[16];
      for (int i = 0; i < 16; ++i) {
        v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t(r0 + i) * srcStride + c0));
      }
      // Seen as an 8-bit address, row then column, each round rotates a byte's place left by one
      // bit, and four rounds swap the two halves. The byte at row 1, column 0 goes 0x10, 0x20,
      // 0x40, 0x80, 0x01 and ends at row 0, column 1.
      for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 8; ++i) {
          t[2 * i] = _mm_unpacklo_epi8(v[i], v[i + 8]);
          t[2 * i + 1] = _mm_unpackhi_epi8(v[i], v[i + 8]);
        }
        for (int i = 0; i < 16; ++i) v[i] = t[i];
      }
      for (int i = 0; i < 16; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + size_t(c0 + i) * dstStride + r0), v[i]);
      }
    }
  }
  // the edges
  if (fullCols < cols) transposeGeneric(src + fullCols, srcStride, dst + size_t(fullCols) * dstStride, dstStride, rows, cols - fullCols);
  // The call before took the right-hand columns over all rows, corner included, so only the bottom
  // rows of the full columns remain. A band of fewer than 16 rows has no full block and goes
  // wholly through these two calls.
  if (fullRows < rows) transposeGeneric(src + size_t(fullRows) * srcStride, srcStride, dst + fullRows, dstStride, rows - fullRows, fullCols);
}

// Everything here needs AVX2 except the transpose, which uses SSE2, so one check for AVX2 covers
// the whole set.
const captionKernels avx2Kernels{"avx2", blendAVX2, downAVX2, acrossAVX2, transposeSSE2, scaleAVX2};
#endif

const captionKernels genericKernels{"generic", blendGeneric, downGeneric, acrossGeneric, transposeGeneric,
                                    scaleGeneric};

}  // namespace

// Gives the scalar loops whatever the processor supports, unlike fastCaptionKernels.
const captionKernels& genericCaptionKernels() { return genericKernels; }

// Asks the processor on the first call and keeps the answer in a local static, whose
// initialisation is thread-safe, so later calls just return the same set. Other architectures get
// the scalar set.
const captionKernels& fastCaptionKernels() {
#if defined(__x86_64__) || defined(__i386__)
  static const captionKernels& chosen = __builtin_cpu_supports("avx2") ? avx2Kernels : genericKernels;
  return chosen;
#else
  return genericKernels;
#endif
}

// Takes four bytes per pixel and one opacity byte each, with the colour as 0xRRGGBB. The pixels'
// alpha stays as it is, and a count of 0 does nothing.
void blendCaptionRow(uint8_t* pixels, const uint8_t* opacity, int count, uint32_t color) {
  fastCaptionKernels().blend(pixels, opacity, count, color);
}

}  // namespace bassdrune
