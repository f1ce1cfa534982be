#include "gfx/internal/simd/simd.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace gfx::internal::simd {
namespace {

TEST(Selection, FollowsTheFeatures) {
  struct Case {
    Features f;
    std::string_view want;
  };
  const Case cases[] = {
      {{}, "generic"},
      {{.SSE2 = false, .SSSE3 = true, .SSE41 = true, .AVX2 = true}, "generic"},  // nothing without SSE2
      {{.SSE2 = true}, "sse2"},
      {{.SSE2 = true, .SSE41 = true}, "sse2"},  // SSE4.1 alone is not enough
      {{.SSE2 = true, .SSSE3 = true, .SSE41 = true}, "sse41"},
      {{.SSE2 = true, .AVX2 = true}, "avx2"},
  };
  for (const auto& c : cases) EXPECT_EQ(ForFeatures(c.f).Name, c.want);
}

TEST(Selection, ForcingOverridesTheDetectedChoice) {
  const std::string_view natural = Current().Name;
  EXPECT_EQ(natural, ForFeatures(DetectedFeatures()).Name);
  {
    ScopedForceGeneric force;
    EXPECT_EQ(Current().Name, "generic");
  }
  EXPECT_EQ(Current().Name, natural);
}

// Hand-worked pixels of both blends.
TEST(BlendColorHspanRGBA, BlendsKnownPixels) {
  struct Case {
    bool pre;
    uint8_t dst[4], src[4], cover, want[4];
  };
  const Case cases[] = {
      // premultiplied half-red over opaque blue
      {true, {0, 0, 255, 255}, {128, 0, 0, 128}, 255, {128, 0, 127, 255}},
      // the same at half coverage: f = 64, r' = 64
      {true, {0, 0, 255, 255}, {128, 0, 0, 128}, 128, {64, 0, 191, 255}},
      // transparent source or zero coverage leave the pixel alone
      {true, {1, 2, 3, 4}, {0, 0, 0, 0}, 255, {1, 2, 3, 4}},
      {true, {1, 2, 3, 4}, {9, 9, 9, 9}, 0, {1, 2, 3, 4}},
      // straight half-red over opaque blue: colours lerp by 128/255
      {false, {0, 0, 255, 255}, {255, 0, 0, 128}, 255, {128, 0, 127, 255}},
      // straight opaque source replaces the pixel
      {false, {10, 20, 30, 40}, {200, 100, 50, 255}, 255, {200, 100, 50, 255}},
      // straight over transparent: alpha becomes the source alpha
      {false, {0, 0, 0, 0}, {255, 255, 255, 64}, 255, {64, 64, 64, 64}},
  };
  for (const auto& c : cases) {
    for (const Kernels* k : {&GenericKernels(), &SSE41Kernels(), &AVX2Kernels()}) {
      if (k == &SSE41Kernels() && !DetectedFeatures().SSE41) continue;
      if (k == &AVX2Kernels() && !(DetectedFeatures().AVX2 && DetectedFeatures().SSE41)) continue;
      uint8_t d[4] = {c.dst[0], c.dst[1], c.dst[2], c.dst[3]};
      k->BlendColorHspanRGBA(d, c.src, &c.cover, 1, c.pre);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(d[i], c.want[i]) << k->Name << " channel " << i;
    }
  }
}

// Every set gives the generic set's bytes, premultiplied or straight, with or
// without covers, over random pixels that include the extreme values.
TEST(BlendColorHspanRGBA, AllSetsAgreeWithGeneric) {
  const Features have = DetectedFeatures();
  std::mt19937 rng(7);
  auto byte = [&] {
    const uint32_t r = rng() % 6;
    return static_cast<uint8_t>(r == 0 ? 0 : r == 1 ? 255 : rng() & 255);
  };
  const int n = 4099;
  std::vector<uint8_t> dst(4 * n), src(4 * n), covers(n);
  for (auto& b : dst) b = byte();
  for (int i = 0; i < n; ++i) {
    covers[i] = byte();
    const uint8_t a = byte();
    src[4 * i + 3] = a;
    for (int ch = 0; ch < 3; ++ch) src[4 * i + ch] = byte();
  }
  struct Set {
    const Kernels* k;
    bool usable;
  };
  const Set sets[] = {{&SSE2Kernels(), have.SSE2}, {&SSE41Kernels(), have.SSE41}, {&AVX2Kernels(), have.AVX2 && have.SSE41}};
  int compared = 0;
  for (bool pre : {true, false}) {
    for (bool withCovers : {true, false}) {
      std::vector<uint8_t> want = dst;
      GenericKernels().BlendColorHspanRGBA(want.data(), src.data(), withCovers ? covers.data() : nullptr, n, pre);
      ASSERT_NE(want, dst);
      for (const Set& s : sets) {
        if (!s.usable) continue;
        std::vector<uint8_t> got = dst;
        s.k->BlendColorHspanRGBA(got.data(), src.data(), withCovers ? covers.data() : nullptr, n, pre);
        EXPECT_EQ(got, want) << s.k->Name << " premultiplied=" << pre << " covers=" << withCovers;
        ++compared;
      }
    }
  }
  if (compared == 0) GTEST_SKIP() << "no SIMD set runs on this processor";
}

// The kernel sets this processor can run, with the features that select them.
std::vector<std::pair<const Kernels*, Features>> RunnableSets() {
  const Features have = DetectedFeatures();
  std::vector<std::pair<const Kernels*, Features>> sets = {{&GenericKernels(), Features{}}};
  if (have.SSE2) sets.push_back({&SSE2Kernels(), Features{.SSE2 = true}});
  if (have.SSE2 && have.SSSE3 && have.SSE41) {
    sets.push_back({&SSE41Kernels(), Features{.SSE2 = true, .SSSE3 = true, .SSE41 = true}});
  }
  if (have.SSE2 && have.AVX2) sets.push_back({&AVX2Kernels(), Features{.SSE2 = true, .AVX2 = true}});
  return sets;
}

// Hand-worked samples of a 2x2 image (positions in 1/256 pixel, the half
// pixel already taken off).
TEST(BilinearSpanRGBA, SamplesKnownPositions) {
  const uint8_t img[16] = {0, 0, 0, 255, 255, 255, 255, 255,  // black, white
                           100, 0, 0, 100, 0, 0, 0, 0};       // dark red, transparent
  const BilinearSource src{img, 8, 2, 2};
  struct Case {
    int32_t xh, yh;
    uint8_t want[4];
  } cases[] = {
      {0, 0, {0, 0, 0, 255}},            // on a pixel
      {256, 256, {0, 0, 0, 0}},          // on the last pixel
      {128, 0, {128, 128, 128, 255}},    // half-way across: 32768 + 255*32768*256 rounds up
      {64, 0, {64, 64, 64, 255}},        // a quarter: 255*64/256 = 63.75
      {0, 128, {50, 0, 0, 178}},         // half-way down: 177.5 rounds up
      {-300, -300, {0, 0, 0, 255}},      // far up and left: the corner
      {5000, 128, {128, 128, 128, 128}}, // right of the image: its last column, half-way down
  };
  for (const auto& [set, features] : RunnableSets()) {
    for (const Case& c : cases) {
      uint8_t got[4];
      set->BilinearSpanRGBA(got, src, &c.xh, &c.yh, 1);
      for (int ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(got[ch], c.want[ch]) << set->Name << " at " << c.xh << "," << c.yh << " channel " << ch;
      }
    }
  }
}

// Every set gives the generic set's bytes over random images (with rows in
// either direction) and random positions in and around them, for every
// count (the vector kernels finish odd runs on their own).
TEST(BilinearSpanRGBA, AllSetsAgreeWithGeneric) {
  std::mt19937 rng(11);
  const auto sets = RunnableSets();
  if (sets.size() == 1) GTEST_SKIP() << "no SIMD set runs on this processor";
  struct Size {
    int w, h;
  } sizes[] = {{1, 1}, {2, 1}, {1, 9}, {3, 3}, {17, 5}, {64, 64}};
  for (const Size& sz : sizes) {
    for (bool bottomUp : {false, true}) {
      const int stride = 4 * sz.w + 12;  // rows padded
      std::vector<uint8_t> pix(static_cast<size_t>(stride) * sz.h);
      for (auto& b : pix) {
        const uint32_t r = rng() % 4;
        b = static_cast<uint8_t>(r == 0 ? 0 : r == 1 ? 255 : rng() & 255);
      }
      BilinearSource src{pix.data(), stride, sz.w, sz.h};
      if (bottomUp) src = BilinearSource{pix.data() + static_cast<ptrdiff_t>(sz.h - 1) * stride, -stride, sz.w, sz.h};
      for (int count : {1, 2, 3, 4, 5, 7, 8, 63, 64, 301}) {
        std::vector<int32_t> xs(static_cast<size_t>(count)), ys(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
          xs[static_cast<size_t>(i)] = static_cast<int32_t>(rng() % static_cast<uint32_t>((sz.w + 4) * 256)) - 512;
          ys[static_cast<size_t>(i)] = static_cast<int32_t>(rng() % static_cast<uint32_t>((sz.h + 4) * 256)) - 512;
        }
        std::vector<uint8_t> want(4 * static_cast<size_t>(count));
        GenericKernels().BilinearSpanRGBA(want.data(), src, xs.data(), ys.data(), count);
        for (const auto& [set, features] : sets) {
          std::vector<uint8_t> got(want.size(), 0xEE);
          set->BilinearSpanRGBA(got.data(), src, xs.data(), ys.data(), count);
          ASSERT_EQ(got, want) << set->Name << " " << sz.w << "x" << sz.h << " bottom-up " << bottomUp << " count "
                               << count;
        }
      }
    }
  }
}

}  // namespace
}  // namespace gfx::internal::simd
