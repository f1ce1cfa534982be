// The per-row kernels of the caption painter, in a plain set and a vectorised
// one (AVX2, with SSE2 transposes) that give the same bytes; the plain set is
// their reference. The vectorised set is chosen once per process when the
// processor has AVX2.
#pragma once

#include <cstdint>

namespace bassdrune {

// floor(n / d) for every n from 0 to a limit, by one multiply and a shift:
// with 2^shift > limit (d - 1) and multiplier = ceil(2^shift / d), the error
// of n * multiplier / 2^shift stays below 1/d, so the floor is exact.
struct captionDivider {
  captionDivider(uint32_t divisor, uint32_t limit);
  uint32_t operator()(uint32_t n) const { return uint32_t((uint64_t(n) * multiplier) >> shift); }
  uint32_t divisor = 1;
  uint32_t multiplier = 1;
  int shift = 0;
};

// The per-row kernels behind glowMap and blendCaptionRow.
struct captionKernels {
  const char* name;
  void (*blend)(uint8_t* pixels, const uint8_t* opacity, int count, uint32_t color);
  // The vertical blur of up to 16 columns x .. x + count - 1 down `height`
  // rows (a multiple of 4), reduced as the glow: rows[k] is row k - r of the
  // block, horizontally blurred (null: zero), for k = 0 .. height + 2r + 1;
  // the sums of the columns at the first row are in total, back and ahead
  // and are left there for the row after the last; every fourth row writes
  // the glow opacities of the count / 4 pixels to out (rows outStride apart).
  void (*down)(const uint8_t* const* rows, int x, int count, int height, int radius, captionDivider d,
               const uint32_t* saturation, uint32_t* total, uint32_t* back, uint32_t* ahead, uint8_t* out,
               int outStride);
  // The horizontal blur of 16 rows at once: columns[c] holds the 16 samples
  // of column c - r - 1, for c = 0 .. count + 2r + 2, and out[16 i + l] is
  // the blurred sample i of row l.
  void (*across)(uint8_t* out, const uint8_t* const* columns, int count, int radius, captionDivider d);
  // dst[c * dstStride + r] = src[r * srcStride + c] for rows x cols bytes.
  void (*transpose)(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int rows, int cols);
  // One row of the caption resampler: out[c] = the sum over the taps of
  // weights[k] * rows[k][c] (single precision, in tap order, no fused
  // multiply-add), rounded half away from zero and limited to 255.
  void (*scale)(uint8_t* out, const float* const* rows, const float* weights, int taps, int count);
};
const captionKernels& genericCaptionKernels();
// The vectorised set when the processor has AVX2, else the generic one.
const captionKernels& fastCaptionKernels();

// Blends count pixels (RGBA) towards the colour by one opacity each, as
// paintInk does; alpha stays.
void blendCaptionRow(uint8_t* pixels, const uint8_t* opacity, int count, uint32_t color);

}  // namespace bassdrune
