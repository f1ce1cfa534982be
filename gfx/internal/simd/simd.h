// Pixel kernels chosen once per process from the processor's features.
//
// Every kernel set computes exactly the same bytes; the sets differ only in
// how they get there (the premultiplied formula vectorised with SSE2 and,
// eight pixels at a time, with AVX2; the straight-alpha one with SSE4.1;
// bilinear sampling two pixels at a time with SSE2 and four at a time with
// AVX2). The set in use is picked at first use from the detected
// features (no SSE2: "generic"; AVX2: "avx2"; SSSE3 and SSE4.1: "sse41";
// otherwise "sse2"). Tests can install a forced feature set, for example to
// run the generic kernels on a processor that has every extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace gfx::internal::simd {

struct Features {
  bool SSE2 = false;
  bool SSSE3 = false;
  bool SSE41 = false;
  bool AVX2 = false;

  friend bool operator==(const Features&, const Features&) = default;
};

// Blends count source pixels (RGBA8 bytes) into count destination pixels with
// one coverage byte each. A premultiplied source is composited source-over as
// d = s*c + d - d*(sa*c); a straight-alpha source moves each colour channel
// of d towards s by sa*c and the alpha towards 255 by the same amount. All
// products are rounded 8-bit products.
using BlendColorHspanRGBAFunc = void (*)(uint8_t* dst, const uint8_t* src, const uint8_t* covers, int count,
                                         bool premultiplied);

// An RGBA8 image for the bilinear kernels: each of its Height rows holds at
// least 4*Width readable bytes, and row y starts at Pix + y*Stride (Stride
// may be negative). Width and Height are positive.
struct BilinearSource {
  const uint8_t* Pix = nullptr;
  ptrdiff_t Stride = 0;
  int Width = 0;
  int Height = 0;
};

// Samples count pixels of src into dst (RGBA8, 4 bytes each). Pixel i blends
// the 2x2 block whose top-left tap is (xh[i] >> 8, yh[i] >> 8), with the
// fractions fx = xh[i] & 255 and fy = yh[i] & 255: each channel is
// (32768 + p00(256-fx)(256-fy) + p10 fx(256-fy) + p01(256-fx)fy + p11 fx fy) >> 16.
// Taps outside the image repeat its nearest edge pixel. Positions are in
// 1/256 pixel with the half-pixel offset already taken off, and lie within
// -2^30..2^30.
using BilinearSpanRGBAFunc = void (*)(uint8_t* dst, const BilinearSource& src, const int32_t* xh, const int32_t* yh,
                                      int count);

struct Kernels {
  std::string_view Name;
  BlendColorHspanRGBAFunc BlendColorHspanRGBA;
  BilinearSpanRGBAFunc BilinearSpanRGBA;
};

// The processor's features, detected once.
Features DetectedFeatures();

// The kernel set the selection rule gives for a feature set.
const Kernels& ForFeatures(const Features& f);

// The kernel set in use: the one for the forced features when a forced set is
// installed, else the one chosen once for the detected features.
const Kernels& Current();

// Installs a forced feature set, or removes it with std::nullopt.
void ForceFeatures(std::optional<Features> f);

// Forces the generic kernels for the lifetime of the object (tests).
class ScopedForceGeneric {
 public:
  ScopedForceGeneric() { ForceFeatures(Features{}); }
  ~ScopedForceGeneric() { ForceFeatures(std::nullopt); }
  ScopedForceGeneric(const ScopedForceGeneric&) = delete;
  ScopedForceGeneric& operator=(const ScopedForceGeneric&) = delete;
};

// The individual sets, for comparing them with each other.
const Kernels& GenericKernels();
const Kernels& SSE2Kernels();
const Kernels& SSE41Kernels();
const Kernels& AVX2Kernels();

}  // namespace gfx::internal::simd
