#include "plugins/bass/bass-drune/artwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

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

TEST(Artwork, LargerPicturesAreSharedWhileHeld) {
  for (int res : {2, 4}) {
    SCOPED_TRACE(res);
    std::shared_ptr<const panelImages> img = panelImagesAt(res);
    EXPECT_EQ(img, panelImagesAt(res));
    EXPECT_EQ(img->logo.Width(), 73 * res);
    EXPECT_EQ(img->ornament.Height(), 102 * res);
    ASSERT_EQ(img->knob.Width(), 50 * res);
    EXPECT_EQ(pixel(img->knob.Data, 50 * res, 0, 0)[3], 0);
    // each frame drawn at its own size: the pointer down-left at frame 0,
    // straight up at 63, down-right at 126, and the knob around it
    const int side = 50 * res;
    auto red = [&](int frame, int x, int y) {
      gfx::Context c = gfx::NewContext(side, side);
      paintDial(c.GetGfx2D(), *img, frame, {{0, 0}, {side, side}});
      auto p = pixel(c.GetImage().Data, side, x * res + res / 2, y * res + res / 2);  // the design pixel's middle
      return p[0] > 120 && p[1] < 80 && p[2] < 80;
    };
    EXPECT_TRUE(red(63, 25, 10));
    EXPECT_FALSE(red(63, 25, 40));
    EXPECT_TRUE(red(0, 16, 36));
    EXPECT_FALSE(red(0, 34, 36));
    EXPECT_TRUE(red(126, 34, 36));
    EXPECT_FALSE(red(126, 16, 36));
    EXPECT_THROW(img->pointer(dialFrames), base::Fault);
    // let go with the last holder
    std::weak_ptr<const panelImages> kept = img;
    img.reset();
    EXPECT_TRUE(kept.expired());
  }
  EXPECT_EQ(panelImagesAt(1).get(), &originalImages());
  EXPECT_THROW(panelImagesAt(3), base::Fault);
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

// A PNG of a grey picture with a gradient of alpha, in the given layout.
std::vector<uint8_t> greyPNG(int width, int height, int colorType, int depth, int interlace) {
  std::vector<uint8_t> out;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  png_set_write_fn(
      p, &out,
      [](png_structp s, png_bytep data, png_size_t n) {
        auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(s));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(p, info, width, height, depth, colorType, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  const int channels = colorType == PNG_COLOR_TYPE_RGBA ? 4 : 2, bytes = depth / 8;
  std::vector<uint8_t> rows(size_t(width) * height * channels * bytes);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t grey = uint8_t(x * 37 + y * 11), alpha = uint8_t(255 - (x + y) * 9);
      for (int c = 0; c < channels; ++c) {
        const uint8_t v = c == channels - 1 ? alpha : grey;
        for (int b = 0; b < bytes; ++b) rows[((size_t(y) * width + x) * channels + c) * bytes + b] = b ? 0x5A : v;
      }
    }
  }
  std::vector<png_bytep> pointers;
  for (int y = 0; y < height; ++y) pointers.push_back(rows.data() + size_t(y) * width * channels * bytes);
  png_write_image(p, pointers.data());
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  return out;
}

TEST(Artwork, DecodePNGGivesEightBitRGBAForEveryLayout) {
  const decodedPicture want = decodePNG(greyPNG(9, 7, PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_NONE));
  ASSERT_EQ(want.width, 9);
  ASSERT_EQ(want.height, 7);
  EXPECT_EQ(std::vector<uint8_t>(want.rgba.begin() + 4 * 10, want.rgba.begin() + 4 * 11),
            (std::vector<uint8_t>{48, 48, 48, 237}));  // (1, 1)
  const std::vector<uint8_t> others[] = {
      greyPNG(9, 7, PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_ADAM7),
      greyPNG(9, 7, PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE),
      greyPNG(9, 7, PNG_COLOR_TYPE_GRAY_ALPHA, 16, PNG_INTERLACE_ADAM7),  // the high bytes count
  };
  for (size_t i = 0; i < std::size(others); ++i) EXPECT_EQ(decodePNG(others[i]).rgba, want.rgba) << i;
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

TEST(Artwork, CaptionsAreMadeOncePerSizeAndGlowRadius) {
  for (auto [w, h] : {std::pair{952, 826}, {3808, 3304}}) {
    SCOPED_TRACE(w);
    const druneLayout l = newDruneLayout(w, h);
    druneRaster raster;
    editorPanel p = panelWith(63);
    raster.draw(l, p);
    const captionPainter& c = raster.captions();
    EXPECT_EQ(c.fills(), 21u);  // every caption of the frame once
    EXPECT_EQ(c.blurs(), 17u);  // all but the group titles and the selector items glow
    // glows 29 to 40 have the radii 12 (the first frame's) to 16
    for (int glow = 29; glow <= 40; ++glow) {
      p.glow = glow;
      raster.draw(l, p);
    }
    EXPECT_EQ(c.fills(), 21u) << "the title keeps its samples for other glows";
    EXPECT_EQ(c.blurs(), 21u);
    p.captions[7] = "13.5 dB";
    p.glyphs[7] = 64;
    raster.draw(l, p);
    EXPECT_EQ(c.fills(), 22u);
    p.captions[7] = "12.5 dB";
    for (int glow = 40; glow >= 29; --glow) {
      p.glow = glow;
      raster.draw(l, p);
    }
    EXPECT_EQ(c.fills(), 22u) << "captions and glows drawn before are kept";
    EXPECT_EQ(c.blurs(), 22u);
  }
}

TEST(Artwork, DialFramesOutsideTheStripAreFaults) {
  druneArtwork art;
  editorPanel p = panelWith(127);
  EXPECT_THROW(art.draw(newDruneLayout(476, 413), 17, p), base::Fault);
  p = panelWith(-1);
  EXPECT_THROW(art.draw(newDruneLayout(476, 413), 17, p), base::Fault);
}

// ---------------------------------------------------------------- frame sequences

// FNV-1a over 64-bit words, then the bytes left over.
uint64_t frameHash(std::span<const uint8_t> bytes) {
  uint64_t h = 14695981039346656037ull;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    h = (h ^ w) * 1099511628211ull;
  }
  for (; i < bytes.size(); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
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

// Hashes (frameHash) of the frames of frameSequence, as the full-frame
// renderer draws them.
constexpr uint64_t sequenceHashes[] = {
    // 476 x 413
    0xa4e1ffad39afce66ull, 0xa4e1ffad39afce66ull, 0xa4e1ffad39afce66ull, 0xa4e1ffad39afce66ull,
    0xc6ed7432cdcfde67ull, 0xc6ed7432cdcfde67ull, 0x747ba91b190d2043ull, 0x747ba91b190d2043ull,
    0x747ba91b190d2043ull, 0xc517d917ce24e509ull, 0xc517d917ce24e509ull, 0x5451b05e19e573a2ull,
    0x5451b05e19e573a2ull, 0x5451b05e19e573a2ull, 0xe4bd754397f06e26ull, 0xe4bd754397f06e26ull,
    0x8b9e77f76c4d7184ull, 0x8b9e77f76c4d7184ull, 0x8b9e77f76c4d7184ull, 0xa54403d1bd0cfe24ull,
    0xa54403d1bd0cfe24ull, 0xcf5c11c6704517d2ull, 0xcf5c11c6704517d2ull, 0xcf5c11c6704517d2ull,
    0xe30e1324b3a30fbdull, 0xe30e1324b3a30fbdull, 0x21cbf6e2562b6d52ull, 0x21cbf6e2562b6d52ull,
    0x21cbf6e2562b6d52ull, 0x50579c8e809cb973ull, 0x50579c8e809cb973ull, 0x6b287c9d24f9b625ull,
    0x6b287c9d24f9b625ull, 0x6b287c9d24f9b625ull, 0x530c22906de0e037ull, 0x530c22906de0e037ull,
    0x2b7c5359ffa824f6ull, 0x2b7c5359ffa824f6ull, 0x2b7c5359ffa824f6ull, 0x825d2a45125bef2full,
    0x825d2a45125bef2full, 0x5b252c18bc129247ull, 0x5b252c18bc129247ull, 0x5b252c18bc129247ull,
    0xb850604a46e69f30ull, 0xb850604a46e69f30ull, 0xd74d8302d229677aull, 0xd74d8302d229677aull,
    0xd74d8302d229677aull, 0x654be6b891f4fe42ull, 0x654be6b891f4fe42ull, 0x929017a098a5a805ull,
    0x929017a098a5a805ull, 0x929017a098a5a805ull, 0x5f6316c6ead30ecbull, 0x5f6316c6ead30ecbull,
    0x7f229234a60193a5ull, 0x7f229234a60193a5ull, 0x7f229234a60193a5ull, 0x923cb2458aa0b075ull,
    0x923cb2458aa0b075ull, 0xb26fa1ee4745f50aull, 0xb26fa1ee4745f50aull, 0xb26fa1ee4745f50aull,
    0x5f0d5b6cad0cf38bull, 0x5f0d5b6cad0cf38bull, 0xfe7f51eaa861501aull, 0xfe7f51eaa861501aull,
    0xfe7f51eaa861501aull, 0x539fbfbd599c4240ull, 0x539fbfbd599c4240ull, 0x43c611a7ba9cd5d3ull,
    0x43c611a7ba9cd5d3ull, 0x43c611a7ba9cd5d3ull, 0x43c611a7ba9cd5d3ull, 0x43c611a7ba9cd5d3ull,
    0x539fbfbd599c4240ull, 0x539fbfbd599c4240ull, 0xfe7f51eaa861501aull, 0xfe7f51eaa861501aull,
    0xfe7f51eaa861501aull, 0x5f0d5b6cad0cf38bull, 0x5f0d5b6cad0cf38bull, 0xb26fa1ee4745f50aull,
    0xb26fa1ee4745f50aull, 0xb26fa1ee4745f50aull, 0x923cb2458aa0b075ull, 0x923cb2458aa0b075ull,
    0x7f229234a60193a5ull, 0x7f229234a60193a5ull, 0x7f229234a60193a5ull, 0x5f6316c6ead30ecbull,
    0x5f6316c6ead30ecbull, 0x929017a098a5a805ull, 0x929017a098a5a805ull, 0x929017a098a5a805ull,
    0x654be6b891f4fe42ull, 0x654be6b891f4fe42ull, 0xd74d8302d229677aull, 0xd74d8302d229677aull,
    0xd74d8302d229677aull, 0xb850604a46e69f30ull, 0xb850604a46e69f30ull, 0x5b252c18bc129247ull,
    0x5b252c18bc129247ull, 0x5b252c18bc129247ull, 0x825d2a45125bef2full, 0x825d2a45125bef2full,
    0x2b7c5359ffa824f6ull, 0x2b7c5359ffa824f6ull, 0x2b7c5359ffa824f6ull, 0x530c22906de0e037ull,
    0x530c22906de0e037ull, 0x6b287c9d24f9b625ull, 0x6b287c9d24f9b625ull, 0x6b287c9d24f9b625ull,
    0x50579c8e809cb973ull, 0x50579c8e809cb973ull, 0x21cbf6e2562b6d52ull, 0x21cbf6e2562b6d52ull,
    0x21cbf6e2562b6d52ull, 0xe30e1324b3a30fbdull, 0xe30e1324b3a30fbdull, 0xcf5c11c6704517d2ull,
    0xcf5c11c6704517d2ull, 0xcf5c11c6704517d2ull, 0xa54403d1bd0cfe24ull, 0xa54403d1bd0cfe24ull,
    0x8b9e77f76c4d7184ull, 0x8b9e77f76c4d7184ull, 0x8b9e77f76c4d7184ull, 0xe4bd754397f06e26ull,
    0xe4bd754397f06e26ull, 0x5451b05e19e573a2ull, 0x5451b05e19e573a2ull, 0x5451b05e19e573a2ull,
    0xc517d917ce24e509ull, 0xc517d917ce24e509ull, 0x747ba91b190d2043ull, 0x747ba91b190d2043ull,
    0x747ba91b190d2043ull, 0xc6ed7432cdcfde67ull, 0xc6ed7432cdcfde67ull, 0xa4e1ffad39afce66ull,
    0xa4e1ffad39afce66ull, 0xa4e1ffad39afce66ull, 0x9ffb0368c6dd5d19ull, 0x8adf78f0b7e78c3eull,
    0xdc405e5fcfb35dc7ull, 0x2225c6165f156788ull, 0xa8a6b2e1d15ed35cull, 0x474dcd3d9ca2dab1ull,
    0x43725ec4c73a11daull, 0xf5151fef5af3c1a0ull, 0x797b193a20ef1c90ull, 0xcbe05c70a0d62ad8ull,
    0x30848c560ff0a098ull, 0xb8a3dbec99698983ull, 0xa4e1ffad39afce66ull,
    // 238 x 207
    0xa5a7e1d9be811830ull, 0xa5a7e1d9be811830ull, 0xa5a7e1d9be811830ull, 0xa5a7e1d9be811830ull,
    0xa42c786ca6bbde98ull, 0xa42c786ca6bbde98ull, 0xb7bfd172044100f8ull, 0xb7bfd172044100f8ull,
    0xb7bfd172044100f8ull, 0xa494a88b767cbb8eull, 0xa494a88b767cbb8eull, 0xb4250926f10a6743ull,
    0xb4250926f10a6743ull, 0xb4250926f10a6743ull, 0x393944c4c3858c0dull, 0x393944c4c3858c0dull,
    0xd8c3a00f25357c30ull, 0xd8c3a00f25357c30ull, 0xd8c3a00f25357c30ull, 0x22e2033041ffd636ull,
    0x22e2033041ffd636ull, 0xfdc9fc52a219068aull, 0xfdc9fc52a219068aull, 0xfdc9fc52a219068aull,
    0xedac906b75e6d3edull, 0xedac906b75e6d3edull, 0xde040e308e4d474aull, 0xde040e308e4d474aull,
    0xde040e308e4d474aull, 0x465060bdfd868c7aull, 0x465060bdfd868c7aull, 0xd8c5f12cd5178862ull,
    0xd8c5f12cd5178862ull, 0xd8c5f12cd5178862ull, 0x79d9d92244afc9dbull, 0x79d9d92244afc9dbull,
    0x0233087e63df9388ull, 0x0233087e63df9388ull, 0x0233087e63df9388ull, 0xf46029d68c6ce590ull,
    0xf46029d68c6ce590ull, 0x8a892614670b8567ull, 0x8a892614670b8567ull, 0x8a892614670b8567ull,
    0x16eee11dab7ff952ull, 0x16eee11dab7ff952ull, 0x7215041d6e189b4cull, 0x7215041d6e189b4cull,
    0x7215041d6e189b4cull, 0x9d420fbb82fd9e30ull, 0x9d420fbb82fd9e30ull, 0xe421631d233748ccull,
    0xe421631d233748ccull, 0xe421631d233748ccull, 0xecbc6739e8543c2cull, 0xecbc6739e8543c2cull,
    0x6110d33d7d9ba832ull, 0x6110d33d7d9ba832ull, 0x6110d33d7d9ba832ull, 0x54302dd6c27b5d8aull,
    0x54302dd6c27b5d8aull, 0xe27f3a5c17c8aa6full, 0xe27f3a5c17c8aa6full, 0xe27f3a5c17c8aa6full,
    0x2571ba92754e2b9full, 0x2571ba92754e2b9full, 0xa6d9f60b4551f525ull, 0xa6d9f60b4551f525ull,
    0xa6d9f60b4551f525ull, 0x344fd7058c02eaa4ull, 0x344fd7058c02eaa4ull, 0xb79aa438debf72c2ull,
    0xb79aa438debf72c2ull, 0xb79aa438debf72c2ull, 0xb79aa438debf72c2ull, 0xb79aa438debf72c2ull,
    0x344fd7058c02eaa4ull, 0x344fd7058c02eaa4ull, 0xa6d9f60b4551f525ull, 0xa6d9f60b4551f525ull,
    0xa6d9f60b4551f525ull, 0x2571ba92754e2b9full, 0x2571ba92754e2b9full, 0xe27f3a5c17c8aa6full,
    0xe27f3a5c17c8aa6full, 0xe27f3a5c17c8aa6full, 0x54302dd6c27b5d8aull, 0x54302dd6c27b5d8aull,
    0x6110d33d7d9ba832ull, 0x6110d33d7d9ba832ull, 0x6110d33d7d9ba832ull, 0xecbc6739e8543c2cull,
    0xecbc6739e8543c2cull, 0xe421631d233748ccull, 0xe421631d233748ccull, 0xe421631d233748ccull,
    0x9d420fbb82fd9e30ull, 0x9d420fbb82fd9e30ull, 0x7215041d6e189b4cull, 0x7215041d6e189b4cull,
    0x7215041d6e189b4cull, 0x16eee11dab7ff952ull, 0x16eee11dab7ff952ull, 0x8a892614670b8567ull,
    0x8a892614670b8567ull, 0x8a892614670b8567ull, 0xf46029d68c6ce590ull, 0xf46029d68c6ce590ull,
    0x0233087e63df9388ull, 0x0233087e63df9388ull, 0x0233087e63df9388ull, 0x79d9d92244afc9dbull,
    0x79d9d92244afc9dbull, 0xd8c5f12cd5178862ull, 0xd8c5f12cd5178862ull, 0xd8c5f12cd5178862ull,
    0x465060bdfd868c7aull, 0x465060bdfd868c7aull, 0xde040e308e4d474aull, 0xde040e308e4d474aull,
    0xde040e308e4d474aull, 0xedac906b75e6d3edull, 0xedac906b75e6d3edull, 0xfdc9fc52a219068aull,
    0xfdc9fc52a219068aull, 0xfdc9fc52a219068aull, 0x22e2033041ffd636ull, 0x22e2033041ffd636ull,
    0xd8c3a00f25357c30ull, 0xd8c3a00f25357c30ull, 0xd8c3a00f25357c30ull, 0x393944c4c3858c0dull,
    0x393944c4c3858c0dull, 0xb4250926f10a6743ull, 0xb4250926f10a6743ull, 0xb4250926f10a6743ull,
    0xa494a88b767cbb8eull, 0xa494a88b767cbb8eull, 0xb7bfd172044100f8ull, 0xb7bfd172044100f8ull,
    0xb7bfd172044100f8ull, 0xa42c786ca6bbde98ull, 0xa42c786ca6bbde98ull, 0xa5a7e1d9be811830ull,
    0xa5a7e1d9be811830ull, 0xa5a7e1d9be811830ull, 0x968a28f0dd04d86cull, 0xad773563bb1519abull,
    0xd1731971b461d2a5ull, 0x0a7fecb4b6b082bdull, 0x715435e0eaaa7c1dull, 0x24e28b049d07e141ull,
    0xc9cba69f5246f549ull, 0xfcb8f57a8919ee8eull, 0x1078a02654ea5605ull, 0xacf6942130551f25ull,
    0xae2bd5404d2cee69ull, 0x85ab82c74c9afcd8ull, 0xa5a7e1d9be811830ull,
    // 714 x 620
    0xa365d860fd6536efull, 0xa365d860fd6536efull, 0xa365d860fd6536efull, 0xa365d860fd6536efull,
    0xcfc54c483986b0e0ull, 0xcfc54c483986b0e0ull, 0x6b495bbf00015906ull, 0x6b495bbf00015906ull,
    0x6b495bbf00015906ull, 0x979c799ba383f22cull, 0x979c799ba383f22cull, 0x8925fcd58912f995ull,
    0x8925fcd58912f995ull, 0x8925fcd58912f995ull, 0x844ca73b6b98d938ull, 0x844ca73b6b98d938ull,
    0xa7d7cf7b32d3f482ull, 0xa7d7cf7b32d3f482ull, 0xa7d7cf7b32d3f482ull, 0x0b1933a9911b487dull,
    0x0b1933a9911b487dull, 0xd6e98c5d3891c4ffull, 0xd6e98c5d3891c4ffull, 0xd6e98c5d3891c4ffull,
    0x2a7750c6bb3a3798ull, 0x2a7750c6bb3a3798ull, 0xc816801d92004924ull, 0xc816801d92004924ull,
    0xc816801d92004924ull, 0x527f3ed262ac3c11ull, 0x527f3ed262ac3c11ull, 0x31d0d6e796107000ull,
    0x31d0d6e796107000ull, 0x31d0d6e796107000ull, 0xb1ea6592a40c581eull, 0xb1ea6592a40c581eull,
    0x904dec2b272baa5cull, 0x904dec2b272baa5cull, 0x904dec2b272baa5cull, 0xd80dace5c1c4e69aull,
    0xd80dace5c1c4e69aull, 0x836b6417f00283c6ull, 0x836b6417f00283c6ull, 0x836b6417f00283c6ull,
    0xc2932e2f571d6358ull, 0xc2932e2f571d6358ull, 0xf1a5731bc667f150ull, 0xf1a5731bc667f150ull,
    0xf1a5731bc667f150ull, 0x41965efec7c8c485ull, 0x41965efec7c8c485ull, 0x33e7d2a081014f93ull,
    0x33e7d2a081014f93ull, 0x33e7d2a081014f93ull, 0xee2eeef1101cc4c5ull, 0xee2eeef1101cc4c5ull,
    0x46efd592662018c1ull, 0x46efd592662018c1ull, 0x46efd592662018c1ull, 0x5c7431a68a9ff31dull,
    0x5c7431a68a9ff31dull, 0x6ab3a3a29a9a7621ull, 0x6ab3a3a29a9a7621ull, 0x6ab3a3a29a9a7621ull,
    0x70d09ba4ca292269ull, 0x70d09ba4ca292269ull, 0x37c4f4bc04107604ull, 0x37c4f4bc04107604ull,
    0x37c4f4bc04107604ull, 0x35b5fd2614b58661ull, 0x35b5fd2614b58661ull, 0xbba485402aeaae2aull,
    0xbba485402aeaae2aull, 0xbba485402aeaae2aull, 0xbba485402aeaae2aull, 0xbba485402aeaae2aull,
    0x35b5fd2614b58661ull, 0x35b5fd2614b58661ull, 0x37c4f4bc04107604ull, 0x37c4f4bc04107604ull,
    0x37c4f4bc04107604ull, 0x70d09ba4ca292269ull, 0x70d09ba4ca292269ull, 0x6ab3a3a29a9a7621ull,
    0x6ab3a3a29a9a7621ull, 0x6ab3a3a29a9a7621ull, 0x5c7431a68a9ff31dull, 0x5c7431a68a9ff31dull,
    0x46efd592662018c1ull, 0x46efd592662018c1ull, 0x46efd592662018c1ull, 0xee2eeef1101cc4c5ull,
    0xee2eeef1101cc4c5ull, 0x33e7d2a081014f93ull, 0x33e7d2a081014f93ull, 0x33e7d2a081014f93ull,
    0x41965efec7c8c485ull, 0x41965efec7c8c485ull, 0xf1a5731bc667f150ull, 0xf1a5731bc667f150ull,
    0xf1a5731bc667f150ull, 0xc2932e2f571d6358ull, 0xc2932e2f571d6358ull, 0x836b6417f00283c6ull,
    0x836b6417f00283c6ull, 0x836b6417f00283c6ull, 0xd80dace5c1c4e69aull, 0xd80dace5c1c4e69aull,
    0x904dec2b272baa5cull, 0x904dec2b272baa5cull, 0x904dec2b272baa5cull, 0xb1ea6592a40c581eull,
    0xb1ea6592a40c581eull, 0x31d0d6e796107000ull, 0x31d0d6e796107000ull, 0x31d0d6e796107000ull,
    0x527f3ed262ac3c11ull, 0x527f3ed262ac3c11ull, 0xc816801d92004924ull, 0xc816801d92004924ull,
    0xc816801d92004924ull, 0x2a7750c6bb3a3798ull, 0x2a7750c6bb3a3798ull, 0xd6e98c5d3891c4ffull,
    0xd6e98c5d3891c4ffull, 0xd6e98c5d3891c4ffull, 0x0b1933a9911b487dull, 0x0b1933a9911b487dull,
    0xa7d7cf7b32d3f482ull, 0xa7d7cf7b32d3f482ull, 0xa7d7cf7b32d3f482ull, 0x844ca73b6b98d938ull,
    0x844ca73b6b98d938ull, 0x8925fcd58912f995ull, 0x8925fcd58912f995ull, 0x8925fcd58912f995ull,
    0x979c799ba383f22cull, 0x979c799ba383f22cull, 0x6b495bbf00015906ull, 0x6b495bbf00015906ull,
    0x6b495bbf00015906ull, 0xcfc54c483986b0e0ull, 0xcfc54c483986b0e0ull, 0xa365d860fd6536efull,
    0xa365d860fd6536efull, 0xa365d860fd6536efull, 0x4de7351eabfc99a6ull, 0x3680384b93d89299ull,
    0x6003fbd8577318a9ull, 0xc877a20af267db26ull, 0x0251be507a4a58b6ull, 0x4b5028ed8efffe15ull,
    0x31de4b95354aeaa1ull, 0x52019b045794dbc8ull, 0x799b3ef10c31c29bull, 0x95dbd2d397a3591aull,
    0xfe20a6ba62b3fbc4ull, 0xe4633525bf858a85ull, 0xa365d860fd6536efull,
    // 714 x 619
    0x39740bcfa90dd6deull, 0x39740bcfa90dd6deull, 0x39740bcfa90dd6deull, 0x39740bcfa90dd6deull,
    0x809604e895ed5163ull, 0x809604e895ed5163ull, 0xfba6d5cf70f05f2cull, 0xfba6d5cf70f05f2cull,
    0xfba6d5cf70f05f2cull, 0xf364b0968f38302cull, 0xf364b0968f38302cull, 0x4f76c94dc7ff4170ull,
    0x4f76c94dc7ff4170ull, 0x4f76c94dc7ff4170ull, 0x053db377fc055fefull, 0x053db377fc055fefull,
    0x8842b4962838c2a7ull, 0x8842b4962838c2a7ull, 0x8842b4962838c2a7ull, 0x7f77237ab17241ecull,
    0x7f77237ab17241ecull, 0x31ae83301cda1b30ull, 0x31ae83301cda1b30ull, 0x31ae83301cda1b30ull,
    0xe6406f77f7a7bff5ull, 0xe6406f77f7a7bff5ull, 0x21950e201fc70542ull, 0x21950e201fc70542ull,
    0x21950e201fc70542ull, 0x5e51e93090fd1f5cull, 0x5e51e93090fd1f5cull, 0xd7fd286db88d7843ull,
    0xd7fd286db88d7843ull, 0xd7fd286db88d7843ull, 0x25e21afd744a3098ull, 0x25e21afd744a3098ull,
    0xf658d60a60a8a3f3ull, 0xf658d60a60a8a3f3ull, 0xf658d60a60a8a3f3ull, 0xbbbce1bd0fd7c0b4ull,
    0xbbbce1bd0fd7c0b4ull, 0xe5226647a25136aaull, 0xe5226647a25136aaull, 0xe5226647a25136aaull,
    0xbd791d3421a0abbdull, 0xbd791d3421a0abbdull, 0xbf2b8aeaa9017c01ull, 0xbf2b8aeaa9017c01ull,
    0xbf2b8aeaa9017c01ull, 0x8eeec599766bb416ull, 0x8eeec599766bb416ull, 0x6c5985ab178ead23ull,
    0x6c5985ab178ead23ull, 0x6c5985ab178ead23ull, 0x6f068521440dfea3ull, 0x6f068521440dfea3ull,
    0x56933331f4b217adull, 0x56933331f4b217adull, 0x56933331f4b217adull, 0x1d983fa1f018a9a7ull,
    0x1d983fa1f018a9a7ull, 0x322b6ca27065e9c3ull, 0x322b6ca27065e9c3ull, 0x322b6ca27065e9c3ull,
    0x702731f046154444ull, 0x702731f046154444ull, 0x6bd095f22073d24full, 0x6bd095f22073d24full,
    0x6bd095f22073d24full, 0xc5c510e6a07016a7ull, 0xc5c510e6a07016a7ull, 0x859f836e155f484aull,
    0x859f836e155f484aull, 0x859f836e155f484aull, 0x859f836e155f484aull, 0x859f836e155f484aull,
    0xc5c510e6a07016a7ull, 0xc5c510e6a07016a7ull, 0x6bd095f22073d24full, 0x6bd095f22073d24full,
    0x6bd095f22073d24full, 0x702731f046154444ull, 0x702731f046154444ull, 0x322b6ca27065e9c3ull,
    0x322b6ca27065e9c3ull, 0x322b6ca27065e9c3ull, 0x1d983fa1f018a9a7ull, 0x1d983fa1f018a9a7ull,
    0x56933331f4b217adull, 0x56933331f4b217adull, 0x56933331f4b217adull, 0x6f068521440dfea3ull,
    0x6f068521440dfea3ull, 0x6c5985ab178ead23ull, 0x6c5985ab178ead23ull, 0x6c5985ab178ead23ull,
    0x8eeec599766bb416ull, 0x8eeec599766bb416ull, 0xbf2b8aeaa9017c01ull, 0xbf2b8aeaa9017c01ull,
    0xbf2b8aeaa9017c01ull, 0xbd791d3421a0abbdull, 0xbd791d3421a0abbdull, 0xe5226647a25136aaull,
    0xe5226647a25136aaull, 0xe5226647a25136aaull, 0xbbbce1bd0fd7c0b4ull, 0xbbbce1bd0fd7c0b4ull,
    0xf658d60a60a8a3f3ull, 0xf658d60a60a8a3f3ull, 0xf658d60a60a8a3f3ull, 0x25e21afd744a3098ull,
    0x25e21afd744a3098ull, 0xd7fd286db88d7843ull, 0xd7fd286db88d7843ull, 0xd7fd286db88d7843ull,
    0x5e51e93090fd1f5cull, 0x5e51e93090fd1f5cull, 0x21950e201fc70542ull, 0x21950e201fc70542ull,
    0x21950e201fc70542ull, 0xe6406f77f7a7bff5ull, 0xe6406f77f7a7bff5ull, 0x31ae83301cda1b30ull,
    0x31ae83301cda1b30ull, 0x31ae83301cda1b30ull, 0x7f77237ab17241ecull, 0x7f77237ab17241ecull,
    0x8842b4962838c2a7ull, 0x8842b4962838c2a7ull, 0x8842b4962838c2a7ull, 0x053db377fc055fefull,
    0x053db377fc055fefull, 0x4f76c94dc7ff4170ull, 0x4f76c94dc7ff4170ull, 0x4f76c94dc7ff4170ull,
    0xf364b0968f38302cull, 0xf364b0968f38302cull, 0xfba6d5cf70f05f2cull, 0xfba6d5cf70f05f2cull,
    0xfba6d5cf70f05f2cull, 0x809604e895ed5163ull, 0x809604e895ed5163ull, 0x39740bcfa90dd6deull,
    0x39740bcfa90dd6deull, 0x39740bcfa90dd6deull, 0x775d26666f4b59dfull, 0x0e7934760258e2d0ull,
    0x57d8c110fc77c110ull, 0x5940002c23af90f7ull, 0x99ce19a863c30117ull, 0x5d59091d952dd5d4ull,
    0x39798e2419adabc9ull, 0x5b91aacc3bdb339aull, 0x2438b3bda4168011ull, 0x1c4a18f69f592a4full,
    0xad840a6f12157fa9ull, 0x27485ae068bcbe45ull, 0x39740bcfa90dd6deull,
    // 952 x 826
    0x21614732471dc441ull, 0x21614732471dc441ull, 0x21614732471dc441ull, 0x21614732471dc441ull,
    0x9244efedfb61c6dbull, 0x9244efedfb61c6dbull, 0x1150fa0b1c41ae57ull, 0x1150fa0b1c41ae57ull,
    0x1150fa0b1c41ae57ull, 0xfc2a21581a040964ull, 0xfc2a21581a040964ull, 0x629df505e5fe849aull,
    0x629df505e5fe849aull, 0x629df505e5fe849aull, 0xd6713dcd8e9446e8ull, 0xd6713dcd8e9446e8ull,
    0x33bcd4de89830f51ull, 0x33bcd4de89830f51ull, 0x33bcd4de89830f51ull, 0xb19d15318d211e0aull,
    0xb19d15318d211e0aull, 0x3a3d19d769a7cb9eull, 0x3a3d19d769a7cb9eull, 0x3a3d19d769a7cb9eull,
    0xd474ea0ffd99850dull, 0xd474ea0ffd99850dull, 0x4a4161eeaff0f94bull, 0x4a4161eeaff0f94bull,
    0x4a4161eeaff0f94bull, 0xc9c8d5034d873348ull, 0xc9c8d5034d873348ull, 0xf6fd606e81c1a8a5ull,
    0xf6fd606e81c1a8a5ull, 0xf6fd606e81c1a8a5ull, 0x7844c6a5548304f1ull, 0x7844c6a5548304f1ull,
    0x7f77792172c6136aull, 0x7f77792172c6136aull, 0x7f77792172c6136aull, 0x5dafedce934b934full,
    0x5dafedce934b934full, 0x292c13b1fe23fddcull, 0x292c13b1fe23fddcull, 0x292c13b1fe23fddcull,
    0x16ef9f30546e016dull, 0x16ef9f30546e016dull, 0x0f9f481290aea0ffull, 0x0f9f481290aea0ffull,
    0x0f9f481290aea0ffull, 0x52c8404494980de2ull, 0x52c8404494980de2ull, 0x473c28c796e113a1ull,
    0x473c28c796e113a1ull, 0x473c28c796e113a1ull, 0x541c2e45cff00d26ull, 0x541c2e45cff00d26ull,
    0x8036421c7a3be218ull, 0x8036421c7a3be218ull, 0x8036421c7a3be218ull, 0x91272d55d72c3d5cull,
    0x91272d55d72c3d5cull, 0x7d2c682f3f8c9262ull, 0x7d2c682f3f8c9262ull, 0x7d2c682f3f8c9262ull,
    0x11fb93377181fd1bull, 0x11fb93377181fd1bull, 0xa1ed1a6e2e4a98faull, 0xa1ed1a6e2e4a98faull,
    0xa1ed1a6e2e4a98faull, 0xe81202fcb74c0b65ull, 0xe81202fcb74c0b65ull, 0x7b1e61f52da06249ull,
    0x7b1e61f52da06249ull, 0x7b1e61f52da06249ull, 0x7b1e61f52da06249ull, 0x7b1e61f52da06249ull,
    0xe81202fcb74c0b65ull, 0xe81202fcb74c0b65ull, 0xa1ed1a6e2e4a98faull, 0xa1ed1a6e2e4a98faull,
    0xa1ed1a6e2e4a98faull, 0x11fb93377181fd1bull, 0x11fb93377181fd1bull, 0x7d2c682f3f8c9262ull,
    0x7d2c682f3f8c9262ull, 0x7d2c682f3f8c9262ull, 0x91272d55d72c3d5cull, 0x91272d55d72c3d5cull,
    0x8036421c7a3be218ull, 0x8036421c7a3be218ull, 0x8036421c7a3be218ull, 0x541c2e45cff00d26ull,
    0x541c2e45cff00d26ull, 0x473c28c796e113a1ull, 0x473c28c796e113a1ull, 0x473c28c796e113a1ull,
    0x52c8404494980de2ull, 0x52c8404494980de2ull, 0x0f9f481290aea0ffull, 0x0f9f481290aea0ffull,
    0x0f9f481290aea0ffull, 0x16ef9f30546e016dull, 0x16ef9f30546e016dull, 0x292c13b1fe23fddcull,
    0x292c13b1fe23fddcull, 0x292c13b1fe23fddcull, 0x5dafedce934b934full, 0x5dafedce934b934full,
    0x7f77792172c6136aull, 0x7f77792172c6136aull, 0x7f77792172c6136aull, 0x7844c6a5548304f1ull,
    0x7844c6a5548304f1ull, 0xf6fd606e81c1a8a5ull, 0xf6fd606e81c1a8a5ull, 0xf6fd606e81c1a8a5ull,
    0xc9c8d5034d873348ull, 0xc9c8d5034d873348ull, 0x4a4161eeaff0f94bull, 0x4a4161eeaff0f94bull,
    0x4a4161eeaff0f94bull, 0xd474ea0ffd99850dull, 0xd474ea0ffd99850dull, 0x3a3d19d769a7cb9eull,
    0x3a3d19d769a7cb9eull, 0x3a3d19d769a7cb9eull, 0xb19d15318d211e0aull, 0xb19d15318d211e0aull,
    0x33bcd4de89830f51ull, 0x33bcd4de89830f51ull, 0x33bcd4de89830f51ull, 0xd6713dcd8e9446e8ull,
    0xd6713dcd8e9446e8ull, 0x629df505e5fe849aull, 0x629df505e5fe849aull, 0x629df505e5fe849aull,
    0xfc2a21581a040964ull, 0xfc2a21581a040964ull, 0x1150fa0b1c41ae57ull, 0x1150fa0b1c41ae57ull,
    0x1150fa0b1c41ae57ull, 0x9244efedfb61c6dbull, 0x9244efedfb61c6dbull, 0x21614732471dc441ull,
    0x21614732471dc441ull, 0x21614732471dc441ull, 0x24371a8857bfdb66ull, 0x6eb8dcf74ce0be44ull,
    0x5518a82cb908f183ull, 0x840ac5492a42a349ull, 0xfc65ed37f10626d8ull, 0x1a51119d183cfdcdull,
    0x5ecca2ce4bbd9ca6ull, 0x52d10bd71c33b3cdull, 0x60ee611f2b72455dull, 0xeee34327f4978f2eull,
    0x6bd6d55292359993ull, 0xed9bbc10f9d880efull, 0x21614732471dc441ull,
    // 1904 x 1652
    0x3ff05b4b4203a2daull, 0x3ff05b4b4203a2daull, 0x3ff05b4b4203a2daull, 0x3ff05b4b4203a2daull,
    0xb137ffca0266ba49ull, 0xb137ffca0266ba49ull, 0xd2d4bbae7462ed5eull, 0x51d1ade36337b359ull,
    0x257647055efc8a60ull, 0xeef12271026ccafbull, 0x3ff05b4b4203a2daull, 0x3ff05b4b4203a2daull,
    0x3ff05b4b4203a2daull, 0x4cb3e4bf5e9b75c3ull, 0xa6e6a6cdc27b1601ull, 0xcf547fe113a1a7d2ull,
    0xf240226a150e607aull, 0xcd920755c56bf00dull, 0xfc75a995058d6528ull, 0x119c1a0fa467c996ull,
    0xa628348f34351cb4ull, 0x83ee3be5e6d64cd8ull, 0xe5ad5bb0614fb560ull, 0xa2e7954d55820ae7ull,
    0xbc0b825388ffd47dull, 0x3ff05b4b4203a2daull,
    // 3808 x 3304
    0x72c00b47a76532f4ull, 0x72c00b47a76532f4ull, 0x72c00b47a76532f4ull, 0x72c00b47a76532f4ull,
    0xf267dcf6a1cfb82full, 0xf267dcf6a1cfb82full, 0x5880bb09954e2b8full, 0xe6f0d53a08674fb1ull,
    0x01a94561c211b285ull, 0xbd6e09f873b4224aull, 0x72c00b47a76532f4ull, 0x72c00b47a76532f4ull,
    0x72c00b47a76532f4ull, 0x1d18075927493863ull, 0xbd601e48d0672c56ull, 0xc616844d5a6b18abull,
    0x38aa7f103578d03bull, 0x38a0e309f76e0d92ull, 0xa37fcdeab0a035c0ull, 0xbabd6ff732f8a3a0ull,
    0x7ad17c2f70dd71ceull, 0x5f7a4d4a70e5249cull, 0x7178bda5f63f7331ull, 0x28f01a369c79e502ull,
    0x3028138e38e1f7e2ull, 0x72c00b47a76532f4ull,
    // 476 x 413 again
    0xa4e1ffad39afce66ull,
    // 952 x 826 again
    0x21614732471dc441ull, 0x473c28c796e113a1ull,
};

// Frames drawn one after another on one raster (which repaints only what
// changed) are the bytes the full-frame renderer gives for every step: the
// same as a fresh raster's, and the hashes recorded from the renderer before
// it repainted incrementally.
// Every pixel that differs from the frame before lies in a rectangle the
// raster reported as changed (what the view presents).
testing::AssertionResult changesReported(std::span<const uint8_t> before, std::span<const uint8_t> after, int width,
                                         std::span<const irect> changed) {
  const size_t row = size_t(width) * 4;
  for (size_t at = 0; at < after.size(); at += row) {
    if (std::memcmp(&after[at], &before[at], row) == 0) continue;
    for (size_t i = at; i < at + row; i += 4) {
      if (std::memcmp(&after[i], &before[i], 4) == 0) continue;
      const int x = int(i / 4 % width), y = int(i / 4 / width);
      if (std::none_of(changed.begin(), changed.end(), [&](irect r) { return insideDruneRect(r, x, y); })) {
        return testing::AssertionFailure() << "pixel " << x << "," << y << " changed outside the reported rectangles";
      }
    }
  }
  return testing::AssertionSuccess();
}

TEST(Artwork, IncrementalFramesMatchFullFrames) {
  const std::vector<frameStep> steps = frameSequence();
  ASSERT_EQ(steps.size(), std::size(sequenceHashes));
  druneRaster raster;
  std::vector<uint8_t> before;
  for (size_t i = 0; i < steps.size(); ++i) {
    const frameStep& s = steps[i];
    const druneLayout l = newDruneLayout(s.width, s.height);
    std::span<const uint8_t> frame = raster.draw(l, s.panel);
    ASSERT_EQ(frame.size(), size_t(s.width) * s.height * 4);
    if (before.size() == frame.size()) {
      ASSERT_TRUE(changesReported(before, frame, s.width, raster.changed())) << "step " << i;
    } else {
      ASSERT_EQ(raster.changed().size(), 1u) << "a new size is presented whole";
      EXPECT_EQ(raster.changed()[0], (irect{{0, 0}, {s.width, s.height}}));
    }
    before.assign(frame.begin(), frame.end());
    ASSERT_EQ(frameHash(frame), sequenceHashes[i]) << "step " << i << ", " << s.width << " x " << s.height
                                                   << ", glow " << s.panel.glow;
    // and a fresh raster's full frame, at steps of every kind
    if (i % 7 == 0 || (s.width <= 476 && i % 7 == 3)) {
      druneRaster fresh;
      std::span<const uint8_t> full = fresh.draw(l, s.panel);
      ASSERT_TRUE(std::equal(frame.begin(), frame.end(), full.begin(), full.end())) << "step " << i;
    }
  }
}

}  // namespace
}  // namespace bassdrune
