#include "plugins/bass/bass-drune/artwork.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/fault.h"
#include "bassdrune_embed_dialPNG.h"

namespace bassdrune {
namespace {

std::vector<uint8_t> pixel(std::span<const uint8_t> px, int stride, int x, int y) {
  const uint8_t* p = px.data() + (size_t(y) * stride + x) * 4;
  return {p, p + 4};
}

const std::vector<uint8_t> cream = {254, 244, 231, 255}, black = {0, 0, 0, 255};

TEST(Artwork, OutlinePixelScalesCreamAndRoundsHalfToEven) {
  std::vector<uint8_t> px(2 * 2 * 4, 9);
  setOutlinePixel(px, 2, 1, 1, 0.5);
  EXPECT_EQ(pixel(px, 2, 1, 1), (std::vector<uint8_t>{127, 122, 116, 255}));  // 115.5 rounds to 116
  setOutlinePixel(px, 2, 0, 0, 7);
  EXPECT_EQ(pixel(px, 2, 0, 0), cream);
  setOutlinePixel(px, 2, 1, 0, -2);
  EXPECT_EQ(pixel(px, 2, 1, 0), black);
  setOutlinePixel(px, 2, 2, 0, 1);  // outside: skipped
  setOutlinePixel(px, 2, 0, 2, 1);
  EXPECT_EQ(pixel(px, 2, 0, 1), (std::vector<uint8_t>{9, 9, 9, 9}));
  EXPECT_EQ(roundedDistance(0, 0, 20, 20), std::sqrt(50.0));
  EXPECT_EQ(roundedDistance(10, 3, 20, 20), 2.0);
  EXPECT_EQ(roundedDistance(10, 10, 20, 20), 0.0);
}

TEST(Artwork, GroupBoxAtTheDesignSize) {
  druneLayout l = newDruneLayout(476, 413);
  std::vector<uint8_t> px(size_t(476) * 413 * 4, 77);
  irect g = l.rect(druneGroups[0]);
  paintGroup(px, 476, g, 17);
  auto at = [&](int x, int y) { return pixel(px, 476, g.Min.X + x, g.Min.Y + y); };
  EXPECT_EQ(at(0, 0), black);     // outside the rounded corner
  EXPECT_EQ(at(88, 0), cream);    // top edge of the title band
  EXPECT_EQ(at(88, 5), black);    // the line under the cap
  EXPECT_EQ(at(88, 21), cream);   // title band down to text height + 4
  EXPECT_EQ(at(88, 22), black);   // inside
  EXPECT_EQ(at(0, 80), cream);
  EXPECT_EQ(at(1, 80), cream);
  EXPECT_EQ(at(2, 80), black);
  EXPECT_EQ(at(175, 80), cream);
  EXPECT_EQ(at(88, 162), black);  // row h - 6
  EXPECT_EQ(at(88, 165), black);  // distance 3: the inner edge of the bottom ring
  EXPECT_EQ(at(88, 166), cream);  // within it
  EXPECT_EQ(at(88, 167), cream);
  EXPECT_EQ(at(0, 167), black);   // outside the rounded bottom corner
  EXPECT_EQ(pixel(px, 476, g.Max.X, g.Min.Y + 80), (std::vector<uint8_t>{77, 77, 77, 77}));  // nothing outside
}

TEST(Artwork, SelectorArrowsAreElevenRowsOfGrowingTriangles) {
  const int w = 153, stride = 160;
  std::vector<uint8_t> px(size_t(stride) * 30 * 4, 0);
  irect r{{2, 4}, {2 + w, 25}};  // 21 rows high
  paintSelector(px, stride, r);
  auto isBlack = [&](int x, int y) { return pixel(px, stride, x, y) == black; };
  EXPECT_EQ(pixel(px, stride, r.Min.X + 3, r.Min.Y + 10), cream);   // end cap
  EXPECT_EQ(pixel(px, stride, r.Min.X + 10, r.Min.Y + 10), black);  // the arrow's widest row
  EXPECT_EQ(pixel(px, stride, r.Min.X + 60, r.Min.Y + 10), black);  // middle
  EXPECT_EQ(pixel(px, stride, r.Min.X + 60, r.Min.Y), cream);       // its top edge line
  const int counts[] = {0, 2, 3, 5, 6, 8};
  for (int row = 0; row <= 5; ++row) {
    for (int y : {r.Min.Y + 5 + row, r.Min.Y + 15 - row}) {
      int n = 0;
      for (int x = r.Min.X; x < r.Min.X + 20; ++x) n += isBlack(x, y);
      EXPECT_EQ(n, counts[row]) << "left arrow, row " << y;
      for (int k = 0; k < counts[row]; ++k) EXPECT_TRUE(isBlack(r.Min.X + 13 - k, y));
      n = 0;
      for (int x = r.Max.X - 20; x < r.Max.X; ++x) n += isBlack(x, y);
      EXPECT_EQ(n, counts[row]) << "right arrow, row " << y;
      for (int k = 0; k < counts[row]; ++k) EXPECT_TRUE(isBlack(r.Max.X - 14 + k, y));
    }
  }
  for (int x = r.Min.X; x < r.Min.X + 20; ++x) EXPECT_FALSE(isBlack(x, r.Min.Y + 4)) << x;  // 11 rows only
}

TEST(Artwork, EmbeddedPicturesDecode) {
  const panelImages& img = originalImages();
  EXPECT_EQ(&img, &originalImages());
  EXPECT_EQ(img.logo.Width(), 73);
  EXPECT_EQ(img.logo.Height(), 100);
  EXPECT_EQ(img.ornament.Width(), 166);
  EXPECT_EQ(img.ornament.Height(), 102);
  ASSERT_EQ(img.dials.size(), 127u);
  for (const gfx::Image& d : img.dials) {
    ASSERT_EQ(d.Width(), 50);
    ASSERT_EQ(d.Height(), 50);
    for (auto [x, y] : {std::pair{0, 0}, {49, 0}, {0, 49}, {49, 49}}) ASSERT_EQ(pixel(d.Data, 50, x, y)[3], 0);
    for (size_t i = 0; i < d.Data.size(); i += 4) {
      ASSERT_LE(std::max({d.Data[i], d.Data[i + 1], d.Data[i + 2]}), d.Data[i + 3]);  // premultiplied
    }
  }
  // the pointer: down-left at frame 0, straight up at 63, down-right at 126
  auto red = [&](int frame, int x, int y) {
    auto p = pixel(img.dials[frame].Data, 50, x, y);
    return p[0] > 120 && p[1] < 80 && p[2] < 80;
  };
  EXPECT_TRUE(red(63, 25, 10));
  EXPECT_FALSE(red(63, 25, 40));
  EXPECT_TRUE(red(0, 16, 36));
  EXPECT_FALSE(red(0, 34, 36));
  EXPECT_TRUE(red(126, 34, 36));
  EXPECT_FALSE(red(126, 16, 36));
}

TEST(Artwork, DecodePNGFaultsOnBrokenData) {
  std::vector<uint8_t> png(dialPNG, dialPNG + dialPNGSize);
  decodedPicture p = decodePNG(png);
  EXPECT_EQ(p.width, 6350);
  EXPECT_EQ(p.height, 50);
  std::vector<uint8_t> cut(png.begin(), png.begin() + png.size() / 2);
  EXPECT_THROW(decodePNG(cut), base::Fault);
  std::vector<uint8_t> junk = {1, 2, 3};
  EXPECT_THROW(decodePNG(junk), base::Fault);
}

TEST(Artwork, BackdropIsDarkNoiseCarryingTheLogo) {
  druneLayout l = newDruneLayout(476, 413);
  std::vector<uint8_t> a = newDruneBackdrop(l);
  ASSERT_EQ(a.size(), size_t(476) * 413 * 4);
  EXPECT_EQ(pixel(a, 476, 0, 0), (std::vector<uint8_t>{14, 12, 10, 255}));
  EXPECT_EQ(newDruneBackdrop(l), a);
  // lighter towards the middle row, and the clef glows on the left
  int top = 0, middle = 0;
  for (int x = 0; x < 476; ++x) top += pixel(a, 476, x, 1)[0], middle += pixel(a, 476, x, 206)[0];
  EXPECT_LT(top, middle);
  EXPECT_GT(pixel(a, 476, 8 + 36, 8 + 22)[0], 100);  // the crown's gold
  for (size_t i = 3; i < a.size(); i += 4) ASSERT_EQ(a[i], 255);
}

editorPanel panelWith(int frame) {
  editorPanel p;
  for (int id = 0; id < 9; ++id) {
    p.glyphs[id] = editorDials[id].exponent == 0 ? 0 : frame;
    p.captions[id] = id == 2 ? "6 db/Oct (Simple)" : id == 4 ? "Steam" : "12.5 dB";
  }
  return p;
}

TEST(Artwork, FramesAreReproducibleAndFollowTheSize) {
  druneRaster raster, other;
  druneLayout l = newDruneLayout(476, 413);
  std::span<const uint8_t> f = raster.draw(l, panelWith(63));
  std::vector<uint8_t> first(f.begin(), f.end());
  std::vector<uint8_t> again(raster.draw(l, panelWith(63)).begin(), raster.draw(l, panelWith(63)).end());
  EXPECT_EQ(first, again);
  std::span<const uint8_t> o = other.draw(l, panelWith(63));
  EXPECT_TRUE(std::equal(first.begin(), first.end(), o.begin(), o.end()));
  for (size_t i = 3; i < first.size(); i += 4) ASSERT_EQ(first[i], 255);
  // the group box and the title are on top of the backdrop
  EXPECT_EQ(pixel(first, 476, 12 + 88, 120 + 5), black);
  bool titleInk = false;
  for (int x = 92; x < 300 && !titleInk; ++x) titleInk = pixel(first, 476, x, 48)[0] > 240;
  EXPECT_TRUE(titleInk);

  // another dial frame changes only the dials
  std::span<const uint8_t> moved = raster.draw(l, panelWith(10));
  EXPECT_NE(first, std::vector<uint8_t>(moved.begin(), moved.end()));
  EXPECT_EQ(pixel(moved, 476, 2, 2), pixel(first, 476, 2, 2));

  // a new size rebuilds canvas and backdrop
  druneLayout big = newDruneLayout(952, 826);
  std::span<const uint8_t> b = raster.draw(big, panelWith(63));
  EXPECT_EQ(b.size(), size_t(952) * 826 * 4);
  EXPECT_EQ(pixel(b, 952, 0, 0), (std::vector<uint8_t>{14, 12, 10, 255}));
  std::span<const uint8_t> back = raster.draw(l, panelWith(63));
  EXPECT_TRUE(std::equal(first.begin(), first.end(), back.begin(), back.end()));
}

TEST(Artwork, DialFramesOutsideTheStripAreFaults) {
  druneArtwork art;
  editorPanel p = panelWith(127);
  EXPECT_THROW(art.draw(newDruneLayout(476, 413), 17, p), base::Fault);
  p = panelWith(-1);
  EXPECT_THROW(art.draw(newDruneLayout(476, 413), 17, p), base::Fault);
}

}  // namespace
}  // namespace bassdrune
