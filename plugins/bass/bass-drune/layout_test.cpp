/*
 * Checks the editor's geometry through newDruneLayout and the design tables: first which scale a
 * size picks, then the rectangles, hit tests and outline measures that follow from it, and last
 * how a dial turns plain values into frames, moves and captions. The layout cases share one
 * pattern: build a layout for a panel size, query it and compare with literal pixel values. At 476
 * x 413 the tables themselves are expected back, so a changed table entry can call for changed
 * literals here.
 */
#include "plugins/bass/bass-drune/layout.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "tarvik/pkg/framework/param/param.h"

namespace bassdrune {
namespace {

// The last two numbers of each expected layout are the vertical scale as a fraction: 952/476
// reuses the horizontal scale, while 619/413 is the height's own.
TEST(Layout, SizesPickTheVerticalScale) {
  EXPECT_EQ(newDruneLayout(476, 413), (druneLayout{476, 413, 476, 476}));
  EXPECT_EQ(newDruneLayout(952, 826), (druneLayout{952, 826, 952, 476}));
  // 619 is not (714 * 413 + 238) / 476 = 620
  EXPECT_EQ(newDruneLayout(714, 619), (druneLayout{714, 619, 619, 413}));
  EXPECT_EQ(newDruneLayout(714, 620), (druneLayout{714, 620, 714, 476}));
}

TEST(Layout, DesignSizeIsTheIdentity) {
  druneLayout l = newDruneLayout(476, 413);
  for (irect r : {druneGroups[0], druneGroups[1], druneTitle, druneFrequencyPane}) EXPECT_EQ(l.rect(r), r);
  EXPECT_EQ(l.frequencyPane(), druneFrequencyPane);
  for (int id = 0; id < 9; ++id) {
    // An exponent of 0 marks the ids without a dial, 2 and 4, whose nameBoxes entries are empty
    // too.
    if (editorDials[id].exponent == 0) continue;
    const dialSpec& d = editorDials[id];
    EXPECT_EQ(l.dialBounds(id), (irect{{d.x, d.y}, {d.x + 50, d.y + 50}})) << id;
    EXPECT_EQ(l.controlCaption(id, valueBoxes[id]), valueBoxes[id]) << id;
    EXPECT_EQ(l.controlCaption(id, nameBoxes[id]), nameBoxes[id]) << id;
  }
  EXPECT_EQ(l.dialBounds(1), (irect{{112, 175}, {162, 225}}));
  EXPECT_EQ(l.selectorBounds(editorSelectors[0]), (irect{{24, 257}, {177, 278}}));
  EXPECT_EQ(l.selectorBounds(editorSelectors[1]), (irect{{252, 257}, {455, 278}}));
  EXPECT_EQ(l.dialClip(1), druneFrequencyPane);
  EXPECT_EQ(l.dialClip(6), druneGroups[1]);
  // Dial 0 starts at y = 329, below both groups, which end at 288, so its clip is the whole panel.
  EXPECT_EQ(l.dialClip(0), (irect{{0, 0}, {476, 413}}));
}

TEST(Layout, DoubleSizeScalesChildrenFromTheirGroup) {
  druneLayout l = newDruneLayout(952, 826);
  EXPECT_EQ(l.rect(druneGroups[0]), (irect{{24, 240}, {376, 576}}));
  EXPECT_EQ(l.frequencyPane(), (irect{{64, 344}, {336, 454}}));
  EXPECT_EQ(l.dialBounds(1), (irect{{224, 350}, {324, 450}}));
  EXPECT_EQ(l.dialClip(1), (irect{{64, 344}, {336, 454}}));
  EXPECT_EQ(l.controlCaption(8, valueBoxes[8]), (captionBox{736, 770, 154, 40, 1}));
  EXPECT_EQ(l.controlCaption(4, druneTypeLabel), (captionBox{412, 514, 98, 42, 0}));
}

TEST(Layout, OddSizeRoundsEachAxisAndKeepsChildrenInsideTheirGroup) {
  druneLayout l = newDruneLayout(714, 619);
  irect g = l.rect(druneGroups[0]);
  // 120 design units down become (120 * 619 + 206) / 413 = 180 pixels and 288 become 432, while x
  // takes 714/476, so 188 becomes 282.
  EXPECT_EQ(g, (irect{{18, 180}, {282, 432}}));
  irect pane = l.frequencyPane();
  // The pane starts 52 units below its group's top: (52 * 619 + 206) / 413 = 78, which added to
  // the group's 180 gives 258.
  EXPECT_EQ(pane, (irect{{48, 258}, {252, 340}}));
  // the Lowcut dial: its y is relative to the pane's rounded corner
  EXPECT_EQ(l.dialBounds(3), (irect{{56, 262}, {131, 337}}));
  EXPECT_EQ(l.dialClip(3), pane.Intersect(g));
}

TEST(Layout, DialAtUsesClippedBoundsWithExclusiveEdges) {
  druneLayout l = newDruneLayout(476, 413);
  struct {
    double x, y;
    int want;
  } cases[] = {
      {112, 175, 1}, {161.9, 224.9, 1}, {162, 200, -1}, {130, 225, -1},  // edges of dial 1
      {100, 200, -1},                                                    // between Lowcut and Frequency
      {37, 175, 3},  {60, 200, 3},      {49, 329, 0},   {429, 378, 8},
      {216, 175, 5}, {393.5, 176, 7},   {5, 5, -1},
  };
  for (auto c : cases) EXPECT_EQ(l.dialAt(c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(Layout, SelectorHitsAndSteps) {
  druneLayout l = newDruneLayout(476, 413);
  EXPECT_EQ(l.selectorAt(24, 257), &editorSelectors[0]);
  EXPECT_EQ(l.selectorAt(454.9, 277.9), &editorSelectors[1]);
  EXPECT_EQ(l.selectorAt(177, 260), nullptr);
  EXPECT_EQ(l.selectorAt(100, 278), nullptr);
  const selectorSpec& s = editorSelectors[0];
  // The left strip runs from 24 up to but not including 42; stepping back from item 0 wraps to the
  // last of the five, 4.
  EXPECT_EQ(l.step(s, 0, 24 + 17.9), 4);
  EXPECT_EQ(l.step(s, 3, 24), 2);
  EXPECT_EQ(l.step(s, 4, 176), 0);
  EXPECT_EQ(l.step(s, 4, 177 - 18), 4);  // not beyond Max.X - 18
  EXPECT_EQ(l.step(s, 2, 100), 2);
  // the arrow zones scale with the panel: 18 design pixels at either end
  struct {
    int width, height, zone;
  } sizes[] = {{238, 207, 9}, {714, 620, 27}, {1904, 1652, 72}, {3808, 3304, 144}};
  for (auto z : sizes) {
    const druneLayout big = newDruneLayout(z.width, z.height);
    const irect b = big.selectorBounds(editorSelectors[1]);
    EXPECT_EQ(big.outline().arrowZone, z.zone) << z.width;
    // This selector has four items, so a step back from 0 gives 3 and a step forward gives 1.
    // Exactly on the inner edge of either strip the item stays.
    EXPECT_EQ(big.step(editorSelectors[1], 0, b.Min.X + z.zone - 0.1), 3) << z.width;
    EXPECT_EQ(big.step(editorSelectors[1], 0, b.Min.X + z.zone), 0) << z.width;
    EXPECT_EQ(big.step(editorSelectors[1], 0, b.Max.X - z.zone + 0.1), 1) << z.width;
    EXPECT_EQ(big.step(editorSelectors[1], 0, b.Max.X - z.zone), 0) << z.width;
  }
}

TEST(Layout, OutlinesScaleAsTheLayoutRounds) {
  EXPECT_EQ(newDruneLayout(476, 413).outline(), designOutline);
  // halves round up, and nothing is thinner than a pixel
  EXPECT_EQ(newDruneLayout(238, 207).outline(), (boxOutline{3, 1, 1, 2, 10, 7, 4, 9, 1}));
  EXPECT_EQ(newDruneLayout(3808, 3304).outline(), (boxOutline{40, 16, 8, 32, 160, 112, 64, 144, 16}));
  // Outlines follow the width alone: 5 * 1.5 = 7.5 rounds to 8 and 1.5 to 2, where the height's
  // 619/413 would give 7 and 1.
  EXPECT_EQ(newDruneLayout(714, 619).outline(), (boxOutline{8, 3, 2, 6, 30, 21, 12, 27, 3}));
}

// The frame is the position times 126, rounded. For 100 on dial 1, ((100 - 30) / 270) ^ 0.5 =
// 0.509 gives 64.2, so 64; for 0 on dial 0, (24 / 30) ^ 2 = 0.64 gives 80.6, so 81.
TEST(DialSpec, Glyphs) {
  struct {
    int id;
    double plain;
    int want;
  } cases[] = {
      {1, 100, 64}, {0, 0, 81}, {6, 0, 100}, {7, 50, 63}, {5, 0.1, 0}, {5, 100, 126},
      {8, -30, 0},  {8, 12, 126},  // clamped
  };
  for (auto c : cases) EXPECT_EQ(editorDials[c.id].glyph(c.plain), c.want) << c.id << " " << c.plain;
  for (int id = 0; id < 9; ++id) {
    const dialSpec& d = editorDials[id];
    if (d.exponent == 0) continue;
    EXPECT_EQ(d.glyph(d.minimum), 0) << id;
    EXPECT_EQ(d.glyph(d.maximum), 126) << id;
  }
}

TEST(DialSpec, ShiftAppliesTheStepTwiceAndClamps) {
  const dialSpec& mix = editorDials[7];
  EXPECT_EQ(mix.shift(false, 50, 100), 100.0f);
  // One pixel is 1/200 of the travel, which is 0.5 on this 0 to 100 dial; a fine move needs ten
  // pixels for the same change.
  EXPECT_EQ(mix.shift(false, 50, -1), 49.5f);
  EXPECT_EQ(mix.shift(true, 50, -10), 49.5f);
  EXPECT_EQ(mix.shift(false, 50, -1000), 0.0f);
  // 200 pixels sweep the whole travel
  EXPECT_EQ(editorDials[1].shift(false, 30, 200), 300.0f);
  // skewed dials go back through the inverse power
  const dialSpec& freq = editorDials[1];
  float up = freq.shift(false, 100, 4);
  // Four pixels add 4/200 = 0.02 to the position, not to the frequency, so the comparison is made
  // on positions.
  EXPECT_NEAR(freq.position(up), freq.position(100) + 0.02f, 1e-6);
}

TEST(DialSpec, CaptionsFollowTheParameterAndShowTheOverflow) {
  auto level = tarvik::param::New(0, "Input Level").Unit("dB").Range(-24, 1).Build();
  auto lowcut = tarvik::param::New(3, "Lowcut")
                    .Unit("Hz")
                    .Range(4, 300)
                    .Formatter(
                        [](double plain) {
                          return plain <= 4.0001 ? std::string("Disabled") : base::Format("%.0f", plain);
                        },
                        nullptr)
                    .Build();
  // Dial 0 runs up to 6 while the parameter built above ends at 1, so the same dial shows values
  // on both sides of that end.
  const dialSpec& in = editorDials[0];
  EXPECT_EQ(in.caption(*level, 0), "0.00 dB");
  EXPECT_EQ(in.caption(*level, -12.5), "-12.50 dB");
  EXPECT_EQ(in.caption(*level, 1), "1.00 dB");
  EXPECT_EQ(in.caption(*level, 4.25), "4.2 dB");  // past the parameter's end: one decimal of the single-precision value
  EXPECT_EQ(in.caption(*level, 6), "6.0 dB");
  // The expected text has no unit but keeps the space that would come before it, so the trailing
  // blank matters.
  EXPECT_EQ(editorDials[3].caption(*lowcut, 4), "Disabled ");
  EXPECT_EQ(editorDials[3].caption(*lowcut, 120), "120 Hz");
}

}  // namespace
}  // namespace bassdrune
