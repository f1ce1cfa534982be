#include "plugins/bass/bass-drune/captions_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "plugins/bass/bass-drune/captions_test.h"

namespace bassdrune {
namespace {

using canvas = captionCanvas;

TEST(CaptionCache, RepeatedCaptionsGiveTheSameBytesAsFreshOnes) {
  // the painter reuses what it painted before only where that changes nothing
  druneLayout l = newDruneLayout(714, 620);
  captionBox box = l.controlCaption(5, valueBoxes[5]);
  canvas base(l.width, l.height, 40);
  for (size_t i = 0; i < base.px.size(); i += 7) base.px[i] = uint8_t(i);
  captionPainter warm;
  std::vector<captionRequest> sequence = {
      {box, "10 ms", faceCaption, 0xFFFDFA, 15}, {box, "10 ms", faceCaption, 0xFFFDFA, 15},
      {box, "10 ms", faceCaption, 0xFFFDFA, 60}, {box, "11 ms", faceCaption, 0xFFFDFA, 15},
      {box, "10 ms", faceCaption, 0x000000, 15}, {box, "10 ms", faceCaption, 0xFFFDFA, 15},
  };
  for (size_t i = 0; i < sequence.size(); ++i) {
    canvas a = base, b = base;
    if (i == 5) a.px[4 * (size_t(box.y + 3) * l.width + box.x + 3)] ^= 0x55;  // something under the box changed
    b.px = a.px;
    warm.draw(a.px, l, sequence[i]);
    captionPainter fresh;
    fresh.draw(b.px, l, sequence[i]);
    ASSERT_EQ(a.px, b.px) << i;
  }
  // a caption that only ever had one look, drawn again over changed pixels
  captionRequest once{box, "12 ms", faceCaption, 0xFFFDFA, 15};
  canvas first = base;
  warm.draw(first.px, l, once);
  canvas changed = base;
  changed.px[4 * (size_t(box.y + 5) * l.width + box.x + 9)] ^= 0x33;
  canvas fresh = changed;
  warm.draw(changed.px, l, once);
  captionPainter cold;
  cold.draw(fresh.px, l, once);
  EXPECT_EQ(changed.px, fresh.px);
}

TEST(CaptionCache, GlowsMadeAheadAreTheGlowsDrawnAnew) {
  for (int size : {476, 952}) {
    SCOPED_TRACE(size);
    const druneLayout l = newDruneLayout(size, size * 413 / 476);
    const irect t = l.rect(druneTitle);
    const captionRequest title{{t.Min.X, t.Min.Y, t.Dx(), t.Dy(), 0}, "Bass Drune", faceTitle, 0xFFFDFA, 30, true};
    captionRequest brighter = title;
    brighter.glow = 32;  // radius 13
    canvas c(l.width, l.height, 30), fresh = c;
    captionPainter ahead;
    ahead.draw(c.px, l, title);
    const uint64_t blurs = ahead.blurs();
    // another layout's, a caption that keeps no samples and a radius drawn already change nothing
    using ahead_t = captionPainter::glowAhead;
    const ahead_t now13[] = {{13, 1}}, in3[] = {{13, 3}}, in2[] = {{13, 2}}, own[] = {{12, 1}};
    ahead.prepareGlow(newDruneLayout(714, 620), brighter, now13);
    ahead.prepareGlow(l, {l.controlCaption(5, nameBoxes[5]), "Response", faceCaption, 0xFFFDFA, 15}, now13);
    ahead.prepareGlow(l, title, own);
    EXPECT_EQ(ahead.blurs(), blurs);
    ahead.prepareGlow(l, brighter, in3);
    ahead.prepareGlow(l, brighter, in2);
    EXPECT_EQ(ahead.blurs(), blurs) << "two thirds of it are not a glow yet";
    ahead.prepareGlow(l, brighter, now13);
    EXPECT_EQ(ahead.blurs(), blurs + 1);
    ahead.draw(c.px, l, brighter);
    EXPECT_EQ(ahead.blurs(), blurs + 1) << "drawn from the glow made ahead";
    captionPainter cold;  // the same captions over the same pixels
    cold.draw(fresh.px, l, title);
    cold.draw(fresh.px, l, brighter);
    EXPECT_EQ(c.px, fresh.px);
    // two glows, the second due later, are worked on in turn, the work shared
    // by the frames before each is due: none makes a whole glow, and each is
    // done by its frame
    for (int f = 4; f >= 1; --f) {
      const ahead_t two[] = {{14, f}, {15, f + 3}};
      ahead.prepareGlow(l, brighter, two);
      if (f == 4) {
        EXPECT_EQ(ahead.blurs(), blurs + 1);
      }
    }
    EXPECT_EQ(ahead.blurs(), blurs + 2) << "the first by its frame";
    for (int f = 3; f >= 1; --f) {
      const ahead_t one[] = {{15, f}};
      ahead.prepareGlow(l, brighter, one);
    }
    EXPECT_EQ(ahead.blurs(), blurs + 3) << "the second by its frame";
    // a glow begun ahead and then drawn at once is finished, not begun anew
    captionRequest brightest = title;
    brightest.glow = 40;
    const ahead_t later[] = {{16, 2}};
    ahead.prepareGlow(l, brightest, later);
    EXPECT_EQ(ahead.blurs(), blurs + 3);
    ahead.draw(c.px, l, brightest);
    EXPECT_EQ(ahead.blurs(), blurs + 4);
    cold.draw(fresh.px, l, brightest);
    EXPECT_EQ(c.px, fresh.px);
  }
}

TEST(CaptionCache, PainterStaysWithinItsBudget) {
  // long captions in the tagline's box, more than the budget holds
  const druneLayout l = newDruneLayout(1904, 1652);
  const captionBox box = withBounds(druneTagline, l.rect(bounds(druneTagline)));
  canvas c(l.width, l.height);
  captionPainter p;
  std::vector<std::string> texts;
  for (int i = 0; i < 300; ++i) texts.push_back("caption number " + std::to_string(i) + " of many, drawn once");
  for (const std::string& text : texts) {
    p.nextFrame();
    p.draw(c.px, l, {box, text, faceCaption, 0xFEF4E7, 15});
    ASSERT_LE(p.bytes(), captionPainter::budget(l)) << text;
  }
  // the least recently used went first: the last one is still there, the
  // first is made anew
  const uint64_t fills = p.fills();
  p.nextFrame();
  p.draw(c.px, l, {box, texts.back(), faceCaption, 0xFEF4E7, 15});
  EXPECT_EQ(p.fills(), fills);
  p.draw(c.px, l, {box, texts.front(), faceCaption, 0xFEF4E7, 15});
  EXPECT_EQ(p.fills(), fills + 1);
  // captions of another size are dropped
  const druneLayout small = newDruneLayout(476, 413);
  canvas one(small.width, small.height);
  p.draw(one.px, small, {small.controlCaption(7, valueBoxes[7]), "1 %", faceCaption, 0xFEF4E7, 15});
  EXPECT_LT(p.bytes(), captionPainter::budget(small));
}

// Pixels outside the rectangle are untouched.
void expectOnlyInside(const canvas& before, const canvas& after, captionBox b) {
  for (int y = 0; y < before.h; ++y) {
    for (int x = 0; x < before.w; ++x) {
      if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height) continue;
      ASSERT_TRUE(std::equal(before.at(x, y), before.at(x, y) + 4, after.at(x, y))) << x << "," << y;
    }
  }
}

TEST(CaptionCache, WideTextIsClippedToItsBoxAtEveryScale) {
  for (int scale : {1, 2}) {
    druneLayout l = newDruneLayout(476 * scale, 413 * scale);
    canvas before(l.width, l.height, 20), after = before;
    captionPainter p;
    captionBox box = l.controlCaption(1, valueBoxes[1]);
    p.draw(after.px, l, {box, "engineered and developed for a royal bass processing", faceCaption, 0xFFFFFF, 15});
    expectOnlyInside(before, after, box);
    // centred text wider than its box starts left of it, so its first pixels show
    EXPECT_NE(before.px, after.px);
  }
}

TEST(CaptionCache, ScaledCaptionMatchesTheDesignSizeOne) {
  // A caption (a whole mask, and a glyph run) at 2x, 3x and 4x, drawn from
  // the larger caption sets and averaged over s x s pixels, has about the
  // ink of the same caption at 1x and lies where it lies: it matches it
  // better than when moved by a pixel either way. (Left-aligned: centred
  // text is centred to whole pixels at every size, which may move it by half
  // a design pixel.)
  struct sample {
    int id;
    captionBox box;
    std::string_view text;
  };
  const sample samples[] = {{4, druneTypeLabel, "Type:"}, {7, {381, 231, 77, 20, 0}, "12.5 dB"}};
  const druneLayout l1 = newDruneLayout(476, 413);
  for (const sample& c : samples) {
    canvas one(476, 413);
    captionPainter p;
    const captionBox b1 = l1.controlCaption(c.id, c.box);
    p.draw(one.px, l1, {b1, c.text, faceCaption, 0xFFFFFF, 0});
    for (int s : {2, 3, 4}) {
      SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(s));
      const druneLayout l = newDruneLayout(476 * s, 413 * s);
      canvas big(l.width, l.height);
      p.draw(big.px, l, {l.controlCaption(c.id, c.box), c.text, faceCaption, 0xFFFFFF, 0});
      auto averaged = [&](int x, int y) {
        int sum = 0;
        for (int dy = 0; dy < s; ++dy) {
          for (int dx = 0; dx < s; ++dx) sum += big.at(s * x + dx, s * y + dy)[0];
        }
        return (sum + s * s / 2) / (s * s);
      };
      // the differences with the 1x caption moved by (dx, dy) pixels
      auto apart = [&](int dx, int dy) {
        int64_t off = 0;
        for (int y = b1.y + 1; y < b1.y + b1.height - 1; ++y) {
          for (int x = b1.x + 1; x < b1.x + b1.width - 1; ++x) off += std::abs(averaged(x, y) - one.at(x + dx, y + dy)[0]);
        }
        return off;
      };
      int64_t ink1 = 0, inkS = 0;
      for (int y = b1.y; y < b1.y + b1.height; ++y) {
        for (int x = b1.x; x < b1.x + b1.width; ++x) ink1 += one.at(x, y)[0], inkS += averaged(x, y);
      }
      EXPECT_GT(ink1, 255 * 20);
      EXPECT_LT(std::abs(inkS - ink1), ink1 / 4);
      const int64_t here = apart(0, 0);
      for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) EXPECT_LT(here, apart(dx, dy)) << dx << "," << dy;
    }
  }
}

}  // namespace
}  // namespace bassdrune
