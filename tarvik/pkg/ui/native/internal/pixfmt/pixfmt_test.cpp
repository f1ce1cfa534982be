/*
 * Checks the conversion against byte patterns worked out by hand, and its two paths against each
 * other. Most tests go through the convert helper, which fills the output with 0xEE first, so
 * bytes that were not written stay recognisable. The tests for partial rows and rectangles convert
 * the whole image as a reference and require that a partial conversion gives the same bytes inside
 * its area and leaves the marker outside. The last test covers what must be refused.
 */
#include "tarvik/pkg/ui/native/internal/pixfmt/pixfmt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace tarvik::native::internal::pixfmt {
namespace {

// A w x h RGBA image whose pixels are given as 0xRRGGBB (alpha set to 0x80,
// which the conversion must never look at).
struct TestImage {
  std::vector<uint8_t> pix;
  int w, h;
  TestImage(int w_, int h_, std::vector<uint32_t> rgb) : w(w_), h(h_) {
    for (uint32_t c : rgb) {
      pix.push_back(static_cast<uint8_t>(c >> 16));
      pix.push_back(static_cast<uint8_t>(c >> 8));
      pix.push_back(static_cast<uint8_t>(c));
      pix.push_back(0x80);
    }
  }
  // The view borrows pix, so the TestImage has to outlive it.
  Image view() const { return Image{pix, 4 * w, Rect{0, 0, w, h}}; }
};

// The first two differ only in depth, so comparing them isolates the opaque byte; both take the
// fast path. The third has 16 bits per pixel and so goes through the mask arithmetic.
const Visual depth24{24, 32, 32, false, 0xFF0000, 0xFF00, 0xFF};
const Visual depth32{32, 32, 32, false, 0xFF0000, 0xFF00, 0xFF};
const Visual rgb565{16, 16, 32, false, 0xF800, 0x07E0, 0x001F};

std::vector<uint8_t> convert(const Visual& v, const TestImage& img, int w, int h) {
  // The marker differs from the 0 and 0xFF that the conversion writes as a fourth byte, so
  // untouched row padding stands out in the results.
  std::vector<uint8_t> out(static_cast<size_t>(v.Stride(w)) * h, 0xEE);
  base::Error err = v.Convert(out, img.view(), w, h, 0, h);
  EXPECT_FALSE(err) << err.Text();
  return out;
}

TEST(PixfmtTest, PixelLayouts) {
  // The first pixel has three different channels, so swapped colours or bytes show; the white one
  // shows that full channels reach the top of every mask.
  TestImage img(2, 1, {0x123456, 0xFFFFFF});
  struct Case {
    const char* name;
    Visual v;
    std::vector<uint8_t> want;
  } cases[] = {
      {"depth 24 writes blue, green, red, 0", depth24, {0x56, 0x34, 0x12, 0, 0xFF, 0xFF, 0xFF, 0}},
      {"depth 32 sets the alpha byte", depth32, {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"big-endian 32 bits", Visual{24, 32, 32, true, 0xFF0000, 0xFF00, 0xFF}, {0, 0x12, 0x34, 0x56, 0, 0xFF, 0xFF, 0xFF}},
      // 0x12 -> 2, 0x34 -> 13, 0x56 -> 10 in 5/6/5 bits: 0x11AA.
      {"16 bits low byte first", rgb565, {0xAA, 0x11, 0xFF, 0xFF}},
      {"16 bits high byte first", Visual{16, 16, 32, true, 0xF800, 0x07E0, 0x001F}, {0x11, 0xAA, 0xFF, 0xFF}},
      // The row pads to 8 bytes; the padding is not written.
      {"24 bits packed", Visual{24, 24, 32, false, 0xFF0000, 0xFF00, 0xFF}, {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xEE, 0xEE}},
      // 3/3/2 bits: 0x12 -> 0, 0x34 -> 1, 0x56 -> 1.
      {"8 bits", Visual{8, 8, 8, false, 0xE0, 0x1C, 0x03}, {0x05, 0xFF}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convert(c.v, img, 2, 1), c.want) << c.name;
  }
}

TEST(PixfmtTest, ChannelRounding) {
  EXPECT_EQ(rgb565.Pixel(255, 255, 255), 0xFFFFu);
  // Red has 5 bits: (31 * 128 + 127) / 255 is 16, and 16 shifted up by 11 is 0x8000.
  EXPECT_EQ(rgb565.Pixel(128, 0, 0), 0x8000u);
  EXPECT_EQ(Channel(0, 200), 0u);
  // Green has 6 bits: (63 * 128 + 127) / 255 is 32, shifted up by 5.
  EXPECT_EQ(Channel(0x07E0, 128), 32u << 5);
  EXPECT_EQ(depth32.Opaque(), 0xFF000000u);
  EXPECT_EQ(depth24.Opaque(), 0u);
  // A depth-32 visual with unusual masks is opaque in every bit outside them.
  EXPECT_EQ((Visual{32, 32, 32, false, 0x3FF00000, 0xFFC00, 0x3FF}.Opaque()), 0xC0000000u);
}

TEST(PixfmtTest, Stride) {
  struct Case {
    uint8_t bpp, pad;
    int width, want;
  } cases[] = {
      {32, 32, 476, 1904}, {32, 0, 3, 12}, {24, 32, 3, 12}, {24, 8, 3, 9}, {16, 32, 3, 8}, {8, 32, 5, 8}, {8, 8, 5, 5},
  };
  // The 16-bit case shows the padding: 3 pixels are 48 bits, which need two 32-bit units, or 8
  // bytes. A pad of 0 must act like 32.
  for (const Case& c : cases) {
    Visual v{24, c.bpp, c.pad, false, 0xFF0000, 0xFF00, 0xFF};
    EXPECT_EQ(v.Stride(c.width), c.want) << int(c.bpp) << "/" << int(c.pad) << " x" << c.width;
  }
}

TEST(PixfmtTest, FastShuffleMatchesPixelArithmetic) {
  // A fixed seed gives the same pixels on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<uint32_t> rgb(37 * 5);
  for (auto& c : rgb) c = rng() & 0xFFFFFF;
  // A width of 37 is not a multiple of four, so a shuffle that takes four pixels at a time must
  // also handle one left over in each row.
  TestImage img(37, 5, rgb);
  for (const Visual& v : {depth24, depth32}) {
    // Without the fast path the comparison below would only check the mask arithmetic against
    // itself.
    ASSERT_TRUE(v.Fast());
    std::vector<uint8_t> out = convert(v, img, 37, 5);
    for (size_t i = 0; i < rgb.size(); i++) {
      uint32_t c = rgb[i];
      uint32_t want = v.Pixel(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
      // Puts the word together from single bytes, lowest first, so the check does not depend on
      // the byte order of the machine running it.
      uint32_t got = out[4 * i] | out[4 * i + 1] << 8 | out[4 * i + 2] << 16 | uint32_t(out[4 * i + 3]) << 24;
      ASSERT_EQ(got, want) << "pixel " << i;
    }
  }
}

TEST(PixfmtTest, NearestNeighbourScaling) {
  // 2 x 2 source onto 4 x 3: columns 0,0,1,1 and rows 0,0,1.
  TestImage img(2, 2, {0x000001, 0x000002, 0x000003, 0x000004});
  // With only a full blue mask the output byte equals the source's blue byte, as (255 * v + 127) /
  // 255 is v. Each output byte therefore names the source pixel it came from.
  Visual v8{8, 8, 8, false, 0, 0, 0xFF};
  std::vector<uint8_t> out = convert(v8, img, 4, 3);
  EXPECT_THAT(out, testing::ElementsAre(1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4));
  // Shrinking 4 x 1 onto 2 x 1 takes columns 0 and 2, on both paths.
  TestImage wide(4, 1, {0x10, 0x20, 0x30, 0x40});
  EXPECT_THAT(convert(v8, wide, 2, 1), testing::ElementsAre(0x10, 0x30));
  std::vector<uint8_t> fast = convert(depth24, wide, 2, 1);
  // Here the width is scaled on a visual that counts as fast, so the result comes from the byte
  // copy inside that path, not from the shuffle.
  EXPECT_THAT(fast, testing::ElementsAre(0x10, 0, 0, 0, 0x30, 0, 0, 0));
}

TEST(PixfmtTest, ConvertsOnlyTheRequestedRows) {
  TestImage img(3, 4, {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x112233, 0x445566, 0x778899, 0xAABBCC,
                       0xDDEEFF, 0x123456, 0x789ABC});
  for (const Visual& v : {depth24, rgb565}) {
    // Serves as the reference, so the test needs no expected bytes of its own.
    std::vector<uint8_t> whole = convert(v, img, 3, 4);
    const size_t s = static_cast<size_t>(v.Stride(3));
    std::vector<uint8_t> part(s * 4, 0xEE);
    ASSERT_FALSE(v.Convert(part, img.view(), 3, 4, 1, 3));
    for (size_t i = 0; i < part.size(); i++) {
      // Rows 1 and 2 are the bytes from s up to 3 * s. Row padding inside that range also matches,
      // since it holds 0xEE in both buffers.
      bool inside = i >= s && i < 3 * s;
      ASSERT_EQ(part[i], inside ? whole[i] : 0xEE) << "byte " << i << " depth " << int(v.Depth);
    }
  }
}

// A rectangle converts exactly its own pixels, on the shuffle path and the
// arithmetic one, with 1 to 4 bytes per pixel and with the source scaled.
TEST(PixfmtTest, ConvertsOnlyTheRequestedRectangle) {
  const int sw = 7, sh = 5;
  std::vector<uint32_t> rgb;
  // Before the XOR the blue bytes run from 3 to 105 in steps of 3, so no two pixels share one.
  // Even the 8-bit visual, which keeps only blue, reveals a wrong row or column.
  for (int i = 0; i < sw * sh; i++) rgb.push_back(0x010203u * static_cast<uint32_t>(i + 1) ^ 0x5A3C96u);
  TestImage img(sw, sh, rgb);
  const Visual packed24{24, 24, 8, false, 0xFF0000, 0xFF00, 0xFF};
  const Visual msb565{16, 16, 32, true, 0xF800, 0x07E0, 0x001F};
  const Visual grey8{8, 8, 32, false, 0, 0, 0xFF};
  struct Case {
    int w, h;
    Rect r;
  } cases[] = {
      {7, 5, {2, 1, 5, 4}},  // inside, not touching any edge
      {7, 5, {0, 0, 1, 5}},  // one column
      {7, 5, {6, 4, 7, 5}},  // the last pixel
      {7, 5, {0, 2, 7, 3}},  // one whole row
      {7, 5, {3, 3, 3, 5}},  // empty
      {11, 9, {4, 2, 10, 7}},  // scaled up
      {4, 3, {1, 1, 3, 3}},  // scaled down
  };
  // The first two visuals take the fast path and the other four the arithmetic one. Their 4, 2, 3
  // and 1 bytes per pixel test that column offsets use the right pixel size.
  for (const Visual& v : {depth24, depth32, rgb565, msb565, packed24, grey8}) {
    for (const Case& c : cases) {
      const int n = v.BitsPerPixel / 8;
      const size_t s = static_cast<size_t>(v.Stride(c.w));
      std::vector<uint8_t> whole = convert(v, img, c.w, c.h);
      std::vector<uint8_t> part(s * c.h, 0xEE);
      ASSERT_FALSE(v.ConvertRect(part, img.view(), c.w, c.h, c.r));
      for (size_t i = 0; i < part.size(); i++) {
        const int y = static_cast<int>(i / s), x = static_cast<int>(i % s) / n;
        // Bytes behind the last column are row padding and must keep the marker too: at width 7
        // the 16-bit visuals use 14 of 16 bytes.
        const bool inside = y >= c.r.Y0 && y < c.r.Y1 && x >= c.r.X0 && x < c.r.X1 && static_cast<int>(i % s) < n * c.w;
        ASSERT_EQ(part[i], inside ? whole[i] : 0xEE)
            << "byte " << i << " bpp " << int(v.BitsPerPixel) << " size " << c.w << "x" << c.h << " rect " << c.r.X0
            << "," << c.r.Y0 << "," << c.r.X1 << "," << c.r.Y1;
      }
    }
  }
}

TEST(PixfmtTest, Errors) {
  TestImage img(2, 2, {0, 0, 0, 0});
  std::vector<uint8_t> out(64);
  for (uint8_t bpp : {1, 4, 12, 0}) {
    Visual v{4, bpp, 32, false, 0, 0, 0};
    base::Error err = v.Convert(out, img.view(), 2, 2, 0, 2);
    EXPECT_TRUE(base::Is(err, ErrFormat)) << int(bpp);
    EXPECT_EQ(err.Text(), "pixfmt: unsupported pixel format");
  }
  struct Case {
    size_t len;
    int y0, y1;
  } bad[] = {{15, 0, 2}, {16, -1, 2}, {16, 0, 3}, {16, 2, 1}};
  for (const Case& c : bad) {
    std::vector<uint8_t> dst(c.len);
    base::Error err = depth24.Convert(dst, img.view(), 2, 2, c.y0, c.y1);
    EXPECT_EQ(err.Text(), "pixfmt: destination too small") << c.len << " " << c.y0 << ".." << c.y1;
  }
  // The buffer has 64 bytes, more than enough, so only the columns can cause the refusal: X0 below
  // 0, X1 beyond the width, and X1 before X0.
  for (Rect r : {Rect{-1, 0, 1, 1}, Rect{0, 0, 3, 1}, Rect{2, 0, 1, 1}}) {
    EXPECT_EQ(depth24.ConvertRect(out, img.view(), 2, 2, r).Text(), "pixfmt: destination too small")
        << r.X0 << ".." << r.X1;
  }
  // A source whose pixel array is shorter than its bounds claim is refused
  // instead of being read past its end.
  Image shortSrc{std::span<const uint8_t>(img.pix).first(12), 8, Rect{0, 0, 2, 2}};
  // The bounds ask for 8 + 8 = 16 bytes and the span holds 12.
  EXPECT_TRUE(depth24.Convert(out, shortSrc, 2, 2, 0, 2));
  // A source without pixels cannot supply the four that the destination asks for.
  Image empty{{}, 0, Rect{}};
  EXPECT_TRUE(depth24.Convert(out, empty, 2, 2, 0, 2));
}

}  // namespace
}  // namespace tarvik::native::internal::pixfmt
