#include "plugins/bass/bass-drune/artwork.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/fault.h"
#include "bassdrune_embed_dialPNG.h"
#include "plugins/bass/bass-drune/params.h"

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

// ---------------------------------------------------------------- frame sequences

uint64_t frameHash(std::span<const uint8_t> bytes) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

struct frameStep {
  int width = 0, height = 0;
  editorPanel panel;
};

// What an editor shows over its life, as the view hands it to the raster: the
// first frame, the title glowing (over radius changes, the whole cycle at the
// smaller sizes), dials dragged (one dial and its caption, a level beyond its
// parameter's maximum), the host automating several values at once, a glow
// step and a dial move together, a panel painted before, and resizes between
// scales and back.
std::vector<frameStep> frameSequence() {
  const auto params = newControls();
  std::array<double, 9> plain{};
  for (int id = 0; id < 9; ++id) plain[id] = params[id]->GetPlain();
  int glow = 30;
  int w = 0, h = 0;
  std::vector<frameStep> out;
  auto emit = [&] {
    frameStep s{w, h, {}};
    s.panel.glow = glow;
    for (int id = 0; id < 9; ++id) {
      const dialSpec& d = editorDials[id];
      if (d.exponent == 0) continue;
      s.panel.glyphs[id] = d.glyph(plain[id]);
      s.panel.captions[id] = d.caption(*params[id], plain[id]);
    }
    for (const selectorSpec& sel : editorSelectors) s.panel.captions[sel.id] = std::string(sel.items[size_t(plain[sel.id])]);
    out.push_back(std::move(s));
  };
  const std::array<double, 9> defaults = plain;
  const std::pair<int, int> sizes[] = {{476, 413}, {238, 207}, {714, 620}, {714, 619},
                                       {952, 826}, {1904, 1652}, {3808, 3304}};
  for (auto [sw, sh] : sizes) {
    w = sw, h = sh;
    plain = defaults;
    glow = 30;
    emit();
    std::vector<int> glows;
    if (w <= 952) {
      glows.push_back(29);
      for (int g = 30; g <= 101; ++g) glows.push_back(g);
      for (int g = 100; g >= 30; --g) glows.push_back(g);
    } else {
      glows = {29, 30, 31, 32, 33, 40, 57, 101, 64, 31, 30};
    }
    for (int g : glows) glow = g, emit();
    for (double v : {50.0, 50.5, 51.0, 63.0, 0.0, 100.0}) plain[bassMixID] = v, emit();
    for (double v : {0.5, 1.0, 3.5, 6.0, 0.75}) plain[inputLevelID] = v, emit();
    plain[frequencyID] = 120, plain[lowcutID] = 4, plain[responseID] = 10, plain[hfLevelID] = -12;
    plain[filterTypeID] = 3, plain[algorithmID] = 2;
    emit();
    glow = 45, plain[outputLevelID] = -6, emit();
    glow = 30, plain = defaults, emit();
  }
  // back to sizes painted before
  plain = defaults, glow = 30;
  w = 476, h = 413, emit();
  w = 952, h = 826, emit();
  glow = 80, emit();
  return out;
}

// Hashes of the frames of frameSequence, as the full-frame renderer draws them.
constexpr uint64_t sequenceHashes[] = {
    // 476 x 413
    0xe2b98aa0a662929bull, 0xe2b98aa0a662929bull, 0xe2b98aa0a662929bull, 0xe2b98aa0a662929bull,
    0xf797f6b7e5058eb8ull, 0xf797f6b7e5058eb8ull, 0x9662a2157cc6d854ull, 0x9662a2157cc6d854ull,
    0x9662a2157cc6d854ull, 0x54dfe5693b289707ull, 0x54dfe5693b289707ull, 0x18777515067e0b24ull,
    0x18777515067e0b24ull, 0x18777515067e0b24ull, 0xbc66bc8970ae7cbbull, 0xbc66bc8970ae7cbbull,
    0x790f4e892dd9db00ull, 0x790f4e892dd9db00ull, 0x790f4e892dd9db00ull, 0x16db8cbe7770b874ull,
    0x16db8cbe7770b874ull, 0x0294e7e62e416963ull, 0x0294e7e62e416963ull, 0x0294e7e62e416963ull,
    0x266e20d44a229a58ull, 0x266e20d44a229a58ull, 0x83ec2dd4b20541e9ull, 0x83ec2dd4b20541e9ull,
    0x83ec2dd4b20541e9ull, 0xd99f9e39e7d36bcdull, 0xd99f9e39e7d36bcdull, 0x393d4cc528263a20ull,
    0x393d4cc528263a20ull, 0x393d4cc528263a20ull, 0x76ca1be58bc192efull, 0x76ca1be58bc192efull,
    0xf36bcca2f74c2befull, 0xf36bcca2f74c2befull, 0xf36bcca2f74c2befull, 0xbb0362998009b236ull,
    0xbb0362998009b236ull, 0xd68b5442211a5d91ull, 0xd68b5442211a5d91ull, 0xd68b5442211a5d91ull,
    0x85730be6f83b5451ull, 0x85730be6f83b5451ull, 0x015235e3967c5f08ull, 0x015235e3967c5f08ull,
    0x015235e3967c5f08ull, 0xb9fcb295dbae3a36ull, 0xb9fcb295dbae3a36ull, 0x8f380d82a60bb1f8ull,
    0x8f380d82a60bb1f8ull, 0x8f380d82a60bb1f8ull, 0x500e1050906d3c4aull, 0x500e1050906d3c4aull,
    0xfbaa70c3333e1051ull, 0xfbaa70c3333e1051ull, 0xfbaa70c3333e1051ull, 0xac49c78f92bbf233ull,
    0xac49c78f92bbf233ull, 0x06a11fca4a0d9961ull, 0x06a11fca4a0d9961ull, 0x06a11fca4a0d9961ull,
    0xbada758cc26239b0ull, 0xbada758cc26239b0ull, 0xe5ae67738ccd59cdull, 0xe5ae67738ccd59cdull,
    0xe5ae67738ccd59cdull, 0x670e410ba45538d0ull, 0x670e410ba45538d0ull, 0x5cd799ddcd3cdadcull,
    0x5cd799ddcd3cdadcull, 0x5cd799ddcd3cdadcull, 0x5cd799ddcd3cdadcull, 0x5cd799ddcd3cdadcull,
    0x670e410ba45538d0ull, 0x670e410ba45538d0ull, 0xe5ae67738ccd59cdull, 0xe5ae67738ccd59cdull,
    0xe5ae67738ccd59cdull, 0xbada758cc26239b0ull, 0xbada758cc26239b0ull, 0x06a11fca4a0d9961ull,
    0x06a11fca4a0d9961ull, 0x06a11fca4a0d9961ull, 0xac49c78f92bbf233ull, 0xac49c78f92bbf233ull,
    0xfbaa70c3333e1051ull, 0xfbaa70c3333e1051ull, 0xfbaa70c3333e1051ull, 0x500e1050906d3c4aull,
    0x500e1050906d3c4aull, 0x8f380d82a60bb1f8ull, 0x8f380d82a60bb1f8ull, 0x8f380d82a60bb1f8ull,
    0xb9fcb295dbae3a36ull, 0xb9fcb295dbae3a36ull, 0x015235e3967c5f08ull, 0x015235e3967c5f08ull,
    0x015235e3967c5f08ull, 0x85730be6f83b5451ull, 0x85730be6f83b5451ull, 0xd68b5442211a5d91ull,
    0xd68b5442211a5d91ull, 0xd68b5442211a5d91ull, 0xbb0362998009b236ull, 0xbb0362998009b236ull,
    0xf36bcca2f74c2befull, 0xf36bcca2f74c2befull, 0xf36bcca2f74c2befull, 0x76ca1be58bc192efull,
    0x76ca1be58bc192efull, 0x393d4cc528263a20ull, 0x393d4cc528263a20ull, 0x393d4cc528263a20ull,
    0xd99f9e39e7d36bcdull, 0xd99f9e39e7d36bcdull, 0x83ec2dd4b20541e9ull, 0x83ec2dd4b20541e9ull,
    0x83ec2dd4b20541e9ull, 0x266e20d44a229a58ull, 0x266e20d44a229a58ull, 0x0294e7e62e416963ull,
    0x0294e7e62e416963ull, 0x0294e7e62e416963ull, 0x16db8cbe7770b874ull, 0x16db8cbe7770b874ull,
    0x790f4e892dd9db00ull, 0x790f4e892dd9db00ull, 0x790f4e892dd9db00ull, 0xbc66bc8970ae7cbbull,
    0xbc66bc8970ae7cbbull, 0x18777515067e0b24ull, 0x18777515067e0b24ull, 0x18777515067e0b24ull,
    0x54dfe5693b289707ull, 0x54dfe5693b289707ull, 0x9662a2157cc6d854ull, 0x9662a2157cc6d854ull,
    0x9662a2157cc6d854ull, 0xf797f6b7e5058eb8ull, 0xf797f6b7e5058eb8ull, 0xe2b98aa0a662929bull,
    0xe2b98aa0a662929bull, 0xe2b98aa0a662929bull, 0xede72c53e860415cull, 0xf729c702f62b5751ull,
    0x644bb5a30f3dcbbfull, 0x146261386938592cull, 0xc5482a833f4c44e2ull, 0xd3199bb9ab224e8full,
    0x7815da4045cb4011ull, 0x3bf04d28c7f7eb51ull, 0xd24e5f276d6049fdull, 0x3e5d217d144282bbull,
    0xf8e6b7932bb52d66ull, 0x6968f79a4d2ccc6eull, 0xe2b98aa0a662929bull,
    // 238 x 207
    0x5abbfae45d097269ull, 0x5abbfae45d097269ull, 0x5abbfae45d097269ull, 0x5abbfae45d097269ull,
    0x032fe6cee0780f2cull, 0x032fe6cee0780f2cull, 0xfe5fa0addee872c0ull, 0xfe5fa0addee872c0ull,
    0xfe5fa0addee872c0ull, 0xe54d6d6ade13551cull, 0xe54d6d6ade13551cull, 0x37e533b51d31cdb7ull,
    0x37e533b51d31cdb7ull, 0x37e533b51d31cdb7ull, 0x2a45b3b6cd9184d8ull, 0x2a45b3b6cd9184d8ull,
    0x0a77ba60c786127cull, 0x0a77ba60c786127cull, 0x0a77ba60c786127cull, 0xa50c7842a0346381ull,
    0xa50c7842a0346381ull, 0xe9875eb6e815b7c5ull, 0xe9875eb6e815b7c5ull, 0xe9875eb6e815b7c5ull,
    0x176ccfbedaabbfdbull, 0x176ccfbedaabbfdbull, 0xe0f1d941e0d18fecull, 0xe0f1d941e0d18fecull,
    0xe0f1d941e0d18fecull, 0xeaba9cefd53e67d1ull, 0xeaba9cefd53e67d1ull, 0xfc7fbd6a3225afc5ull,
    0xfc7fbd6a3225afc5ull, 0xfc7fbd6a3225afc5ull, 0x36657b6697ef3716ull, 0x36657b6697ef3716ull,
    0x76189d636fbf86cdull, 0x76189d636fbf86cdull, 0x76189d636fbf86cdull, 0x79d0feddf03f4f80ull,
    0x79d0feddf03f4f80ull, 0xf864b049a1b089f6ull, 0xf864b049a1b089f6ull, 0xf864b049a1b089f6ull,
    0x577d2339f04712d5ull, 0x577d2339f04712d5ull, 0x4c6af21fc18889cbull, 0x4c6af21fc18889cbull,
    0x4c6af21fc18889cbull, 0xd8d1d902184c1bf4ull, 0xd8d1d902184c1bf4ull, 0x0a0defd14597f892ull,
    0x0a0defd14597f892ull, 0x0a0defd14597f892ull, 0xfe531cf75ed133fcull, 0xfe531cf75ed133fcull,
    0x577b145cf45217c0ull, 0x577b145cf45217c0ull, 0x577b145cf45217c0ull, 0x1f42ed3651ae0821ull,
    0x1f42ed3651ae0821ull, 0x4d650f920c0c03f2ull, 0x4d650f920c0c03f2ull, 0x4d650f920c0c03f2ull,
    0x3ec5e558665cfdfaull, 0x3ec5e558665cfdfaull, 0x781e517c621abf43ull, 0x781e517c621abf43ull,
    0x781e517c621abf43ull, 0x22cd83c8b3757257ull, 0x22cd83c8b3757257ull, 0x73faa56e8eea18eeull,
    0x73faa56e8eea18eeull, 0x73faa56e8eea18eeull, 0x73faa56e8eea18eeull, 0x73faa56e8eea18eeull,
    0x22cd83c8b3757257ull, 0x22cd83c8b3757257ull, 0x781e517c621abf43ull, 0x781e517c621abf43ull,
    0x781e517c621abf43ull, 0x3ec5e558665cfdfaull, 0x3ec5e558665cfdfaull, 0x4d650f920c0c03f2ull,
    0x4d650f920c0c03f2ull, 0x4d650f920c0c03f2ull, 0x1f42ed3651ae0821ull, 0x1f42ed3651ae0821ull,
    0x577b145cf45217c0ull, 0x577b145cf45217c0ull, 0x577b145cf45217c0ull, 0xfe531cf75ed133fcull,
    0xfe531cf75ed133fcull, 0x0a0defd14597f892ull, 0x0a0defd14597f892ull, 0x0a0defd14597f892ull,
    0xd8d1d902184c1bf4ull, 0xd8d1d902184c1bf4ull, 0x4c6af21fc18889cbull, 0x4c6af21fc18889cbull,
    0x4c6af21fc18889cbull, 0x577d2339f04712d5ull, 0x577d2339f04712d5ull, 0xf864b049a1b089f6ull,
    0xf864b049a1b089f6ull, 0xf864b049a1b089f6ull, 0x79d0feddf03f4f80ull, 0x79d0feddf03f4f80ull,
    0x76189d636fbf86cdull, 0x76189d636fbf86cdull, 0x76189d636fbf86cdull, 0x36657b6697ef3716ull,
    0x36657b6697ef3716ull, 0xfc7fbd6a3225afc5ull, 0xfc7fbd6a3225afc5ull, 0xfc7fbd6a3225afc5ull,
    0xeaba9cefd53e67d1ull, 0xeaba9cefd53e67d1ull, 0xe0f1d941e0d18fecull, 0xe0f1d941e0d18fecull,
    0xe0f1d941e0d18fecull, 0x176ccfbedaabbfdbull, 0x176ccfbedaabbfdbull, 0xe9875eb6e815b7c5ull,
    0xe9875eb6e815b7c5ull, 0xe9875eb6e815b7c5ull, 0xa50c7842a0346381ull, 0xa50c7842a0346381ull,
    0x0a77ba60c786127cull, 0x0a77ba60c786127cull, 0x0a77ba60c786127cull, 0x2a45b3b6cd9184d8ull,
    0x2a45b3b6cd9184d8ull, 0x37e533b51d31cdb7ull, 0x37e533b51d31cdb7ull, 0x37e533b51d31cdb7ull,
    0xe54d6d6ade13551cull, 0xe54d6d6ade13551cull, 0xfe5fa0addee872c0ull, 0xfe5fa0addee872c0ull,
    0xfe5fa0addee872c0ull, 0x032fe6cee0780f2cull, 0x032fe6cee0780f2cull, 0x5abbfae45d097269ull,
    0x5abbfae45d097269ull, 0x5abbfae45d097269ull, 0x5771a28e4a441237ull, 0x9dfb394c850b34eaull,
    0x2bada1a248fa7055ull, 0x8ab61972be959337ull, 0x9e9d3169a229664bull, 0x2c01913b0c2a4f03ull,
    0x58cba5c069e03a33ull, 0xa3b79efd7f376100ull, 0x6deaa8c828763e44ull, 0x04aad4d6d78d9e29ull,
    0x67551fd103125110ull, 0x9b40db3795c92acfull, 0x5abbfae45d097269ull,
    // 714 x 620
    0xa01c53264de97e1full, 0xa01c53264de97e1full, 0xa01c53264de97e1full, 0xa01c53264de97e1full,
    0x29272a7d5aedc23bull, 0x29272a7d5aedc23bull, 0x8f7859179188c562ull, 0x8f7859179188c562ull,
    0x8f7859179188c562ull, 0x5aea97dad644c564ull, 0x5aea97dad644c564ull, 0x7ab0a5909662cf3eull,
    0x7ab0a5909662cf3eull, 0x7ab0a5909662cf3eull, 0xae8a89d75f58a5b8ull, 0xae8a89d75f58a5b8ull,
    0xe3682f6785cf9b20ull, 0xe3682f6785cf9b20ull, 0xe3682f6785cf9b20ull, 0xa6129adbdaf9b81dull,
    0xa6129adbdaf9b81dull, 0x13e18d529b53ccccull, 0x13e18d529b53ccccull, 0x13e18d529b53ccccull,
    0x3afa7481f44ab78dull, 0x3afa7481f44ab78dull, 0xe3c2ecc3f51a25aeull, 0xe3c2ecc3f51a25aeull,
    0xe3c2ecc3f51a25aeull, 0x864a0329ce102187ull, 0x864a0329ce102187ull, 0x6e75686c4a9c6221ull,
    0x6e75686c4a9c6221ull, 0x6e75686c4a9c6221ull, 0x4244810286fc58a5ull, 0x4244810286fc58a5ull,
    0x2f81964f5fd38cc3ull, 0x2f81964f5fd38cc3ull, 0x2f81964f5fd38cc3ull, 0x40083500391e227cull,
    0x40083500391e227cull, 0x6996bd9f01cbfd75ull, 0x6996bd9f01cbfd75ull, 0x6996bd9f01cbfd75ull,
    0xa0cc737d822269afull, 0xa0cc737d822269afull, 0x4143f5511ac0c6ffull, 0x4143f5511ac0c6ffull,
    0x4143f5511ac0c6ffull, 0x7db4eb601ddd2840ull, 0x7db4eb601ddd2840ull, 0x4ac3891dec24dc4bull,
    0x4ac3891dec24dc4bull, 0x4ac3891dec24dc4bull, 0xfd0e0bc16fc71f9bull, 0xfd0e0bc16fc71f9bull,
    0xae2e04ccb0eed0e4ull, 0xae2e04ccb0eed0e4ull, 0xae2e04ccb0eed0e4ull, 0x4d8294ef35ddbe40ull,
    0x4d8294ef35ddbe40ull, 0x586984988f838022ull, 0x586984988f838022ull, 0x586984988f838022ull,
    0x3c7e78c5fc719482ull, 0x3c7e78c5fc719482ull, 0x7fb183da60ee97ceull, 0x7fb183da60ee97ceull,
    0x7fb183da60ee97ceull, 0x50715e04958b96deull, 0x50715e04958b96deull, 0x80604e733b96bd63ull,
    0x80604e733b96bd63ull, 0x80604e733b96bd63ull, 0x80604e733b96bd63ull, 0x80604e733b96bd63ull,
    0x50715e04958b96deull, 0x50715e04958b96deull, 0x7fb183da60ee97ceull, 0x7fb183da60ee97ceull,
    0x7fb183da60ee97ceull, 0x3c7e78c5fc719482ull, 0x3c7e78c5fc719482ull, 0x586984988f838022ull,
    0x586984988f838022ull, 0x586984988f838022ull, 0x4d8294ef35ddbe40ull, 0x4d8294ef35ddbe40ull,
    0xae2e04ccb0eed0e4ull, 0xae2e04ccb0eed0e4ull, 0xae2e04ccb0eed0e4ull, 0xfd0e0bc16fc71f9bull,
    0xfd0e0bc16fc71f9bull, 0x4ac3891dec24dc4bull, 0x4ac3891dec24dc4bull, 0x4ac3891dec24dc4bull,
    0x7db4eb601ddd2840ull, 0x7db4eb601ddd2840ull, 0x4143f5511ac0c6ffull, 0x4143f5511ac0c6ffull,
    0x4143f5511ac0c6ffull, 0xa0cc737d822269afull, 0xa0cc737d822269afull, 0x6996bd9f01cbfd75ull,
    0x6996bd9f01cbfd75ull, 0x6996bd9f01cbfd75ull, 0x40083500391e227cull, 0x40083500391e227cull,
    0x2f81964f5fd38cc3ull, 0x2f81964f5fd38cc3ull, 0x2f81964f5fd38cc3ull, 0x4244810286fc58a5ull,
    0x4244810286fc58a5ull, 0x6e75686c4a9c6221ull, 0x6e75686c4a9c6221ull, 0x6e75686c4a9c6221ull,
    0x864a0329ce102187ull, 0x864a0329ce102187ull, 0xe3c2ecc3f51a25aeull, 0xe3c2ecc3f51a25aeull,
    0xe3c2ecc3f51a25aeull, 0x3afa7481f44ab78dull, 0x3afa7481f44ab78dull, 0x13e18d529b53ccccull,
    0x13e18d529b53ccccull, 0x13e18d529b53ccccull, 0xa6129adbdaf9b81dull, 0xa6129adbdaf9b81dull,
    0xe3682f6785cf9b20ull, 0xe3682f6785cf9b20ull, 0xe3682f6785cf9b20ull, 0xae8a89d75f58a5b8ull,
    0xae8a89d75f58a5b8ull, 0x7ab0a5909662cf3eull, 0x7ab0a5909662cf3eull, 0x7ab0a5909662cf3eull,
    0x5aea97dad644c564ull, 0x5aea97dad644c564ull, 0x8f7859179188c562ull, 0x8f7859179188c562ull,
    0x8f7859179188c562ull, 0x29272a7d5aedc23bull, 0x29272a7d5aedc23bull, 0xa01c53264de97e1full,
    0xa01c53264de97e1full, 0xa01c53264de97e1full, 0x0c10ea30ee60fa52ull, 0xf441f659fecb9e96ull,
    0xf7bf4278f19e8be9ull, 0x14a591e6c1e3160dull, 0x04ffe7e8607e9e83ull, 0x85c6ea8da2152dd7ull,
    0xf60f60d9ff224c69ull, 0xd355f25d1430a9f9ull, 0x7e3b985cba3c803bull, 0x531b3d8533d0b70bull,
    0x950ccfece51baeecull, 0x2a8567ae5f246780ull, 0xa01c53264de97e1full,
    // 714 x 619
    0x31436e15bdf13345ull, 0x31436e15bdf13345ull, 0x31436e15bdf13345ull, 0x31436e15bdf13345ull,
    0x1574edb24d6360c4ull, 0x1574edb24d6360c4ull, 0x6638055af84dcd94ull, 0x6638055af84dcd94ull,
    0x6638055af84dcd94ull, 0x640396022d771e3aull, 0x640396022d771e3aull, 0x3030c6a3db880b4eull,
    0x3030c6a3db880b4eull, 0x3030c6a3db880b4eull, 0x2209b82a67f2ab4full, 0x2209b82a67f2ab4full,
    0x60fcade703e9408cull, 0x60fcade703e9408cull, 0x60fcade703e9408cull, 0x2e9d8618559207eeull,
    0x2e9d8618559207eeull, 0x48bcdb2f07fa0b11ull, 0x48bcdb2f07fa0b11ull, 0x48bcdb2f07fa0b11ull,
    0xb9951fe1c0bae6a8ull, 0xb9951fe1c0bae6a8ull, 0x0b8a3da1cfe650bbull, 0x0b8a3da1cfe650bbull,
    0x0b8a3da1cfe650bbull, 0xa2e3e76df9176ac4ull, 0xa2e3e76df9176ac4ull, 0xaed42367cc099225ull,
    0xaed42367cc099225ull, 0xaed42367cc099225ull, 0xa72481c8e60c5025ull, 0xa72481c8e60c5025ull,
    0x2d526330737c38edull, 0x2d526330737c38edull, 0x2d526330737c38edull, 0x48b73d7a43a0b078ull,
    0x48b73d7a43a0b078ull, 0xe45a1d2cdb7f6114ull, 0xe45a1d2cdb7f6114ull, 0xe45a1d2cdb7f6114ull,
    0x0b721098834ecff4ull, 0x0b721098834ecff4ull, 0xe31a100a9e6fa782ull, 0xe31a100a9e6fa782ull,
    0xe31a100a9e6fa782ull, 0x69a33db008a142ddull, 0x69a33db008a142ddull, 0xdcdd6eca7e34ea16ull,
    0xdcdd6eca7e34ea16ull, 0xdcdd6eca7e34ea16ull, 0xd61da36482ad0b80ull, 0xd61da36482ad0b80ull,
    0xf3ec670a72eb9874ull, 0xf3ec670a72eb9874ull, 0xf3ec670a72eb9874ull, 0xa0b24fb07c67cfdaull,
    0xa0b24fb07c67cfdaull, 0x6fa39ca897bb8797ull, 0x6fa39ca897bb8797ull, 0x6fa39ca897bb8797ull,
    0x40c313e05bd5c50aull, 0x40c313e05bd5c50aull, 0xca08454c10422fa1ull, 0xca08454c10422fa1ull,
    0xca08454c10422fa1ull, 0x2c7fc2628d24000aull, 0x2c7fc2628d24000aull, 0x55f4ab34efabbb04ull,
    0x55f4ab34efabbb04ull, 0x55f4ab34efabbb04ull, 0x55f4ab34efabbb04ull, 0x55f4ab34efabbb04ull,
    0x2c7fc2628d24000aull, 0x2c7fc2628d24000aull, 0xca08454c10422fa1ull, 0xca08454c10422fa1ull,
    0xca08454c10422fa1ull, 0x40c313e05bd5c50aull, 0x40c313e05bd5c50aull, 0x6fa39ca897bb8797ull,
    0x6fa39ca897bb8797ull, 0x6fa39ca897bb8797ull, 0xa0b24fb07c67cfdaull, 0xa0b24fb07c67cfdaull,
    0xf3ec670a72eb9874ull, 0xf3ec670a72eb9874ull, 0xf3ec670a72eb9874ull, 0xd61da36482ad0b80ull,
    0xd61da36482ad0b80ull, 0xdcdd6eca7e34ea16ull, 0xdcdd6eca7e34ea16ull, 0xdcdd6eca7e34ea16ull,
    0x69a33db008a142ddull, 0x69a33db008a142ddull, 0xe31a100a9e6fa782ull, 0xe31a100a9e6fa782ull,
    0xe31a100a9e6fa782ull, 0x0b721098834ecff4ull, 0x0b721098834ecff4ull, 0xe45a1d2cdb7f6114ull,
    0xe45a1d2cdb7f6114ull, 0xe45a1d2cdb7f6114ull, 0x48b73d7a43a0b078ull, 0x48b73d7a43a0b078ull,
    0x2d526330737c38edull, 0x2d526330737c38edull, 0x2d526330737c38edull, 0xa72481c8e60c5025ull,
    0xa72481c8e60c5025ull, 0xaed42367cc099225ull, 0xaed42367cc099225ull, 0xaed42367cc099225ull,
    0xa2e3e76df9176ac4ull, 0xa2e3e76df9176ac4ull, 0x0b8a3da1cfe650bbull, 0x0b8a3da1cfe650bbull,
    0x0b8a3da1cfe650bbull, 0xb9951fe1c0bae6a8ull, 0xb9951fe1c0bae6a8ull, 0x48bcdb2f07fa0b11ull,
    0x48bcdb2f07fa0b11ull, 0x48bcdb2f07fa0b11ull, 0x2e9d8618559207eeull, 0x2e9d8618559207eeull,
    0x60fcade703e9408cull, 0x60fcade703e9408cull, 0x60fcade703e9408cull, 0x2209b82a67f2ab4full,
    0x2209b82a67f2ab4full, 0x3030c6a3db880b4eull, 0x3030c6a3db880b4eull, 0x3030c6a3db880b4eull,
    0x640396022d771e3aull, 0x640396022d771e3aull, 0x6638055af84dcd94ull, 0x6638055af84dcd94ull,
    0x6638055af84dcd94ull, 0x1574edb24d6360c4ull, 0x1574edb24d6360c4ull, 0x31436e15bdf13345ull,
    0x31436e15bdf13345ull, 0x31436e15bdf13345ull, 0x0d06960208edd668ull, 0x2b3a9bc97ac8b650ull,
    0x49b1a0b1f445e233ull, 0xa0870ded67147c53ull, 0x6fcc7b5a24104f5dull, 0xe3d019937d54961eull,
    0x20f2049ef292b1a4ull, 0x7973c9cf5323f9f3ull, 0x71cc52563dfb9722ull, 0x8d3eed6ffb04cd73ull,
    0x128eb0ca01e35a08ull, 0x261eed20dfca1461ull, 0x31436e15bdf13345ull,
    // 952 x 826
    0xd2f810e031ecd296ull, 0xd2f810e031ecd296ull, 0xd2f810e031ecd296ull, 0xd2f810e031ecd296ull,
    0x613c497c9f3e9accull, 0x613c497c9f3e9accull, 0xc93e768442052a6cull, 0xc93e768442052a6cull,
    0xc93e768442052a6cull, 0x335ef63e24945294ull, 0x335ef63e24945294ull, 0x7ef16eb4a11f85a0ull,
    0x7ef16eb4a11f85a0ull, 0x7ef16eb4a11f85a0ull, 0xd2f991ccf684686bull, 0xd2f991ccf684686bull,
    0xfbbd506ab33b02a0ull, 0xfbbd506ab33b02a0ull, 0xfbbd506ab33b02a0ull, 0xf0b419cb460d9732ull,
    0xf0b419cb460d9732ull, 0x9a7e8998b3b5767full, 0x9a7e8998b3b5767full, 0x9a7e8998b3b5767full,
    0x70fa6c637c118258ull, 0x70fa6c637c118258ull, 0xeb137885d7785cf1ull, 0xeb137885d7785cf1ull,
    0xeb137885d7785cf1ull, 0xa13e37b9c027a80bull, 0xa13e37b9c027a80bull, 0xee60a3b5204687d0ull,
    0xee60a3b5204687d0ull, 0xee60a3b5204687d0ull, 0x3372d392967c550bull, 0x3372d392967c550bull,
    0xb0cf4aab192176eaull, 0xb0cf4aab192176eaull, 0xb0cf4aab192176eaull, 0x4d8e1d8e5234e5b5ull,
    0x4d8e1d8e5234e5b5ull, 0x26913be7b3ab3806ull, 0x26913be7b3ab3806ull, 0x26913be7b3ab3806ull,
    0xe52bcc077683c545ull, 0xe52bcc077683c545ull, 0xd4f3be906b24b99eull, 0xd4f3be906b24b99eull,
    0xd4f3be906b24b99eull, 0x46b31b6ead001766ull, 0x46b31b6ead001766ull, 0x3d30ead4bd7e1258ull,
    0x3d30ead4bd7e1258ull, 0x3d30ead4bd7e1258ull, 0x695195b2c5fdacd8ull, 0x695195b2c5fdacd8ull,
    0x705c92e3832a9da1ull, 0x705c92e3832a9da1ull, 0x705c92e3832a9da1ull, 0x5fd4d4814175bbe2ull,
    0x5fd4d4814175bbe2ull, 0x986590104170f501ull, 0x986590104170f501ull, 0x986590104170f501ull,
    0x798f3a039ed1fcadull, 0x798f3a039ed1fcadull, 0x6daa7b3380282a3bull, 0x6daa7b3380282a3bull,
    0x6daa7b3380282a3bull, 0xc37133479df251e4ull, 0xc37133479df251e4ull, 0x82f62070937bec96ull,
    0x82f62070937bec96ull, 0x82f62070937bec96ull, 0x82f62070937bec96ull, 0x82f62070937bec96ull,
    0xc37133479df251e4ull, 0xc37133479df251e4ull, 0x6daa7b3380282a3bull, 0x6daa7b3380282a3bull,
    0x6daa7b3380282a3bull, 0x798f3a039ed1fcadull, 0x798f3a039ed1fcadull, 0x986590104170f501ull,
    0x986590104170f501ull, 0x986590104170f501ull, 0x5fd4d4814175bbe2ull, 0x5fd4d4814175bbe2ull,
    0x705c92e3832a9da1ull, 0x705c92e3832a9da1ull, 0x705c92e3832a9da1ull, 0x695195b2c5fdacd8ull,
    0x695195b2c5fdacd8ull, 0x3d30ead4bd7e1258ull, 0x3d30ead4bd7e1258ull, 0x3d30ead4bd7e1258ull,
    0x46b31b6ead001766ull, 0x46b31b6ead001766ull, 0xd4f3be906b24b99eull, 0xd4f3be906b24b99eull,
    0xd4f3be906b24b99eull, 0xe52bcc077683c545ull, 0xe52bcc077683c545ull, 0x26913be7b3ab3806ull,
    0x26913be7b3ab3806ull, 0x26913be7b3ab3806ull, 0x4d8e1d8e5234e5b5ull, 0x4d8e1d8e5234e5b5ull,
    0xb0cf4aab192176eaull, 0xb0cf4aab192176eaull, 0xb0cf4aab192176eaull, 0x3372d392967c550bull,
    0x3372d392967c550bull, 0xee60a3b5204687d0ull, 0xee60a3b5204687d0ull, 0xee60a3b5204687d0ull,
    0xa13e37b9c027a80bull, 0xa13e37b9c027a80bull, 0xeb137885d7785cf1ull, 0xeb137885d7785cf1ull,
    0xeb137885d7785cf1ull, 0x70fa6c637c118258ull, 0x70fa6c637c118258ull, 0x9a7e8998b3b5767full,
    0x9a7e8998b3b5767full, 0x9a7e8998b3b5767full, 0xf0b419cb460d9732ull, 0xf0b419cb460d9732ull,
    0xfbbd506ab33b02a0ull, 0xfbbd506ab33b02a0ull, 0xfbbd506ab33b02a0ull, 0xd2f991ccf684686bull,
    0xd2f991ccf684686bull, 0x7ef16eb4a11f85a0ull, 0x7ef16eb4a11f85a0ull, 0x7ef16eb4a11f85a0ull,
    0x335ef63e24945294ull, 0x335ef63e24945294ull, 0xc93e768442052a6cull, 0xc93e768442052a6cull,
    0xc93e768442052a6cull, 0x613c497c9f3e9accull, 0x613c497c9f3e9accull, 0xd2f810e031ecd296ull,
    0xd2f810e031ecd296ull, 0xd2f810e031ecd296ull, 0xa3cc31ebce551de6ull, 0x56e27ccb791994c5ull,
    0xa38dbdb31c22a807ull, 0xdf317336be972f56ull, 0x8c531185691bd8a5ull, 0x35b6b38f82067834ull,
    0x868cf0fbe668921eull, 0x744ede66bc882b4eull, 0x89d100900d131b2full, 0xdf228df53bd67e4bull,
    0xef44551a775271c1ull, 0xd7fa03278b0f9b2bull, 0xd2f810e031ecd296ull,
    // 1904 x 1652
    0x96ad3eefb7917369ull, 0x96ad3eefb7917369ull, 0x96ad3eefb7917369ull, 0x96ad3eefb7917369ull,
    0x266d15b47c20e33eull, 0x266d15b47c20e33eull, 0xb9433de9f57910ceull, 0x6d64d04d50f88924ull,
    0x0afc2bc39bf729f0ull, 0x91b1ea738555c6f2ull, 0x96ad3eefb7917369ull, 0x96ad3eefb7917369ull,
    0x96ad3eefb7917369ull, 0x58700f468de796d7ull, 0xa22eabd343813a28ull, 0x4ef2c4c49ca2c57bull,
    0x9bd392ba6d2de1beull, 0x50b47f167f96e290ull, 0x40f523d21a8d96bbull, 0xa531b0ce3a2e7cd3ull,
    0x585ee4524ff57da7ull, 0x205b9eb582e78d32ull, 0xbcd60b3cb15e6836ull, 0xaa90bddfbb60cd08ull,
    0x23d30737b64ca5b7ull, 0x96ad3eefb7917369ull,
    // 3808 x 3304
    0xdf0e92c66b6a75a7ull, 0xdf0e92c66b6a75a7ull, 0xdf0e92c66b6a75a7ull, 0xdf0e92c66b6a75a7ull,
    0xf950a600776954cdull, 0xf950a600776954cdull, 0x985ea299261111c7ull, 0xd2ab246692b05b56ull,
    0xba9c1b2998c885dbull, 0x4ba581c355979761ull, 0xdf0e92c66b6a75a7ull, 0xdf0e92c66b6a75a7ull,
    0xdf0e92c66b6a75a7ull, 0xf7ed7c3c7464f106ull, 0x4175898e768f841eull, 0xbd064b7eae645d3aull,
    0x10bbbcf8efdafe89ull, 0xa6ba19a8d4076c35ull, 0xdd4380d4d0237499ull, 0x2cabb25ed51f088full,
    0x4bd458c26ddab94bull, 0xab7847c0f6f2ba8bull, 0x6b5ce2ee8f87b2ffull, 0x2fa126ff6e1ba6e4ull,
    0x0a65f86834d43993ull, 0xdf0e92c66b6a75a7ull,
    // 476 x 413 again
    0xe2b98aa0a662929bull,
    // 952 x 826 again
    0xd2f810e031ecd296ull, 0x3d30ead4bd7e1258ull,
};

// Frames drawn one after another on one raster (which repaints only what
// changed) are the bytes the full-frame renderer gives for every step: the
// same as a fresh raster's, and the hashes recorded from the renderer before
// it repainted incrementally.
TEST(Artwork, IncrementalFramesMatchFullFrames) {
  const std::vector<frameStep> steps = frameSequence();
  ASSERT_EQ(steps.size(), std::size(sequenceHashes));
  druneRaster raster;
  for (size_t i = 0; i < steps.size(); ++i) {
    const frameStep& s = steps[i];
    const druneLayout l = newDruneLayout(s.width, s.height);
    std::span<const uint8_t> frame = raster.draw(l, s.panel);
    ASSERT_EQ(frame.size(), size_t(s.width) * s.height * 4);
    ASSERT_EQ(frameHash(frame), sequenceHashes[i]) << "step " << i << ", " << s.width << " x " << s.height
                                                   << ", glow " << s.panel.glow;
    // a fresh raster at every step of the smaller sizes, at some of the larger
    if (s.width <= 952 || i % 5 == 0) {
      druneRaster fresh;
      std::span<const uint8_t> full = fresh.draw(l, s.panel);
      ASSERT_TRUE(std::equal(frame.begin(), frame.end(), full.begin(), full.end())) << "step " << i;
    }
  }
}

}  // namespace
}  // namespace bassdrune
