#include "plugins/bass/bass-drune/captions_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "plugins/bass/bass-drune/captions_compositor.h"

namespace bassdrune {
namespace {

TEST(CaptionKernels, DividerIsExactForEveryRadiusTheToolsAccept) {
  // panel-render takes glows up to 1000 tenths of a pixel: radius 400
  for (int r = 0; r <= captionGlowRadius(1000); ++r) {
    const uint32_t d = uint32_t(r + 1) * uint32_t(r + 1);
    const captionDivider divide(d, 255 * d);
    for (uint32_t q = 0; q <= 255; ++q) {
      // the first and the last total of each quotient
      for (uint32_t n : {q * d, q * d + d - 1}) {
        if (n <= 255 * d) {
          ASSERT_EQ(divide(n), n / d) << "radius " << r << ", total " << n;
        }
      }
    }
  }
  // the total a 40-bit reciprocal took one too far
  EXPECT_EQ(captionDivider(264 * 264, 255 * 264 * 264)(17702783), 253u);
}

TEST(CaptionKernels, VectorKernelsGiveThePlainKernelsBytes) {
  const captionKernels& plain = genericCaptionKernels();
  const captionKernels& fast = fastCaptionKernels();
  std::mt19937 rng(5);

  // blending: every pixel value under every opacity towards every level
  std::vector<uint8_t> opacity(256), row(256 * 4), a, b;
  for (int i = 0; i < 256; ++i) opacity[i] = uint8_t(i);
  for (int ink = 0; ink < 256; ++ink) {
    const uint32_t color = uint32_t(ink) << 16 | uint32_t(255 - ink) << 8 | uint32_t(ink / 2);
    for (int p = 0; p < 256; ++p) {
      for (int i = 0; i < 256; ++i) row[4 * i] = row[4 * i + 1] = row[4 * i + 2] = uint8_t(p), row[4 * i + 3] = 77;
      a = b = row;
      plain.blend(a.data(), opacity.data(), 256, color);
      fast.blend(b.data(), opacity.data(), 256, color);
      ASSERT_EQ(a, b) << "ink " << ink << ", pixel " << p;
    }
  }

  // the horizontal blur of 16 rows, with zero columns among the others
  for (int r : {1, 6, 13, 40, 263}) {
    for (int count : {1, 5, 37, 90}) {
      const captionDivider d(uint32_t(r + 1) * (r + 1), 255 * uint32_t(r + 1) * (r + 1));
      std::vector<std::vector<uint8_t>> columns(size_t(count) + 2 * r + 3, std::vector<uint8_t>(16));
      std::vector<const uint8_t*> pointers;
      for (size_t c = 0; c < columns.size(); ++c) {
        const bool flat = (c / 9) % 3 == 1;  // runs of alike columns
        if (c % 7 != 3 || flat) {
          for (auto& v : columns[c]) v = flat ? 200 : rng() % 3 ? uint8_t(rng()) : 255;
        }
        pointers.push_back(columns[c].data());
      }
      std::vector<uint8_t> want(size_t(16) * count), got(want.size());
      plain.across(want.data(), pointers.data(), count, r, d);
      fast.across(got.data(), pointers.data(), count, r, d);
      ASSERT_EQ(want, got) << "radius " << r << ", count " << count;
    }
  }

  // the vertical blur and glow of 16 columns and of fewer, with zero rows
  std::array<uint32_t, 256> saturation{};
  for (int i = 0; i < 256; ++i) saturation[i] = captionShadowSaturation()[i];
  for (int r : {1, 6, 40}) {
    for (int count : {16, 12}) {
      const int height = 160, n = 40;
      const captionDivider d(uint32_t(r + 1) * (r + 1), 255 * uint32_t(r + 1) * (r + 1));
      std::vector<std::vector<uint8_t>> rows(size_t(height) + 2 * r + 2, std::vector<uint8_t>(n));
      std::vector<const uint8_t*> pointers;
      for (size_t k = 0; k < rows.size(); ++k) {
        const bool flat = (k / 8) % 3 == 1;  // runs of alike rows
        for (auto& v : rows[k]) v = flat ? 200 : uint8_t(rng());
        // some zero rows, and a run of them longer than any blur here
        const bool zero = k % 11 == 5 || (k >= 20 && k < 110);
        pointers.push_back(zero ? nullptr : rows[k].data());
      }
      // the column sums at the first row, as glowMap starts them
      std::vector<uint32_t> total(count), back(count), ahead(count);
      for (int j = -r; j <= r + 1; ++j) {
        const uint8_t* row = pointers[size_t(j + r)];
        for (int i = 0; row && i < count; ++i) {
          if (j <= r) total[i] += uint32_t(r + 1 - std::abs(j)) * row[4 + i];
          (j <= 0 ? back : ahead)[i] += row[4 + i];
        }
      }
      auto t2 = total, b2 = back, a2 = ahead;
      std::vector<uint8_t> want(size_t(height / 4) * 8, 9), got = want;
      plain.down(pointers.data(), 4, count, height, r, d, saturation.data(), total.data(), back.data(), ahead.data(),
                 want.data(), 8);
      fast.down(pointers.data(), 4, count, height, r, d, saturation.data(), t2.data(), b2.data(), a2.data(),
                got.data(), 8);
      ASSERT_EQ(want, got) << "radius " << r << ", count " << count;
      ASSERT_EQ(total, t2);
      ASSERT_EQ(back, b2);
      ASSERT_EQ(ahead, a2);
    }
  }

  // transposing, whole blocks and edges
  for (auto [rows, cols] : {std::pair{1, 1}, {16, 16}, {17, 33}, {40, 16}, {5, 64}}) {
    std::vector<uint8_t> src(size_t(rows) * cols);
    for (auto& v : src) v = uint8_t(rng());
    std::vector<uint8_t> want(src.size()), got(src.size());
    plain.transpose(src.data(), cols, want.data(), rows, rows, cols);
    fast.transpose(src.data(), cols, got.data(), rows, rows, cols);
    ASSERT_EQ(want, got) << rows << " x " << cols;
    for (int r = 0; r < rows; ++r) ASSERT_EQ(want[size_t(cols - 1) * rows + r], src[size_t(r) * cols + cols - 1]);
  }

  // scaling rows, with sums on both sides of each half
  for (int taps : {1, 2, 5}) {
    const int count = 29;
    std::vector<std::vector<float>> rows(taps, std::vector<float>(count));
    std::vector<const float*> pointers;
    std::vector<float> weights;
    for (int k = 0; k < taps; ++k) {
      for (int c = 0; c < count; ++c) rows[k][c] = c % 5 == 0 ? float(c) + 0.5f : float(rng() % 25600) / 100.0f;
      pointers.push_back(rows[k].data());
      weights.push_back(1.0f / float(taps));
    }
    std::vector<uint8_t> want(count), got(count);
    plain.scale(want.data(), pointers.data(), weights.data(), taps, count);
    fast.scale(got.data(), pointers.data(), weights.data(), taps, count);
    ASSERT_EQ(want, got) << taps << " taps";
  }
}

}  // namespace
}  // namespace bassdrune
