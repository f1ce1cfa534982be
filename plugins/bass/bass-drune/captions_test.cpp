#include "plugins/bass/bass-drune/captions.h"

#include <gtest/gtest.h>

#include <random>

#include "base/fault.h"
#include "bassdrune_embed_captionResource.h"
#include "internal/orvpanel/gzip.h"
#include "internal/orvpanel/gzip_test.h"

namespace bassdrune {
namespace {

std::vector<uint8_t> rawCaptions() { return orvpanel::Gunzip({captionResource, captionResourceSize}, "test"); }

std::string faultOf(const std::vector<uint8_t>& compressed) {
  try {
    textReader r = textResource(compressed);
    readDruneText(r);
  } catch (const base::Fault& f) {
    return f.Message();
  }
  return "";
}

TEST(Captions, CompiledInSetHasEveryTextWithItsGeometry) {
  const druneText& t = druneCaptions();
  EXPECT_EQ(&t, &druneCaptions());
  struct {
    int face;
    size_t count;
    int lineHeight, height;
  } faces[] = {{0, 1, 352, 324}, {1, 10, 71, 84}, {2, 2, 71, 80}, {3, 9, 57, 84}};
  for (auto f : faces) {
    ASSERT_EQ(t.faces[f.face].size(), f.count) << f.face;
    for (const auto& [text, m] : t.faces[f.face]) {
      EXPECT_EQ(m.lineHeight, f.lineHeight) << text;
      EXPECT_EQ(m.height, f.height) << text;
      EXPECT_EQ(m.width, m.advance + 8) << text;
      EXPECT_GT(m.advance, 0) << text;
    }
  }
  for (const textMask& g : t.glyphs) {
    EXPECT_EQ(g.lineHeight, 71);
    EXPECT_EQ(g.height, 84);
    EXPECT_EQ(g.width, g.advance + 8);
  }
  EXPECT_NE(t.find(faceCaption, "Disabled "), nullptr);
  EXPECT_EQ(t.find(faceCaption, "Disabled"), nullptr);
  for (const selectorSpec& s : editorSelectors) {
    for (std::string_view item : s.items) EXPECT_NE(t.find(faceSelector, item), nullptr) << item;
  }
  EXPECT_THROW(t.find(4, "x"), base::Fault);
}

TEST(Captions, CorruptDataIsAFault) {
  std::vector<uint8_t> raw = rawCaptions();
  EXPECT_EQ(faultOf(orvpanel::Gzip(raw)), "");
  std::vector<uint8_t> trailing = raw;
  trailing.push_back(0);
  EXPECT_EQ(faultOf(orvpanel::Gzip(trailing)), "unexpected Bass Drune caption data");
  std::vector<uint8_t> shortened(raw.begin(), raw.end() - 1);
  EXPECT_EQ(faultOf(orvpanel::Gzip(shortened)), "Bass Drune: text data ends inside a record");
  std::vector<uint8_t> cut(captionResource, captionResource + 100);
  EXPECT_NE(faultOf(cut), "");
}

TEST(Captions, MeasureFallsBackToGlyphsAndSkipsOtherBytes) {
  const druneText& t = druneCaptions();
  const textMask* type = t.find(faceCaption, "Type:");
  EXPECT_EQ(t.measure(faceCaption, "Type:"), std::make_pair(type->advance, type->lineHeight));
  int a = t.glyphs['1' - 32].advance, dot = t.glyphs['.' - 32].advance;
  EXPECT_EQ(t.measure(faceCaption, "1.1"), std::make_pair(2 * a + dot, 71));
  EXPECT_EQ(t.measure(faceCaption, "1\x01.\xB5" "1"), std::make_pair(2 * a + dot, 71));
  EXPECT_EQ(t.measure(faceCaption, ""), std::make_pair(0, 0));

  std::vector<uint8_t> run;
  maskView v = t.composeGlyphs("11", 2 * a, run);
  EXPECT_EQ(v.width, 2 * a + 8);
  EXPECT_EQ(v.height, 84);
  std::vector<uint8_t> direct(size_t(v.width) * v.height, 0);
  t.stampGlyphs(direct, v.width, v.height, 0, 0, "11");
  EXPECT_TRUE(std::equal(direct.begin(), direct.end(), v.coverage));
  EXPECT_EQ(t.composeGlyphs("", 0, run).width, 0);
}

TEST(Captions, StampKeepsTheStrongerCoverageAndClips) {
  const uint8_t cov[] = {10, 200, 30, 40};
  maskView m{0, 0, 2, 2, cov};
  std::vector<uint8_t> buf(9, 50);
  stampMask(buf, 3, 3, 2, 2, m);   // only the top-left sample lands
  stampMask(buf, 3, 3, -1, -1, m);  // only the bottom-right sample lands
  EXPECT_EQ(buf, (std::vector<uint8_t>{50, 50, 50, 50, 50, 50, 50, 50, 50}));
  stampMask(buf, 3, 3, 0, 0, m);
  EXPECT_EQ(buf, (std::vector<uint8_t>{50, 200, 50, 50, 50, 50, 50, 50, 50}));
}

TEST(Captions, SaturationTable) {
  const auto& s = captionShadowSaturation();
  std::pair<int, int> cases[] = {{0, 0}, {1, 5}, {16, 63}, {64, 159}, {128, 212}, {192, 239}, {254, 255}, {255, 255}};
  for (auto [i, want] : cases) EXPECT_EQ(s[i], want) << i;
}

TEST(Captions, BlurIsATriangleFilter) {
  std::vector<uint8_t> in(21, 0), out(21, 0);
  in[10] = 255;
  blurDruneLine(in.data(), out.data(), 21, 1, 6);
  std::vector<uint8_t> want = {0, 0, 0, 0, 5, 10, 15, 20, 26, 31, 36, 31, 26, 20, 15, 10, 5, 0, 0, 0, 0};
  EXPECT_EQ(out, want);

  // running sums against the direct sum, strided, with edges and short lines
  std::mt19937 rng(7);
  for (int radius : {1, 2, 6, 13, 40}) {
    for (int count : {1, 5, 64}) {
      const int stride = 3;
      std::vector<uint8_t> src(count * stride), dst(count * stride, 0);
      for (auto& v : src) v = uint8_t(rng());
      blurDruneLine(src.data(), dst.data(), count, stride, radius);
      for (int i = 0; i < count; ++i) {
        int sum = 0;
        for (int k = -radius; k <= radius; ++k) {
          if (i + k >= 0 && i + k < count) sum += (radius + 1 - std::abs(k)) * src[(i + k) * stride];
        }
        ASSERT_EQ(dst[i * stride], sum / ((radius + 1) * (radius + 1))) << radius << " " << count << " " << i;
      }
    }
  }
}

struct canvas {
  int w, h;
  std::vector<uint8_t> px;
  canvas(int w, int h, uint8_t v = 0) : w(w), h(h), px(size_t(w) * h * 4, v) {
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  }
  const uint8_t* at(int x, int y) const { return &px[4 * (size_t(y) * w + x)]; }
};

TEST(Captions, BufferBlurIsTheLineFilterOverRowsThenColumns) {
  std::mt19937 rng(3);
  const int w = 37, h = 23;
  std::vector<uint8_t> samples(w * h, 0);
  for (int y = 4; y < 15; ++y) {
    for (int x = 0; x < w; ++x) samples[y * w + x] = uint8_t(rng() % 3 == 0 ? rng() : 0);
  }
  for (int radius : {1, 6, 30}) {
    captionCompositor c;
    c.blur(samples.data(), w, h, radius);
    std::vector<uint8_t> rows(w * h), want(w * h);
    for (int y = 0; y < h; ++y) blurDruneLine(&samples[y * w], &rows[y * w], w, 1, radius);
    for (int x = 0; x < w; ++x) blurDruneLine(&rows[x], &want[x], h, w, radius);
    ASSERT_TRUE(std::equal(want.begin(), want.end(), c.shadow.begin())) << radius;
  }
}

TEST(Captions, DividerIsExactForEveryRadiusTheToolsAccept) {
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

// Samples of a caption box: a block of full coverage with soft edges, noise
// and empty rows, within an area that starts off the 4 x 4 grid.
captionSamples sampleCaption(int width, int height, irect area, uint32_t seed) {
  std::mt19937 rng(seed);
  captionSamples s;
  s.area = area.Intersect({{0, 0}, {4 * width, 4 * height}});
  s.values.resize(size_t(s.area.Dx()) * s.area.Dy());
  for (int y = 0; y < s.area.Dy(); ++y) {
    for (int x = 0; x < s.area.Dx(); ++x) {
      uint8_t v = 0;
      if (y % 23 < 3) {
        v = 0;
      } else if (x > s.area.Dx() / 3 && x < s.area.Dx() / 2) {
        v = 255;
      } else if (rng() % 4 == 0) {
        v = uint8_t(rng());
      }
      s.values[size_t(y) * s.area.Dx() + x] = v;
    }
  }
  return s;
}

// The reference compositor over the whole box's samples.
std::vector<uint8_t> referencePaint(std::vector<uint8_t> canvas, int cw, int ch, captionBox box,
                                    const captionSamples& s, uint32_t ink, int glow) {
  std::vector<uint8_t> all(size_t(16) * box.width * box.height, 0);
  for (int y = 0; y < s.area.Dy(); ++y) {
    std::copy_n(&s.values[size_t(y) * s.area.Dx()], s.area.Dx(),
                &all[size_t(s.area.Min.Y + y) * 4 * box.width + s.area.Min.X]);
  }
  captionCompositor c;
  c.paint(canvas, cw, ch, box, all.data(), ink, glow);
  return canvas;
}

// The same through the per-pixel maps, as the painter blends them.
std::vector<uint8_t> mapPaint(std::vector<uint8_t> canvas, int cw, int ch, captionBox box, const captionSamples& s,
                              uint32_t ink, int glow) {
  const captionMap inks = inkMap(s, box.width, box.height);
  glowScratch scratch;
  const int r = captionGlowRadius(glow);
  const captionMap glows = r > 0 ? glowMap(bandsOf(s), box.width, box.height, r, scratch) : captionMap{};
  for (int y = 0; y < box.height; ++y) {
    for (int x = 0; x < box.width; ++x) {
      const int px = box.x + x, py = box.y + y;
      if (px < 0 || py < 0 || px >= cw || py >= ch) continue;
      uint8_t* p = &canvas[4 * (size_t(py) * cw + px)];
      const uint8_t b = glows.at(x, y), a = inks.at(x, y);
      blendCaptionRow(p, &b, 1, 0xF7CE91);
      blendCaptionRow(p, &a, 1, ink);
    }
  }
  return canvas;
}

TEST(Captions, OpacityMapsComposeAsTheReferenceCompositor) {
  struct fixture {
    captionBox box;
    irect area;  // samples
    int canvasWidth, canvasHeight;
  };
  const fixture fixtures[] = {
      {{3, 2, 19, 9, 0}, {{5, 3}, {61, 33}}, 30, 16},
      {{-4, -3, 40, 12, 1}, {{0, 0}, {160, 48}}, 30, 20},   // off the canvas at the top left
      {{10, 4, 25, 30, 0}, {{37, 10}, {99, 111}}, 30, 30},  // off the canvas at the bottom right
  };
  std::mt19937 rng(11);
  for (const fixture& f : fixtures) {
    std::vector<uint8_t> canvas(size_t(f.canvasWidth) * f.canvasHeight * 4);
    for (auto& v : canvas) v = uint8_t(rng());
    const captionSamples s = sampleCaption(f.box.width, f.box.height, f.area, rng());
    // glows of radius 0, 1, 6, 12, 40, 262, 263 and 400
    for (int glow : {0, 3, 15, 30, 101, 654, 657, 1000}) {
      ASSERT_EQ(mapPaint(canvas, f.canvasWidth, f.canvasHeight, f.box, s, 0x123456, glow),
                referencePaint(canvas, f.canvasWidth, f.canvasHeight, f.box, s, 0x123456, glow))
          << "box " << f.box.x << "," << f.box.y << " " << f.box.width << "x" << f.box.height << ", glow " << glow;
    }
  }
}

TEST(Captions, VectorKernelsGiveThePlainKernelsBytes) {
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

TEST(Captions, RepeatedCaptionsGiveTheSameBytesAsFreshOnes) {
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



TEST(Captions, PainterStaysWithinItsBudget) {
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

TEST(Captions, CompositorBlendsInkAndGlow) {
  uint8_t black[4] = {0, 0, 0, 255};
  paintInk(black, 0xF7CE91, 126);
  EXPECT_EQ(std::vector<uint8_t>(black, black + 4), (std::vector<uint8_t>{122, 102, 72, 255}));

  captionCompositor comp;
  captionBox box{1, 1, 3, 2, 0};
  std::vector<uint8_t> full(12 * 8, 255), none(12 * 8, 0);
  canvas c(5, 4, 90);
  comp.paint(c.px, c.w, c.h, box, none.data(), 0x123456, 15);
  EXPECT_EQ(c.px, canvas(5, 4, 90).px);  // no coverage, no glow: untouched
  comp.paint(c.px, c.w, c.h, box, full.data(), 0x123456, 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
      std::vector<uint8_t> want = inside ? std::vector<uint8_t>{0x12, 0x34, 0x56, 255} : std::vector<uint8_t>{90, 90, 90, 255};
      EXPECT_EQ(std::vector<uint8_t>(c.at(x, y), c.at(x, y) + 4), want) << x << "," << y;
    }
  }
  // next to the ink the halo tints black towards the glow colour, fading outwards
  std::vector<uint8_t> samples(16 * 16, 0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) samples[y * 16 + x] = 255;
  }
  canvas g(4, 4, 0);
  comp.paint(g.px, g.w, g.h, {0, 0, 4, 4, 0}, samples.data(), 0xFFFFFF, 15);
  EXPECT_EQ(std::vector<uint8_t>(g.at(0, 1), g.at(0, 1) + 4), (std::vector<uint8_t>{255, 255, 255, 255}));
  const uint8_t* near = g.at(2, 1);
  const uint8_t* far = g.at(3, 1);
  EXPECT_LE(near[0], 122);
  EXPECT_GT(near[0], near[1]);
  EXPECT_GT(near[1], near[2]);
  EXPECT_GT(far[0], 0);
  EXPECT_LT(far[0], near[0]);
  // below two tenths the radius rounds to zero: no glow at all
  canvas n(4, 4, 0);
  comp.paint(n.px, n.w, n.h, {0, 0, 4, 4, 0}, samples.data(), 0xFFFFFF, 1);
  EXPECT_EQ(n.at(3, 1)[0], 0);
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

TEST(Captions, WideTextIsClippedToItsBoxAtEveryScale) {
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

TEST(Captions, ScaledCaptionMatchesTheDesignSizeOne) {
  // "Type:" at 2x, averaged 2 x 2, is close to the same caption at 1x
  canvas one(476, 413), two(952, 826);
  captionPainter p;
  druneLayout l1 = newDruneLayout(476, 413), l2 = newDruneLayout(952, 826);
  captionBox b1 = l1.controlCaption(4, druneTypeLabel), b2 = l2.controlCaption(4, druneTypeLabel);
  p.draw(one.px, l1, {b1, "Type:", faceCaption, 0xFFFFFF, 0});
  p.draw(two.px, l2, {b2, "12.5 dB", faceCaption, 0xFFFFFF, 0});  // a glyph run scaled too
  canvas twoType(952, 826);
  p.draw(twoType.px, l2, {b2, "Type:", faceCaption, 0xFFFFFF, 0});
  int ink1 = 0, worst = 0;
  for (int y = b1.y; y < b1.y + b1.height; ++y) {
    for (int x = b1.x; x < b1.x + b1.width; ++x) {
      int avg = (twoType.at(2 * x, 2 * y)[0] + twoType.at(2 * x + 1, 2 * y)[0] + twoType.at(2 * x, 2 * y + 1)[0] +
                 twoType.at(2 * x + 1, 2 * y + 1)[0] + 2) / 4;
      ink1 += one.at(x, y)[0];
      worst = std::max(worst, std::abs(avg - one.at(x, y)[0]));
    }
  }
  EXPECT_GT(ink1, 255 * 20);
  EXPECT_LT(worst, 48);
}

TEST(Captions, FrameCaptionListInOrder) {
  editorPanel panel;
  for (int i = 0; i < 9; ++i) panel.captions[i] = "c", panel.captions[i] += std::to_string(i);
  panel.glow = 77;
  std::vector<captionRequest> got;
  std::vector<std::string> texts;
  druneLayout l = newDruneLayout(476, 413);
  renderDruneCaptions(
      l, [&](const captionRequest& r) { got.push_back(r), texts.emplace_back(r.text); }, panel);
  ASSERT_EQ(got.size(), 21u);
  EXPECT_EQ(texts[0], "Bass Drune");
  EXPECT_EQ(got[0].box, (captionBox{92, 8, 373, 81, 0}));
  EXPECT_EQ(got[0].glow, 77);
  EXPECT_EQ(got[1].box, druneTagline);
  EXPECT_EQ(got[1].ink, 0xFEF4E7u);
  EXPECT_EQ(got[2].box, (captionBox{12, 122, 176, 20, 1}));
  EXPECT_EQ(got[3].box, (captionBox{196, 122, 269, 20, 1}));
  EXPECT_EQ(got[3].face, faceGroup);
  EXPECT_EQ(got[3].ink, 0u);
  EXPECT_EQ(got[3].glow, 0);
  EXPECT_EQ(texts[4], "Type:");
  std::vector<std::string> rest(texts.begin() + 5, texts.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"Input Level", "c0", "Frequency", "c1", "c2", "Lowcut", "c3", "c4",
                                            "Response", "c5", "HF Level", "c6", "Bass Mix", "c7", "Output Level",
                                            "c8"}));
  EXPECT_EQ(got[9].face, faceSelector);   // c2
  EXPECT_EQ(got[9].box, valueBoxes[2]);
  EXPECT_EQ(got[9].glow, 0);
  EXPECT_EQ(got[18].ink, 0xFEF4E7u);      // Bass Mix value
  EXPECT_EQ(got[20].ink, 0xFFFDFAu);
  EXPECT_EQ(got[20].box, valueBoxes[8]);
}

}  // namespace
}  // namespace bassdrune
