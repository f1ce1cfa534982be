/*
 * Checks the popup images at three levels: the compiled-in pair at the design size, the pairs
 * druneMenusAt makes for other panel sizes, and the painting rules of readDruneMenus. The first
 * two work on the real menu data and look at sizes, ink and white edges rather than exact
 * pictures. The last feeds hand-made masks, written by putMask and packed with Gzip, where single
 * pixels can be foretold.
 */
#include "plugins/bass/bass-drune/menus.h"

#include <gtest/gtest.h>

#include "base/fault.h"
#include "internal/orvpanel/gzip_test.h"

namespace bassdrune {
namespace {

// Writes one mask as the reader takes it: four 16-bit fields, low byte first, then width * height
// coverage bytes.
void putMask(std::vector<uint8_t>& out, int advance, int lineHeight, int width, int height, uint8_t fill) {
  for (int v : {advance, lineHeight, width, height}) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  }
  out.insert(out.end(), size_t(width) * height, fill);
}

TEST(Menus, CompiledInImagesHaveThePopupSizes) {
  const auto& m = druneMenus();
  EXPECT_EQ(&m, &druneMenus());
  EXPECT_EQ(m[0].Width, 146);
  // Five items of 17 rows, 125 pixels wide at 3 bytes each; the popup's 146 adds 21 pixels of
  // margins that the image does not contain.
  EXPECT_EQ(m[0].RGB.size(), size_t(5 * 17 * 125 * 3));
  EXPECT_EQ(m[1].Width, 121);
  EXPECT_EQ(m[1].RGB.size(), size_t(4 * 17 * 100 * 3));
  // each item row carries dark text and keeps white around it
  for (const orvpanel::Menu& img : m) {
    int w = img.Width - 21;
    for (size_t item = 0; item < img.RGB.size() / (size_t(17) * w * 3); ++item) {
      int dark = 0;
      for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < w; ++x) dark += img.RGB[((item * 17 + y) * w + x) * 3] < 100;
      }
      EXPECT_GT(dark, 20) << item;
      EXPECT_EQ(img.RGB[(item * 17) * w * 3], 255) << item;
    }
  }
}

TEST(Menus, MenusFollowThePanelsScale) {
  // (width of the filter-type and the algorithm popup, row height)
  struct Case {
    int width, height;
    int filter, algorithm, row;
  } cases[] = {
      {476, 413, 146, 121, 17},   {238, 207, 74, 61, 9},      {714, 620, 220, 182, 26},
      {952, 826, 292, 242, 34},  {1428, 1239, 438, 363, 51}, {1904, 1652, 584, 484, 68},
      {3808, 3304, 1168, 968, 136},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const auto menus = druneMenusAt(newDruneLayout(c.width, c.height));
    // Compares the pointers, not the pictures: a second request for the same width must return the
    // kept pair.
    EXPECT_EQ(menus, druneMenusAt(newDruneLayout(c.width, c.height))) << "kept";
    EXPECT_EQ((*menus)[0].Width, c.filter);
    EXPECT_EQ((*menus)[1].Width, c.algorithm);
    for (size_t s = 0; s < 2; ++s) {
      const orvpanel::Menu& m = (*menus)[s];
      EXPECT_EQ(m.Metrics, orvpanel::MenuMetrics::Scaled(c.width, 476));
      ASSERT_EQ(m.Metrics.RowHeight, c.row);
      const int w = m.Metrics.TextWidth(m.Width), items = int(editorSelectors[s].items.size());
      ASSERT_EQ(m.RGB.size(), size_t(items) * c.row * w * 3);
      // every item's row carries the ink of its text at 1x, scaled by the
      // area, and is white at its edges
      const orvpanel::Menu& one = druneMenus()[s];
      const int w1 = one.Width - 21;
      // Ink grows with the area, so both axes count: width 952 expects four times the 1x ink.
      const double area = double(c.width) * c.width / (476.0 * 476.0);
      for (int item = 0; item < items; ++item) {
        double ink = 0, ink1 = 0;
        for (int y = 0; y < c.row; ++y) {
          for (int x = 0; x < w; ++x) ink += 255 - m.RGB[((size_t(item) * c.row + y) * w + x) * 3];
        }
        for (int y = 0; y < 17; ++y) {
          for (int x = 0; x < w1; ++x) ink1 += 255 - one.RGB[((size_t(item) * 17 + y) * w1 + x) * 3];
        }
        // The wide tolerance of 30 percent leaves room for masks drawn separately at each
        // resolution and for the rounding of small sizes.
        EXPECT_NEAR(ink, ink1 * area, ink1 * area * 0.3) << item;
        EXPECT_EQ(m.RGB[(size_t(item) * c.row) * w * 3], 255) << item;
        EXPECT_EQ(m.RGB[((size_t(item) * c.row + c.row - 1) * w + w - 1) * 3], 255) << item;
      }
    }
  }
  // At the design width the result must be the very object druneMenus holds, not a copy.
  EXPECT_EQ(druneMenusAt(newDruneLayout(476, 413)).get(), &druneMenus());
}

TEST(Menus, MasksAreCentredInTheirRowsAndClipped) {
  std::vector<uint8_t> raw;
  // filter menu: a 3-wide mask of line height 13 (2 rows down), then one of
  // line height 21 (2 rows up, clipped at both ends), then three tiny ones
  putMask(raw, 3, 13, 3, 2, 255);
  // Coverage 55 paints 255 - 55 = 200. The row offset is (17 - 21) / 2 = -2, so mask rows 2 to 18
  // of the 25 land on image rows 17 to 33.
  putMask(raw, 1, 21, 2, 25, 55);
  // Coverage 0 leaves these three rows white, which makes row 34 show any spill from the mask
  // above.
  for (int i = 0; i < 3; ++i) putMask(raw, 1, 17, 1, 1, 0);
  for (int i = 0; i < 4; ++i) putMask(raw, 1, 17, 4, 1, 255);
  textReader r = textResource(orvpanel::Gzip(raw));
  auto menus = readDruneMenus(r);
  const orvpanel::Menu& f = menus[0];
  // The widest filter mask has 3 pixels, plus 21 for the margins.
  ASSERT_EQ(f.Width, 24);
  auto px = [&](int x, int y) { return f.RGB[(size_t(y) * 3 + x) * 3]; };
  EXPECT_EQ(px(0, 1), 255);
  EXPECT_EQ(px(0, 2), 0);
  EXPECT_EQ(px(2, 3), 0);
  EXPECT_EQ(px(0, 4), 255);
  for (int y = 17; y < 34; ++y) EXPECT_EQ(px(0, y), 200) << y;  // the whole row, nothing spilled
  EXPECT_EQ(px(2, 17), 255);
  EXPECT_EQ(px(0, 34), 255);
  EXPECT_EQ(menus[1].Width, 25);

  // One byte past the ninth mask is enough to fail the reader's end check.
  raw.push_back(0);
  textReader extra = textResource(orvpanel::Gzip(raw));
  try {
    readDruneMenus(extra);
    FAIL() << "trailing data accepted";
  } catch (const base::Fault& f) {
    EXPECT_EQ(f.Message(), "unexpected Bass Drune menu data");
  }
  // Drops the extra byte and two of the last mask's four coverage bytes, so the data ends inside a
  // mask.
  raw.resize(raw.size() - 3);
  textReader cut = textResource(orvpanel::Gzip(raw));
  EXPECT_THROW(readDruneMenus(cut), base::Fault);
}

}  // namespace
}  // namespace bassdrune
