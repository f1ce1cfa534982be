/*
 * Checks the caption set from the embedded resource through to the requests made for a frame. The
 * raw bytes are unpacked, altered and packed again to show which damage the reader reports as a
 * fault. The shared set then serves the lookup, measuring and glyph composing checks, while
 * stamping is tried on a tiny hand-made mask. The last test collects the caption requests through
 * a callback and checks their order, boxes, inks and glow.
 */
#include "plugins/bass/bass-drune/captions.h"

#include <gtest/gtest.h>

#include "base/fault.h"
#include "bassdrune_embed_captionResource.h"
#include "internal/orvpanel/gzip.h"
#include "internal/orvpanel/gzip_test.h"

namespace bassdrune {
namespace {

std::vector<uint8_t> rawCaptions() { return orvpanel::Gunzip({captionResource, captionResourceSize}, "test"); }

// An empty result means both unpacking and reading succeeded; only base::Fault is caught, so
// another exception type fails the calling test.
std::string faultOf(const std::vector<uint8_t>& compressed) {
  try {
    textReader r = textResource(compressed);
    readDruneText(r);
  } catch (const base::Fault& f) {
    return f.Message();
  }
  return "";
}

TEST(CaptionText, CompiledInSetHasEveryTextWithItsGeometry) {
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
  // Lookup is exact, trailing space included, and an unknown text gives null, whereas an unknown
  // face faults.
  EXPECT_NE(t.find(faceCaption, "Disabled "), nullptr);
  EXPECT_EQ(t.find(faceCaption, "Disabled"), nullptr);
  for (const selectorSpec& s : editorSelectors) {
    for (std::string_view item : s.items) EXPECT_NE(t.find(faceSelector, item), nullptr) << item;
  }
  EXPECT_THROW(t.find(4, "x"), base::Fault);
}

TEST(CaptionText, CorruptDataIsAFault) {
  std::vector<uint8_t> raw = rawCaptions();
  // The unaltered round trip comes first, so the faults below can only stem from the changed
  // bytes.
  EXPECT_EQ(faultOf(orvpanel::Gzip(raw)), "");
  std::vector<uint8_t> trailing = raw;
  trailing.push_back(0);
  EXPECT_EQ(faultOf(orvpanel::Gzip(trailing)), "unexpected Bass Drune caption data");
  std::vector<uint8_t> shortened(raw.begin(), raw.end() - 1);
  EXPECT_EQ(faultOf(orvpanel::Gzip(shortened)), "Bass Drune: text data ends inside a record");
  std::vector<uint8_t> cut(captionResource, captionResource + 100);
  // Only the presence of a fault matters here, not its wording.
  EXPECT_NE(faultOf(cut), "");
}

TEST(CaptionText, MeasureFallsBackToGlyphsAndSkipsOtherBytes) {
  const druneText& t = druneCaptions();
  const textMask* type = t.find(faceCaption, "Type:");
  EXPECT_EQ(t.measure(faceCaption, "Type:"), std::make_pair(type->advance, type->lineHeight));
  // Glyphs are indexed by character code minus 32, so '1' (49) is entry 17 and '.' (46) entry 14.
  int a = t.glyphs['1' - 32].advance, dot = t.glyphs['.' - 32].advance;
  EXPECT_EQ(t.measure(faceCaption, "1.1"), std::make_pair(2 * a + dot, 71));
  // The literal is split because a hex escape would otherwise swallow the following 1 as another
  // digit.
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

TEST(CaptionText, StampKeepsTheStrongerCoverageAndClips) {
  const uint8_t cov[] = {10, 200, 30, 40};
  const maskView m = maskView::whole(2, 2, cov);
  std::vector<uint8_t> buf(9, 50);
  // Sample 10 meets 50 at the last cell, and the weaker value must not replace it.
  stampMask(buf, 3, 3, 2, 2, m);   // only the top-left sample lands
  // Sample 40 meets 50 at the first cell and loses too, so the buffer is still all 50.
  stampMask(buf, 3, 3, -1, -1, m);  // only the bottom-right sample lands
  EXPECT_EQ(buf, (std::vector<uint8_t>{50, 50, 50, 50, 50, 50, 50, 50, 50}));
  // Now all four samples land, but only 200 exceeds 50, at column 1 of row 0.
  stampMask(buf, 3, 3, 0, 0, m);
  EXPECT_EQ(buf, (std::vector<uint8_t>{50, 200, 50, 50, 50, 50, 50, 50, 50}));
}

TEST(CaptionText, FrameCaptionListInOrder) {
  editorPanel panel;
  for (int i = 0; i < 9; ++i) panel.captions[i] = "c", panel.captions[i] += std::to_string(i);
  panel.glow = 77;
  std::vector<captionRequest> got;
  std::vector<std::string> texts;
  druneLayout l = newDruneLayout(476, 413);
  renderDruneCaptions(
      l, [&](const captionRequest& r) { got.push_back(r), texts.emplace_back(r.text); }, panel);
  // Five headings, then seven labels and nine values.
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
  // Entry i of rest is request i + 5, so c2, at 4, is request 9.
  EXPECT_EQ(got[9].face, faceSelector);   // c2
  EXPECT_EQ(got[9].box, valueBoxes[2]);
  EXPECT_EQ(got[9].glow, 0);
  EXPECT_EQ(got[18].ink, 0xFEF4E7u);      // Bass Mix value
  EXPECT_EQ(got[20].ink, 0xFFFDFAu);
  EXPECT_EQ(got[20].box, valueBoxes[8]);
}

}  // namespace
}  // namespace bassdrune
