/*
 * Checks Decode against PNG files that EncodeForTest writes in memory, so no picture files are
 * needed. The first test compares sizes and samples exactly; the second feeds half a file, junk
 * and an empty span, and expects an error from each.
 */
#include "tarvik/pkg/ui/png/png.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "tarvik/pkg/ui/png/png_test.h"

namespace tarvik::png {
namespace {

TEST(Decode, EveryFormatBecomesStraight16BitRGBA) {
  // 8-bit samples keep their values in the high byte (v * 257).
  const uint8_t rgba[] = {10, 20, 30, 40, 255, 0, 128, 255};
  auto p = Decode(EncodeForTest(2, 1, PNG_FORMAT_RGBA, rgba));
  ASSERT_TRUE(p) << p.error().Text();
  EXPECT_EQ(p->Width, 2);
  EXPECT_EQ(p->Height, 1);
  // Multiplying by 257 puts the value in both bytes: 10 becomes 0x0A0A and 255 becomes 0xFFFF.
  EXPECT_EQ(p->RGBA, (std::vector<uint16_t>{10 * 257, 20 * 257, 30 * 257, 40 * 257, 0xFFFF, 0, 128 * 257, 0xFFFF}));

  // Grey gains colour and opaque alpha; 16-bit samples are kept whole.
  const uint8_t grey[] = {7};
  p = Decode(EncodeForTest(1, 1, PNG_FORMAT_GRAY, grey));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->RGBA, (std::vector<uint16_t>{7 * 257, 7 * 257, 7 * 257, 0xFFFF}));
  const uint16_t deep[] = {0x1234, 0xABCD, 0xFF00};
  p = Decode(EncodeForTest(1, 1, PNG_FORMAT_LINEAR_RGB, deep));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->RGBA, (std::vector<uint16_t>{0x1234, 0xABCD, 0xFF00, 0xFFFF}));
}

TEST(Decode, DamagedDataIsAnError) {
  const uint8_t rgb[12] = {};
  std::vector<uint8_t> good = EncodeForTest(2, 2, PNG_FORMAT_RGB, rgb);
  // Half the file still holds the 8-byte signature, so this passes Decode's own check and fails
  // inside libpng.
  std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(good.size() / 2));
  auto p = Decode(cut);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Text().rfind("png: ", 0), 0u) << p.error().Text();
  const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(Decode(junk).error().Text(), "png: not a PNG file");
  EXPECT_FALSE(Decode({}));
}

}  // namespace
}  // namespace tarvik::png
