/*
 * Checks the editor's renderer through its bytes. Single shapes are painted into small buffers
 * prefilled with a marker value and probed pixel by pixel, and the embedded pictures are decoded
 * and probed for the red pointer at the ends and the middle of its travel. Larger tests drive a
 * raster through sizes, glows and panel values, and count how many captions it had to make. The
 * last test replays a long scripted life of an editor on one raster and compares each frame with a
 * recorded hash, so a change of even one byte in a picture shows there.
 */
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

// The stride counts pixels, not bytes: at stride 476 pixel (2, 1) starts at byte (476 + 2) * 4 =
// 1912. Nothing checks the bounds, so callers must keep x and y inside the buffer. The four bytes
// are returned as a vector so that gtest can compare them and print them when a check fails.
std::vector<uint8_t> pixel(std::span<const uint8_t> px, int stride, int x, int y) {
  const uint8_t* p = px.data() + (size_t(y) * stride + x) * 4;
  return {p, p + 4};
}

// Cream is the outline colour at full coverage and black the same at zero coverage. Both are
// opaque, so a pixel that still has alpha 0 equals neither.
const std::vector<uint8_t> cream = {254, 244, 231, 255}, black = {0, 0, 0, 255};

// At coverage 0.5 the cream channels become 127, 122 and 115.5. Coverages of 7 and -2 must act as
// 1 and 0, giving plain cream and plain black.
TEST(Artwork, OutlinePixelScalesCreamAndRoundsHalfToEven) {
  // The 9s mark bytes nobody has written, which lets the last pixel check tell a skipped write
  // from one that landed in the wrong place.
  std::vector<uint8_t> px(2 * 2 * 4, 9);
  setOutlinePixel(px, 2, 1, 1, 0.5);
  EXPECT_EQ(pixel(px, 2, 1, 1), (std::vector<uint8_t>{127, 122, 116, 255}));  // 115.5 rounds to 116
  setOutlinePixel(px, 2, 0, 0, 7);
  EXPECT_EQ(pixel(px, 2, 0, 0), cream);
  setOutlinePixel(px, 2, 1, 0, -2);
  EXPECT_EQ(pixel(px, 2, 1, 0), black);
  // With a stride of 2, x = 2 in row 0 would land at byte 8, which is pixel (0, 1) and still
  // inside the buffer. The size of the buffer alone would not catch it, which is why (0, 1) is
  // read back below. The next call, at y = 2, would start at byte 16, just past the end.
  setOutlinePixel(px, 2, 2, 0, 1);  // outside: skipped
  setOutlinePixel(px, 2, 0, 2, 1);
  EXPECT_EQ(pixel(px, 2, 0, 1), (std::vector<uint8_t>{9, 9, 9, 9}));
  // These pin the default radius at 5. The shrunk box begins at (5, 5), so the corner is 5 away on
  // both axes, the root of 25 + 25, and (10, 3) is 5 - 3 = 2 above it. A point inside has distance
  // 0.
  EXPECT_EQ(roundedDistance(0, 0, 20, 20), std::sqrt(50.0));
  EXPECT_EQ(roundedDistance(10, 3, 20, 20), 2.0);
  EXPECT_EQ(roundedDistance(10, 10, 20, 20), 0.0);
}

// Probes one column near the middle and one row of the side borders. The height is 168, since row
// h - 6 is 162, so row 167 is the last.
TEST(Artwork, GroupBoxAtTheDesignSize) {
  druneLayout l = newDruneLayout(476, 413);
  // 77 marks untouched bytes; the pixel just right of the box must still hold it at the end.
  std::vector<uint8_t> px(size_t(476) * 413 * 4, 77);
  irect g = l.rect(druneGroups[0]);
  paintGroup(px, 476, g, 17);
  // Coordinates are relative to the group's top left corner, so the numbers below read as measures
  // of the box itself.
  auto at = [&](int x, int y) { return pixel(px, 476, g.Min.X + x, g.Min.Y + y); };
  EXPECT_EQ(at(0, 0), black);     // outside the rounded corner
  EXPECT_EQ(at(88, 0), cream);    // top edge of the title band
  EXPECT_EQ(at(88, 5), black);    // the line under the cap
  // The text height passed in is 17, so the band's last cream row is 17 + 4 = 21 and the black
  // inside starts at 22.
  EXPECT_EQ(at(88, 21), cream);   // title band down to text height + 4
  EXPECT_EQ(at(88, 22), black);   // inside
  EXPECT_EQ(at(0, 80), cream);
  EXPECT_EQ(at(1, 80), cream);
  EXPECT_EQ(at(2, 80), black);
  EXPECT_EQ(at(175, 80), cream);
  EXPECT_EQ(at(88, 162), black);  // row h - 6
  // The box shrunk by 5 ends at row 162, so rows 165, 166 and 167 lie at distances 3, 4 and 5 and
  // the ring begins beyond 3. The corner (0, 167) is 5 away on both axes, about 7.07, and so falls
  // outside the rounding.
  EXPECT_EQ(at(88, 165), black);  // distance 3: the inner edge of the bottom ring
  EXPECT_EQ(at(88, 166), cream);  // within it
  EXPECT_EQ(at(88, 167), cream);
  EXPECT_EQ(at(0, 167), black);   // outside the rounded bottom corner
  EXPECT_EQ(pixel(px, 476, g.Max.X, g.Min.Y + 80), (std::vector<uint8_t>{77, 77, 77, 77}));  // nothing outside
}

// Uses a box set off from the buffer's origin and a stride wider than the box, so mixing up the
// stride and the width, or leaving out the offset, moves the pixels and fails.
TEST(Artwork, SelectorArrowsAreElevenRowsOfGrowingTriangles) {
  const int w = 153, stride = 160;
  std::vector<uint8_t> px(size_t(stride) * 30 * 4, 0);
  irect r{{2, 4}, {2 + w, 25}};  // 21 rows high
  paintSelector(px, stride, r);
  // The comparison includes alpha. The buffer starts as zeros with alpha 0, so a pixel that was
  // never painted does not count as black.
  auto isBlack = [&](int x, int y) { return pixel(px, stride, x, y) == black; };
  EXPECT_EQ(pixel(px, stride, r.Min.X + 3, r.Min.Y + 10), cream);   // end cap
  EXPECT_EQ(pixel(px, stride, r.Min.X + 10, r.Min.Y + 10), black);  // the arrow's widest row
  EXPECT_EQ(pixel(px, stride, r.Min.X + 60, r.Min.Y + 10), black);  // middle
  EXPECT_EQ(pixel(px, stride, r.Min.X + 60, r.Min.Y), cream);       // its top edge line
  // Black pixels per row, from an arrow's outermost row to its middle one. They equal row * 8 / 5
  // rounded to the nearest: 0, 1.6, 3.2, 4.8, 6.4 and 8 give 0, 2, 3, 5, 6 and 8.
  const int counts[] = {0, 2, 3, 5, 6, 8};
  for (int row = 0; row <= 5; ++row) {
    // Each count is checked in the upper and the lower half, which mirror each other about row 10
    // of the box. For row 5 both values are that middle row.
    for (int y : {r.Min.Y + 5 + row, r.Min.Y + 15 - row}) {
      int n = 0;
      for (int x = r.Min.X; x < r.Min.X + 20; ++x) n += isBlack(x, y);
      // The count over the outer 20 columns and the loop after it work together: as many black
      // pixels as expected, and black at each expected place, means no stray pixel. The left arrow
      // has its base at column 13 and grows outwards, so its widest row covers columns 6 to 13.
      EXPECT_EQ(n, counts[row]) << "left arrow, row " << y;
      for (int k = 0; k < counts[row]; ++k) EXPECT_TRUE(isBlack(r.Min.X + 13 - k, y));
      n = 0;
      for (int x = r.Max.X - 20; x < r.Max.X; ++x) n += isBlack(x, y);
      EXPECT_EQ(n, counts[row]) << "right arrow, row " << y;
      // The mirror image of the left arrow: column 13 counted from the right edge is Max.X - 14,
      // because Max.X itself lies outside the box. The widest row ends at Max.X - 7.
      for (int k = 0; k < counts[row]; ++k) EXPECT_TRUE(isBlack(r.Max.X - 14 + k, y));
    }
  }
  // The row above the arrow must have no black across the whole end, so the arrow cannot start
  // earlier than row 5.
  for (int x = r.Min.X; x < r.Min.X + 20; ++x) EXPECT_FALSE(isBlack(x, r.Min.Y + 4)) << x;  // 11 rows only
}

// Checks the sizes and the form of the design-size images, then uses the pointer's position to
// show that the strip was cut into frames in the right order.
TEST(Artwork, EmbeddedPicturesDecode) {
  const panelImages& img = originalImages();
  // Compares addresses, not contents: the set is built once, and a second call must return the
  // same object.
  EXPECT_EQ(&img, &originalImages());
  EXPECT_EQ(img.logo.Width(), 73);
  EXPECT_EQ(img.logo.Height(), 100);
  EXPECT_EQ(img.ornament.Width(), 166);
  EXPECT_EQ(img.ornament.Height(), 102);
  ASSERT_EQ(img.dials.size(), 127u);
  for (const gfx::Image& d : img.dials) {
    ASSERT_EQ(d.Width(), 50);
    ASSERT_EQ(d.Height(), 50);
    // The dial is round, so the four corners of its square frame must be fully transparent. An
    // opaque corner would cover the backdrop with a box.
    for (auto [x, y] : {std::pair{0, 0}, {49, 0}, {0, 49}, {49, 49}}) ASSERT_EQ(pixel(d.Data, 50, x, y)[3], 0);
    for (size_t i = 0; i < d.Data.size(); i += 4) {
      // In premultiplied pixels no colour can exceed its alpha. Straight-alpha bytes handed on by
      // mistake would break this at translucent edges, and the blending would then come out too
      // bright.
      ASSERT_LE(std::max({d.Data[i], d.Data[i + 1], d.Data[i + 2]}), d.Data[i + 3]);  // premultiplied
    }
  }
  // the pointer: down-left at frame 0, straight up at 63, down-right at 126
  auto red = [&](int frame, int x, int y) {
    // The limits are loose so that shading and soft edges on the pointer still count as red, while
    // the cream, grey and black of other parts do not: these have green or blue too high, or red
    // too low.
    auto p = pixel(img.dials[frame].Data, 50, x, y);
    return p[0] > 120 && p[1] < 80 && p[2] < 80;
  };
  // Each position is checked together with a place where the pointer must not be. Columns 16 and
  // 34 lie 9 either side of column 25, so frames 0 and 126 are told apart by the same two points
  // with the answers swapped.
  EXPECT_TRUE(red(63, 25, 10));
  EXPECT_FALSE(red(63, 25, 40));
  EXPECT_TRUE(red(0, 16, 36));
  EXPECT_FALSE(red(0, 34, 36));
  EXPECT_TRUE(red(126, 34, 36));
  EXPECT_FALSE(red(126, 16, 36));
}

// Covers the sets above the design size, in which a dial is a bare knob with a separately decoded
// pointer, and the sharing of such a set between its holders.
TEST(Artwork, LargerPicturesAreSharedWhileHeld) {
  for (int res : {2, 4}) {
    SCOPED_TRACE(res);
    std::shared_ptr<const panelImages> img = panelImagesAt(res);
    // While img is held, asking again must return the same object rather than decode a second set.
    // The temporary pointer is gone at the end of this statement, so it does not disturb the check
    // on the last holder below.
    EXPECT_EQ(img, panelImagesAt(res));
    EXPECT_EQ(img->logo.Width(), 73 * res);
    EXPECT_EQ(img->ornament.Height(), 102 * res);
    ASSERT_EQ(img->knob.Width(), 50 * res);
    EXPECT_EQ(pixel(img->knob.Data, 50 * res, 0, 0)[3], 0);
    // each frame drawn at its own size: the pointer down-left at frame 0,
    // straight up at 63, down-right at 126, and the knob around it
    const int side = 50 * res;
    // Draws through paintDial instead of reading an image, because no picture of a whole dial
    // exists in these sets. The canvas is new for each call, so a pointer from an earlier frame
    // cannot leave red behind.
    auto red = [&](int frame, int x, int y) {
      gfx::Context c = gfx::NewContext(side, side);
      paintDial(c.GetGfx2D(), *img, frame, {{0, 0}, {side, side}});
      // Design pixel (25, 10) covers a square of res by res picture pixels. Adding res / 2 probes
      // its middle, so at res 2 the point is (51, 21), and the same design coordinates serve every
      // resolution.
      auto p = pixel(c.GetImage().Data, side, x * res + res / 2, y * res + res / 2);  // the design pixel's middle
      return p[0] > 120 && p[1] < 80 && p[2] < 80;
    };
    EXPECT_TRUE(red(63, 25, 10));
    EXPECT_FALSE(red(63, 25, 40));
    EXPECT_TRUE(red(0, 16, 36));
    EXPECT_FALSE(red(0, 34, 36));
    EXPECT_TRUE(red(126, 34, 36));
    EXPECT_FALSE(red(126, 16, 36));
    // The valid frames are 0 to 126, so dialFrames itself is the first one past the end.
    EXPECT_THROW(img->pointer(dialFrames), base::Fault);
    // let go with the last holder
    std::weak_ptr<const panelImages> kept = img;
    // The weak pointer expires only if nobody else owns the set. A cache that kept a strong
    // reference would hold these large pictures for good and fail here.
    img.reset();
    EXPECT_TRUE(kept.expired());
  }
  // The design-size set is handed out as the one shared object, not as a copy. A resolution of 3
  // lies between two valid ones and must fault rather than be rounded to either.
  EXPECT_EQ(panelImagesAt(1).get(), &originalImages());
  EXPECT_THROW(panelImagesAt(3), base::Fault);
}

// The whole strip decodes first, which shows that the later faults come from the damage and not
// from the picture. Its width is 127 frames of 50 pixels, or 6350.
TEST(Artwork, DecodePNGFaultsOnBrokenData) {
  std::vector<uint8_t> png(dialPNG, dialPNG + dialPNGSize);
  decodedPicture p = decodePNG(png);
  EXPECT_EQ(p.width, 6350);
  EXPECT_EQ(p.height, 50);
  // Half the file still has a valid signature and header, so decoding gets under way and must
  // notice that the picture data runs out. A decoder that returned the rows read so far would fail
  // here.
  std::vector<uint8_t> cut(png.begin(), png.begin() + png.size() / 2);
  EXPECT_THROW(decodePNG(cut), base::Fault);
  // Three bytes are fewer than the eight of a PNG signature, so this has to be refused before any
  // header is read.
  std::vector<uint8_t> junk = {1, 2, 3};
  EXPECT_THROW(decodePNG(junk), base::Fault);
}

// A PNG of a grey picture with a gradient of alpha, in the given layout.
std::vector<uint8_t> greyPNG(int width, int height, int colorType, int depth, int interlace) {
  // Filled by the write callback below as libpng produces the file, so it must stay at the same
  // address until png_write_end has returned.
  std::vector<uint8_t> out;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  png_set_write_fn(
      p, &out,
      [](png_structp s, png_bytep data, png_size_t n) {
        // The io pointer is the address of out given to png_set_write_fn. libpng calls this many
        // times with small pieces, and their order is the order of the file.
        auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(s));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(p, info, width, height, depth, colorType, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  // Only RGBA and grey with alpha are told apart, and only depths of 8 and 16 give whole bytes.
  // Another colour type or a depth below 8 would make the rows disagree with the header.
  const int channels = colorType == PNG_COLOR_TYPE_RGBA ? 4 : 2, bytes = depth / 8;
  std::vector<uint8_t> rows(size_t(width) * height * channels * bytes);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Grey may pass 255 and wraps: at (8, 6) it is 362, stored as 106. Alpha stays in range for
      // the 9 x 7 picture, falling from 255 to 255 - 14 * 9 = 129. Neighbouring pixels differ in
      // both, so swapped rows or columns show up.
      const uint8_t grey = uint8_t(x * 37 + y * 11), alpha = uint8_t(255 - (x + y) * 9);
      for (int c = 0; c < channels; ++c) {
        const uint8_t v = c == channels - 1 ? alpha : grey;
        // PNG stores 16-bit samples with the high byte first, so byte 0 carries the value and byte
        // 1 a filler. The filler tells keeping the high byte from rescaling: 0xFF5A is 65370,
        // which divided by 257 rounds to 254, whereas the high byte is 255.
        for (int b = 0; b < bytes; ++b) rows[((size_t(y) * width + x) * channels + c) * bytes + b] = b ? 0x5A : v;
      }
    }
  }
  std::vector<png_bytep> pointers;
  // png_write_image takes one pointer per row and makes the seven Adam7 passes itself. The
  // pointers lead into rows, which must not be resized after this.
  for (int y = 0; y < height; ++y) pointers.push_back(rows.data() + size_t(y) * width * channels * bytes);
  png_write_image(p, pointers.data());
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  return out;
}

// Writes the same picture in four layouts and takes the plain 8-bit RGBA one as the reference. Its
// own pixel is checked against numbers first, since comparing the layouts with each other would
// not notice an error common to all of them.
TEST(Artwork, DecodePNGGivesEightBitRGBAForEveryLayout) {
  const decodedPicture want = decodePNG(greyPNG(9, 7, PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_NONE));
  ASSERT_EQ(want.width, 9);
  ASSERT_EQ(want.height, 7);
  // Pixel (1, 1) has index 1 * 9 + 1 = 10. Its grey is 37 + 11 = 48 and its alpha 255 - 2 * 9 =
  // 237, unchanged by premultiplication, as the decoder returns straight alpha.
  EXPECT_EQ(std::vector<uint8_t>(want.rgba.begin() + 4 * 10, want.rgba.begin() + 4 * 11),
            (std::vector<uint8_t>{48, 48, 48, 237}));  // (1, 1)
  const std::vector<uint8_t> others[] = {
      greyPNG(9, 7, PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_ADAM7),
      greyPNG(9, 7, PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE),
      greyPNG(9, 7, PNG_COLOR_TYPE_GRAY_ALPHA, 16, PNG_INTERLACE_ADAM7),  // the high bytes count
  };
  // Grey must be spread to three equal channels, the passes put back in place and the low bytes
  // dropped for these to match byte for byte.
  for (size_t i = 0; i < std::size(others); ++i) EXPECT_EQ(decodePNG(others[i]).rgba, want.rgba) << i;
}

// Tests the backdrop alone, without dials or captions, at the design size.
TEST(Artwork, BackdropIsDarkNoiseCarryingTheLogo) {
  druneLayout l = newDruneLayout(476, 413);
  std::vector<uint8_t> a = newDruneBackdrop(l);
  ASSERT_EQ(a.size(), size_t(476) * 413 * 4);
  EXPECT_EQ(pixel(a, 476, 0, 0), (std::vector<uint8_t>{14, 12, 10, 255}));
  // Made a second time, the noise must come out the same; the recorded frame hashes further down
  // could not hold with noise that varied between calls.
  EXPECT_EQ(newDruneBackdrop(l), a);
  // lighter towards the middle row, and the clef glows on the left
  int top = 0, middle = 0;
  // Adds up the red of a whole row, so single grains of noise average out. Row 206 is the middle
  // of the 413 rows, and row 1 lies near the top edge.
  for (int x = 0; x < 476; ++x) top += pixel(a, 476, x, 1)[0], middle += pixel(a, 476, x, 206)[0];
  EXPECT_LT(top, middle);
  // 36 is the middle column of the 73 pixel wide logo. Its gold stands far above the dark ground,
  // whose corner pixel has a red of 14.
  EXPECT_GT(pixel(a, 476, 8 + 36, 8 + 22)[0], 100);  // the crown's gold
  // The loop starts at byte 3 and steps by 4, so it looks at alpha alone: the backdrop has to be
  // opaque everywhere.
  for (size_t i = 3; i < a.size(); i += 4) ASSERT_EQ(a[i], 255);
}

// Gives the turning dials the same frame, and controls whose exponent is 0, the selectors, frame
// 0. A frame out of range therefore reaches the renderer only through real dials. The captions do
// not depend on the frame, so two such panels differ in the dial pictures alone.
editorPanel panelWith(int frame) {
  editorPanel p;
  for (int id = 0; id < 9; ++id) {
    p.glyphs[id] = editorDials[id].exponent == 0 ? 0 : frame;
    p.captions[id] = id == 2 ? "6 db/Oct (Simple)" : id == 4 ? "Steam" : "12.5 dB";
  }
  return p;
}

// The pixels a caption's text (without its glow) inks when drawn alone over
// grey (px: a grey canvas of the layout's size, grey again afterwards).
irect inkOf(const druneLayout& l, captionRequest r, std::vector<uint8_t>& px) {
  // A painter of its own for each call, so nothing kept from an earlier caption can affect the
  // measurement.
  captionPainter p;
  // The request is a copy, so turning its glow off here leaves the caller's unchanged. The glow
  // would spread beyond the letters and make the ink look larger than the text.
  r.glow = 0;
  p.draw(px, l, r);
  // Clipped to the canvas because the loops below index px directly, and a caption's box may reach
  // past an edge.
  const irect box = bounds(r.box).Intersect({{0, 0}, {l.width, l.height}});
  // Starts inside out, with Min at the far corner and Max at the origin, so the first inked pixel
  // sets all four sides. If nothing is inked it remains empty, which the caller tests.
  irect ink{{l.width, l.height}, {0, 0}};
  for (int y = box.Min.Y; y < box.Max.Y; ++y) {
    for (int x = box.Min.X; x < box.Max.X; ++x) {
      uint8_t* q = &px[(size_t(y) * l.width + x) * 4];
      if (q[0] != 128 || q[1] != 128 || q[2] != 128) {
        ink.Min = {std::min(ink.Min.X, x), std::min(ink.Min.Y, y)};
        // Max is exclusive, hence the + 1: a single inked pixel at (5, 7) gives Min (5, 7) and Max
        // (6, 8).
        ink.Max = {std::max(ink.Max.X, x + 1), std::max(ink.Max.Y, y + 1)};
      }
      // Puts the grey back as it goes, so one scratch canvas serves many captions. Without this
      // the next caption over the same place would count the old ink as its own.
      q[0] = q[1] = q[2] = 128;
    }
  }
  return ink;
}

// Runs from half size to eight times, where rounding of the measures matters most at the small end
// and the larger picture sets come in at the other.
TEST(Artwork, OutlinesAndArrowsScaleAndClipNoText) {
  // The boxes' measures follow the scale; the group titles lie in the cream
  // band below its black line, every selector item between the end caps,
  // and no caption is cut by its own box.
  for (double scale : {0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 8.0}) {
    SCOPED_TRACE(scale);
    // lround rounds halves away from zero: 413 * 0.5 = 206.5 gives 207 and 413 * 1.5 = 619.5 gives
    // 620. These are the sizes used by the frame sequence too.
    const druneLayout l = newDruneLayout(int(std::lround(476 * scale)), int(std::lround(413 * scale)));
    const boxOutline o = l.outline();
    druneRaster raster;
    editorPanel panel = panelWith(63);
    panel.captions[2] = std::string(slopeItems[1]);  // the widest
    panel.captions[4] = std::string(algorithmItems[1]);
    panel.captions[7] = "100.0 %";
    std::span<const uint8_t> frame = raster.draw(l, panel);
    std::vector<captionRequest> requests;
    // Collects the caption requests instead of painting them, so each one can be measured alone
    // while its box stays the one used in the frame.
    renderDruneCaptions(l, [&](const captionRequest& r) { requests.push_back(r); }, panel);
    // The division is done in integers, 71 / 4 = 17, before scaling. That is the text height used
    // in the group box test at the design size.
    const int header = l.scaleY(71 / 4);
    std::vector<uint8_t> scratch(size_t(l.width) * l.height * 4, 128);
    for (const captionRequest& r : requests) {
      SCOPED_TRACE(std::string(r.text));
      const irect ink = inkOf(l, r, scratch);
      ASSERT_FALSE(ink.Empty());
      // The comparisons with this box are strict on purpose. Ink that touches an edge may have
      // been cut there, while a clear row or column in between shows that the whole letter fitted.
      const irect box = bounds(r.box);
      // (left-aligned text starts at its box's left edge)
      EXPECT_TRUE((ink.Min.X > box.Min.X || r.box.align == 0) && ink.Min.Y > box.Min.Y && ink.Max.X < box.Max.X &&
                  ink.Max.Y < box.Max.Y);
      if (r.face == faceGroup) {
        // A request does not say which group it belongs to, so the title's box is matched by its
        // left edge with the first group, and otherwise taken for the second.
        const irect g = l.rect(druneGroups[r.box.x == l.rect(druneGroups[0]).Min.X ? 0 : 1]);
        EXPECT_GE(ink.Min.Y, g.Min.Y + o.radius + o.line) << "below the line under the cap";
        // The band's last row is header + bandMargin below the top, and ink.Max is exclusive, so
        // the bound is one more. At the design size that is 17 + 4 + 1 = 22, the first black row
        // in the group box test.
        EXPECT_LE(ink.Max.Y, g.Min.Y + header + o.bandMargin + 1) << "within the band";
      }
    }
    for (const selectorSpec& s : editorSelectors) {
      const irect b = l.selectorBounds(s);
      // Goes through every item a selector offers, not just the one in the frame, because the user
      // can choose any of them and the widest sets the limit.
      for (std::string_view item : s.items) {
        SCOPED_TRACE(std::string(item));
        // Builds the request by hand, since the panel shows one item at a time. The box comes from
        // the layout, so it moves with the scale like the real one.
        const irect ink = inkOf(l, {l.controlCaption(s.id, valueBoxes[s.id]), item, faceSelector, 0xFFFDFA, 0}, scratch);
        EXPECT_GE(ink.Min.X, b.Min.X + o.cap);
        EXPECT_LE(ink.Max.X, b.Max.X - o.cap);
      }
      // the arrows' middle rows reach arrowWidth pixels in from their bases
      const int middle = b.Min.Y + b.Dy() / 2;
      // Counts black within each end cap along the middle row, where the arrow is widest. The
      // middle of the 21 row design box is row 10, with 8 black pixels. One pixel of tolerance
      // allows for rounding at other scales.
      int left = 0, right = 0;
      for (int x = b.Min.X; x < b.Min.X + o.cap; ++x) left += pixel(frame, l.width, x, middle) == black;
      for (int x = b.Max.X - o.cap; x < b.Max.X; ++x) right += pixel(frame, l.width, x, middle) == black;
      EXPECT_NEAR(left, o.arrowWidth, 1);
      EXPECT_NEAR(right, o.arrowWidth, 1);
    }
    // the left group's side border and its line under the cap
    const irect g = l.rect(druneGroups[0]);
    // Half way down the group, well below the title band, where only the side border should be
    // cream near the left edge.
    const int y = (g.Min.Y + g.Max.Y) / 2;
    int border = 0, line = 0;
    // Scans twice the border's width, so a border that is too wide fails as surely as one too
    // narrow. The scan for the line goes one line width beyond it for the same reason.
    for (int x = g.Min.X; x < g.Min.X + 2 * o.border; ++x) border += pixel(frame, l.width, x, y) == cream;
    for (int yy = g.Min.Y; yy < g.Min.Y + o.radius + 2 * o.line; ++yy) line += pixel(frame, l.width, g.Min.X + g.Dx() / 2, yy) == black;
    EXPECT_EQ(border, o.border);
    EXPECT_EQ(line, o.line);
  }
}

// Compares whole frames between draws, between rasters and across a change of size and back.
TEST(Artwork, FramesAreReproducibleAndFollowTheSize) {
  druneRaster raster, other;
  druneLayout l = newDruneLayout(476, 413);
  std::span<const uint8_t> f = raster.draw(l, panelWith(63));
  // A copy is needed: the span leads into the raster's own canvas, which the next draw overwrites.
  // Every later comparison is made with this copy.
  std::vector<uint8_t> first(f.begin(), f.end());
  // The two iterators come from two separate draws and form one range only because a draw at an
  // unchanged size keeps the same canvas.
  std::vector<uint8_t> again(raster.draw(l, panelWith(63)).begin(), raster.draw(l, panelWith(63)).end());
  EXPECT_EQ(first, again);
  // A second raster shares no painted state with the first, so equal bytes mean that the frame
  // depends on the layout and the panel and not on what was drawn before.
  std::span<const uint8_t> o = other.draw(l, panelWith(63));
  EXPECT_TRUE(std::equal(first.begin(), first.end(), o.begin(), o.end()));
  for (size_t i = 3; i < first.size(); i += 4) ASSERT_EQ(first[i], 255);
  // the group box and the title are on top of the backdrop
  EXPECT_EQ(pixel(first, 476, 12 + 88, 120 + 5), black);
  bool titleInk = false;
  // Looks along one row through the title for a red above 240, brighter than the dark ground
  // there, and stops at the first hit.
  for (int x = 92; x < 300 && !titleInk; ++x) titleInk = pixel(first, 476, x, 48)[0] > 240;
  EXPECT_TRUE(titleInk);

  // another dial frame changes only the dials
  std::span<const uint8_t> moved = raster.draw(l, panelWith(10));
  EXPECT_NE(first, std::vector<uint8_t>(moved.begin(), moved.end()));
  // A pixel in the corner lies away from every dial, so moving them must leave the backdrop there
  // as it was.
  EXPECT_EQ(pixel(moved, 476, 2, 2), pixel(first, 476, 2, 2));

  // a new size rebuilds canvas and backdrop
  druneLayout big = newDruneLayout(952, 826);
  std::span<const uint8_t> b = raster.draw(big, panelWith(63));
  EXPECT_EQ(b.size(), size_t(952) * 826 * 4);
  // The corner has the same colour at twice the size as at the design size.
  EXPECT_EQ(pixel(b, 952, 0, 0), (std::vector<uint8_t>{14, 12, 10, 255}));
  // Coming back to the first size must give the first frame again. Spans taken before a change of
  // size must not be read any more, as the canvas they lead into has been replaced; only the copy
  // in first is used.
  std::span<const uint8_t> back = raster.draw(l, panelWith(63));
  EXPECT_TRUE(std::equal(first.begin(), first.end(), back.begin(), back.end()));
}

// Counts work instead of looking at pixels. A fill makes the samples of a caption's text and a
// blur makes a glow from them, so the counters show whether a repeated caption is taken from what
// is kept.
TEST(Artwork, CaptionsAreMadeOncePerSizeAndGlowRadius) {
  for (auto [w, h] : {std::pair{952, 826}, {3808, 3304}}) {
    SCOPED_TRACE(w);
    const druneLayout l = newDruneLayout(w, h);
    druneRaster raster;
    editorPanel p = panelWith(63);
    raster.draw(l, p);
    // A reference, so the counters read below are always those after the latest draw.
    const captionPainter& c = raster.captions();
    EXPECT_EQ(c.fills(), 21u);  // every caption of the frame once
    // Of the 21 captions, 2 group titles and 2 selector items have no glow, which leaves 17.
    EXPECT_EQ(c.blurs(), 17u);  // all but the group titles and the selector items glow
    // glows 29 to 40 have the radii 12 (the first frame's) to 16
    for (int glow = 29; glow <= 40; ++glow) {
      p.glow = glow;
      raster.draw(l, p);
    }
    EXPECT_EQ(c.fills(), 21u) << "the title keeps its samples for other glows";
    // Twelve glow steps need just four new blurs: radius 12 is there from the first frame, and 13
    // to 16 bring the count from 17 to 21.
    EXPECT_EQ(c.blurs(), 21u);
    p.captions[7] = "13.5 dB";
    // Turning the dial along with its caption changes the picture but needs no caption work of its
    // own. Only the new text costs a fill and, as it glows, a blur.
    p.glyphs[7] = 64;
    raster.draw(l, p);
    EXPECT_EQ(c.fills(), 22u);
    // The old text returns and the glow runs backwards through the radii already seen. Nothing may
    // be made again, so both counts stay at 22.
    p.captions[7] = "12.5 dB";
    for (int glow = 40; glow >= 29; --glow) {
      p.glow = glow;
      raster.draw(l, p);
    }
    EXPECT_EQ(c.fills(), 22u) << "captions and glows drawn before are kept";
    EXPECT_EQ(c.blurs(), 22u);
  }
}

// Tests the first frame beyond each end of 0 to 126. Drawing must fault instead of clamping, so
// that a wrong frame number from a panel does not pass unnoticed.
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
  // Starts from the standard 64-bit FNV offset basis and multiplies by its prime, wrapping modulo
  // 2 to the 64. Taking eight bytes per step makes the large frames quicker to hash but gives
  // other values than the bytewise FNV-1a.
  uint64_t h = 14695981039346656037ull;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t w;
    // memcpy reads the word without asking for aligned bytes. The word has the byte order of the
    // machine, so the recorded hashes depend on that order.
    std::memcpy(&w, bytes.data() + i, 8);
    h = (h ^ w) * 1099511628211ull;
  }
  // Handles a length that is not a multiple of 8. The sizes in the sequence have even widths, so
  // their frames divide evenly: 476 * 413 * 4 is 98294 words exactly.
  for (; i < bytes.size(); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

// One call of draw in the sequence. The panel is held by value, so a step keeps its state while
// the script goes on changing the values.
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
  // Real parameters are used so that the starting values and the caption texts are those of the
  // plug-in, not copies written down here.
  const auto params = newControls();
  std::array<double, 9> plain{};
  for (int id = 0; id < 9; ++id) plain[id] = params[id]->GetPlain();
  int glow = 30;
  int w = 0, h = 0;
  std::vector<frameStep> out;
  // Captures by reference and takes a snapshot of the current size, glow and values. The script
  // below therefore sets what changes and calls this once for each frame wanted.
  auto emit = [&] {
    frameStep s{w, h, {}};
    s.panel.glow = glow;
    for (int id = 0; id < 9; ++id) {
      const dialSpec& d = editorDials[id];
      // An exponent of 0 marks a selector, which has no turning picture. Its caption is filled in
      // by the loop that follows.
      if (d.exponent == 0) continue;
      s.panel.glyphs[id] = d.glyph(plain[id]);
      s.panel.captions[id] = d.caption(*params[id], plain[id]);
    }
    // The plain value serves as an index after dropping its fraction, so a selector's value must
    // lie within its items; nothing here checks that.
    for (const selectorSpec& sel : editorSelectors) s.panel.captions[sel.id] = std::string(sel.items[size_t(plain[sel.id])]);
    out.push_back(std::move(s));
  };
  const std::array<double, 9> defaults = plain;
  // 714 x 620 is followed by 714 x 619 so that the height alone changes, by one row. A raster that
  // compared only widths would carry on with the wrong canvas.
  const std::pair<int, int> sizes[] = {{476, 413}, {238, 207}, {714, 620}, {714, 619},
                                       {952, 826}, {1904, 1652}, {3808, 3304}};
  for (auto [sw, sh] : sizes) {
    w = sw, h = sh;
    plain = defaults;
    glow = 30;
    emit();
    std::vector<int> glows;
    // The full glow cycle has 1 + 72 + 71 = 144 steps. The two largest sizes take 11 chosen glows
    // instead, which limits the time spent on frames of up to 3808 x 3304 pixels.
    if (w <= 952) {
      glows.push_back(29);
      for (int g = 30; g <= 101; ++g) glows.push_back(g);
      for (int g = 100; g >= 30; --g) glows.push_back(g);
    } else {
      glows = {29, 30, 31, 32, 33, 40, 57, 101, 64, 31, 30};
    }
    for (int g : glows) glow = g, emit();
    // The comma makes a frame after each value. The first, 50, matches the starting value, so that
    // step changes nothing and must still give the right bytes. The last, 100, stays in place
    // while the input level moves.
    for (double v : {50.0, 50.5, 51.0, 63.0, 0.0, 100.0}) plain[bassMixID] = v, emit();
    for (double v : {0.5, 1.0, 3.5, 6.0, 0.75}) plain[inputLevelID] = v, emit();
    // Six values change before a single frame is made, so one draw has to repaint several separate
    // regions, both dials and selectors.
    plain[frequencyID] = 120, plain[lowcutID] = 4, plain[responseID] = 10, plain[hfLevelID] = -12;
    plain[filterTypeID] = 3, plain[algorithmID] = 2;
    emit();
    // The title and a dial change in the same step, at opposite kinds of region: a glow alone and
    // a dial with its caption.
    glow = 45, plain[outputLevelID] = -6, emit();
    // Everything returns to the start, so the last hash of each size equals its first. Paint left
    // behind by any step before would show here. A size thus takes 159 steps with the full cycle
    // and 26 without.
    glow = 30, plain = defaults, emit();
  }
  // back to sizes painted before
  plain = defaults, glow = 30;
  // The raster has been through other sizes since, so these frames must match the first ones at
  // their size.
  w = 476, h = 413, emit();
  w = 952, h = 826, emit();
  // Glow 80 was part of the full cycle at this size, so its hash already occurs there.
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
    0x857b02a3784cff01ull, 0x857b02a3784cff01ull, 0x857b02a3784cff01ull, 0x857b02a3784cff01ull,
    0xd8ed5fc6aaad2809ull, 0xd8ed5fc6aaad2809ull, 0x6a1dd14321c07ce9ull, 0x6a1dd14321c07ce9ull,
    0x6a1dd14321c07ce9ull, 0x28e135ebd410cc9bull, 0x28e135ebd410cc9bull, 0x55a646143d13aa2aull,
    0x55a646143d13aa2aull, 0x55a646143d13aa2aull, 0x48d3de8fd543e628ull, 0x48d3de8fd543e628ull,
    0x1976e74c3df2b301ull, 0x1976e74c3df2b301ull, 0x1976e74c3df2b301ull, 0xc2a3e3aa11021be3ull,
    0xc2a3e3aa11021be3ull, 0x282085c7ca45354full, 0x282085c7ca45354full, 0x282085c7ca45354full,
    0x7e4adfb98a149c88ull, 0x7e4adfb98a149c88ull, 0xef9539e60716030full, 0xef9539e60716030full,
    0xef9539e60716030full, 0xb5c848dffb322d7full, 0xb5c848dffb322d7full, 0x76582292453690c7ull,
    0x76582292453690c7ull, 0x76582292453690c7ull, 0xc7e32dbdbc26af62ull, 0xc7e32dbdbc26af62ull,
    0x66c720ff97e2b8f9ull, 0x66c720ff97e2b8f9ull, 0x66c720ff97e2b8f9ull, 0x585977719f9d3e61ull,
    0x585977719f9d3e61ull, 0xae0b44db1a066d06ull, 0xae0b44db1a066d06ull, 0xae0b44db1a066d06ull,
    0xf51db13b1e1e07b7ull, 0xf51db13b1e1e07b7ull, 0x4d6fa3bb5203cca5ull, 0x4d6fa3bb5203cca5ull,
    0x4d6fa3bb5203cca5ull, 0xf7ad61a3f1a0f901ull, 0xf7ad61a3f1a0f901ull, 0xfb120de0f9dc9925ull,
    0xfb120de0f9dc9925ull, 0xfb120de0f9dc9925ull, 0x2df3ccd103ba6a85ull, 0x2df3ccd103ba6a85ull,
    0xc395e5ce86396697ull, 0xc395e5ce86396697ull, 0xc395e5ce86396697ull, 0xa47a6ed0e357ba4full,
    0xa47a6ed0e357ba4full, 0x4cea1eefbab8ea2eull, 0x4cea1eefbab8ea2eull, 0x4cea1eefbab8ea2eull,
    0xc52fcaade30337deull, 0xc52fcaade30337deull, 0x515a48569548c4c0ull, 0x515a48569548c4c0ull,
    0x515a48569548c4c0ull, 0x5e87247b606a6fddull, 0x5e87247b606a6fddull, 0xc2e74478bd6ceda7ull,
    0xc2e74478bd6ceda7ull, 0xc2e74478bd6ceda7ull, 0xc2e74478bd6ceda7ull, 0xc2e74478bd6ceda7ull,
    0x5e87247b606a6fddull, 0x5e87247b606a6fddull, 0x515a48569548c4c0ull, 0x515a48569548c4c0ull,
    0x515a48569548c4c0ull, 0xc52fcaade30337deull, 0xc52fcaade30337deull, 0x4cea1eefbab8ea2eull,
    0x4cea1eefbab8ea2eull, 0x4cea1eefbab8ea2eull, 0xa47a6ed0e357ba4full, 0xa47a6ed0e357ba4full,
    0xc395e5ce86396697ull, 0xc395e5ce86396697ull, 0xc395e5ce86396697ull, 0x2df3ccd103ba6a85ull,
    0x2df3ccd103ba6a85ull, 0xfb120de0f9dc9925ull, 0xfb120de0f9dc9925ull, 0xfb120de0f9dc9925ull,
    0xf7ad61a3f1a0f901ull, 0xf7ad61a3f1a0f901ull, 0x4d6fa3bb5203cca5ull, 0x4d6fa3bb5203cca5ull,
    0x4d6fa3bb5203cca5ull, 0xf51db13b1e1e07b7ull, 0xf51db13b1e1e07b7ull, 0xae0b44db1a066d06ull,
    0xae0b44db1a066d06ull, 0xae0b44db1a066d06ull, 0x585977719f9d3e61ull, 0x585977719f9d3e61ull,
    0x66c720ff97e2b8f9ull, 0x66c720ff97e2b8f9ull, 0x66c720ff97e2b8f9ull, 0xc7e32dbdbc26af62ull,
    0xc7e32dbdbc26af62ull, 0x76582292453690c7ull, 0x76582292453690c7ull, 0x76582292453690c7ull,
    0xb5c848dffb322d7full, 0xb5c848dffb322d7full, 0xef9539e60716030full, 0xef9539e60716030full,
    0xef9539e60716030full, 0x7e4adfb98a149c88ull, 0x7e4adfb98a149c88ull, 0x282085c7ca45354full,
    0x282085c7ca45354full, 0x282085c7ca45354full, 0xc2a3e3aa11021be3ull, 0xc2a3e3aa11021be3ull,
    0x1976e74c3df2b301ull, 0x1976e74c3df2b301ull, 0x1976e74c3df2b301ull, 0x48d3de8fd543e628ull,
    0x48d3de8fd543e628ull, 0x55a646143d13aa2aull, 0x55a646143d13aa2aull, 0x55a646143d13aa2aull,
    0x28e135ebd410cc9bull, 0x28e135ebd410cc9bull, 0x6a1dd14321c07ce9ull, 0x6a1dd14321c07ce9ull,
    0x6a1dd14321c07ce9ull, 0xd8ed5fc6aaad2809ull, 0xd8ed5fc6aaad2809ull, 0x857b02a3784cff01ull,
    0x857b02a3784cff01ull, 0x857b02a3784cff01ull, 0x4c122cc5f376d7c5ull, 0x8c59994a0c199502ull,
    0x4318dd7a6f940920ull, 0x8071e271716dd81cull, 0xf767ba8f28cc0f5cull, 0x2c9e28b3899ea9e0ull,
    0x1273b0db0026f654ull, 0x04b4a5b57d86edb7ull, 0x5ab3ce81b263995cull, 0x076d61e016cf968cull,
    0xb356f0486094d7d3ull, 0x6802aeedf9a2499aull, 0x857b02a3784cff01ull,
    // 714 x 620
    0xd60bbdbb5240891bull, 0xd60bbdbb5240891bull, 0xd60bbdbb5240891bull, 0xd60bbdbb5240891bull,
    0x54cbbd068674e008ull, 0x54cbbd068674e008ull, 0x48ae3c70906c606aull, 0x48ae3c70906c606aull,
    0x48ae3c70906c606aull, 0x17b879d86292cb34ull, 0x17b879d86292cb34ull, 0x40f8a62359a4286dull,
    0x40f8a62359a4286dull, 0x40f8a62359a4286dull, 0xd139f54155ad2300ull, 0xd139f54155ad2300ull,
    0xd29c20ab083ccbf6ull, 0xd29c20ab083ccbf6ull, 0xd29c20ab083ccbf6ull, 0x3fd65b1c3889e2d5ull,
    0x3fd65b1c3889e2d5ull, 0x7fda17e15fd43debull, 0x7fda17e15fd43debull, 0x7fda17e15fd43debull,
    0x5047e53450790460ull, 0x5047e53450790460ull, 0x09f2510e5c4ec2ecull, 0x09f2510e5c4ec2ecull,
    0x09f2510e5c4ec2ecull, 0x86bc34c9c8774eb9ull, 0x86bc34c9c8774eb9ull, 0x2119bdd7af4210a8ull,
    0x2119bdd7af4210a8ull, 0x2119bdd7af4210a8ull, 0x5c03aeabf127d3e2ull, 0x5c03aeabf127d3e2ull,
    0x3f2164ea16a3f964ull, 0x3f2164ea16a3f964ull, 0x3f2164ea16a3f964ull, 0x1251009b179d1d8eull,
    0x1251009b179d1d8eull, 0xb5d6edd83ad1ec2aull, 0xb5d6edd83ad1ec2aull, 0xb5d6edd83ad1ec2aull,
    0x49631362b4b3b620ull, 0x49631362b4b3b620ull, 0x3fd1b904b89dd5b8ull, 0x3fd1b904b89dd5b8ull,
    0x3fd1b904b89dd5b8ull, 0xe9e2ad6f675da49dull, 0xe9e2ad6f675da49dull, 0xc1341c29db412f6full,
    0xc1341c29db412f6full, 0xc1341c29db412f6full, 0xad2bfc8738252bddull, 0xad2bfc8738252bddull,
    0x1cce42cf540a8de9ull, 0x1cce42cf540a8de9ull, 0x1cce42cf540a8de9ull, 0xdc7c47ff4e8e92f5ull,
    0xdc7c47ff4e8e92f5ull, 0x3d664636114e5149ull, 0x3d664636114e5149ull, 0x3d664636114e5149ull,
    0x8228b10b68decbd1ull, 0x8228b10b68decbd1ull, 0x33ef01b802289f4cull, 0x33ef01b802289f4cull,
    0x33ef01b802289f4cull, 0x5647ef76003e5289ull, 0x5647ef76003e5289ull, 0x1d79fa0e33afd71eull,
    0x1d79fa0e33afd71eull, 0x1d79fa0e33afd71eull, 0x1d79fa0e33afd71eull, 0x1d79fa0e33afd71eull,
    0x5647ef76003e5289ull, 0x5647ef76003e5289ull, 0x33ef01b802289f4cull, 0x33ef01b802289f4cull,
    0x33ef01b802289f4cull, 0x8228b10b68decbd1ull, 0x8228b10b68decbd1ull, 0x3d664636114e5149ull,
    0x3d664636114e5149ull, 0x3d664636114e5149ull, 0xdc7c47ff4e8e92f5ull, 0xdc7c47ff4e8e92f5ull,
    0x1cce42cf540a8de9ull, 0x1cce42cf540a8de9ull, 0x1cce42cf540a8de9ull, 0xad2bfc8738252bddull,
    0xad2bfc8738252bddull, 0xc1341c29db412f6full, 0xc1341c29db412f6full, 0xc1341c29db412f6full,
    0xe9e2ad6f675da49dull, 0xe9e2ad6f675da49dull, 0x3fd1b904b89dd5b8ull, 0x3fd1b904b89dd5b8ull,
    0x3fd1b904b89dd5b8ull, 0x49631362b4b3b620ull, 0x49631362b4b3b620ull, 0xb5d6edd83ad1ec2aull,
    0xb5d6edd83ad1ec2aull, 0xb5d6edd83ad1ec2aull, 0x1251009b179d1d8eull, 0x1251009b179d1d8eull,
    0x3f2164ea16a3f964ull, 0x3f2164ea16a3f964ull, 0x3f2164ea16a3f964ull, 0x5c03aeabf127d3e2ull,
    0x5c03aeabf127d3e2ull, 0x2119bdd7af4210a8ull, 0x2119bdd7af4210a8ull, 0x2119bdd7af4210a8ull,
    0x86bc34c9c8774eb9ull, 0x86bc34c9c8774eb9ull, 0x09f2510e5c4ec2ecull, 0x09f2510e5c4ec2ecull,
    0x09f2510e5c4ec2ecull, 0x5047e53450790460ull, 0x5047e53450790460ull, 0x7fda17e15fd43debull,
    0x7fda17e15fd43debull, 0x7fda17e15fd43debull, 0x3fd65b1c3889e2d5ull, 0x3fd65b1c3889e2d5ull,
    0xd29c20ab083ccbf6ull, 0xd29c20ab083ccbf6ull, 0xd29c20ab083ccbf6ull, 0xd139f54155ad2300ull,
    0xd139f54155ad2300ull, 0x40f8a62359a4286dull, 0x40f8a62359a4286dull, 0x40f8a62359a4286dull,
    0x17b879d86292cb34ull, 0x17b879d86292cb34ull, 0x48ae3c70906c606aull, 0x48ae3c70906c606aull,
    0x48ae3c70906c606aull, 0x54cbbd068674e008ull, 0x54cbbd068674e008ull, 0xd60bbdbb5240891bull,
    0xd60bbdbb5240891bull, 0xd60bbdbb5240891bull, 0x9f40079875aad1a2ull, 0xf3177e7b6ffacebdull,
    0xdd8bb0f34c4d0e1dull, 0xad532e7f691de382ull, 0x7e81dfdff0bc4462ull, 0x66d39fda2bfd4721ull,
    0xec603ec584145e4dull, 0xcee6b85346db33c4ull, 0xcb8558e43c2091c7ull, 0xa39c5238bfbb5efeull,
    0x540e520ef8e96234ull, 0xf2fb722ac834605dull, 0xd60bbdbb5240891bull,
    // 714 x 619
    0x1042a2bef47dc09eull, 0x1042a2bef47dc09eull, 0x1042a2bef47dc09eull, 0x1042a2bef47dc09eull,
    0x5ea4aa9a625b9cdbull, 0x5ea4aa9a625b9cdbull, 0x9c074f978db2ec0cull, 0x9c074f978db2ec0cull,
    0x9c074f978db2ec0cull, 0x3ba68c3463d3fd0cull, 0x3ba68c3463d3fd0cull, 0xf3ae9d1f9d909200ull,
    0xf3ae9d1f9d909200ull, 0xf3ae9d1f9d909200ull, 0xc0f4aec26f72d277ull, 0xc0f4aec26f72d277ull,
    0x977d155799d64ecfull, 0x977d155799d64ecfull, 0x977d155799d64ecfull, 0x1e0384abd0f07accull,
    0x1e0384abd0f07accull, 0x4fd93c41861d3fc0ull, 0x4fd93c41861d3fc0ull, 0x4fd93c41861d3fc0ull,
    0x3933a66c7da15ce5ull, 0x3933a66c7da15ce5ull, 0x040fd462f3a670d2ull, 0x040fd462f3a670d2ull,
    0x040fd462f3a670d2ull, 0x601faa4d934573fcull, 0x601faa4d934573fcull, 0x45520479f4812fbbull,
    0x45520479f4812fbbull, 0x45520479f4812fbbull, 0xeb510cfb133ff9e8ull, 0xeb510cfb133ff9e8ull,
    0x79f73ba37ca52cabull, 0x79f73ba37ca52cabull, 0x79f73ba37ca52cabull, 0x7531d1b08c71db54ull,
    0x7531d1b08c71db54ull, 0xe72fe045b396405aull, 0xe72fe045b396405aull, 0xe72fe045b396405aull,
    0xd7c32b6a4628854dull, 0xd7c32b6a4628854dull, 0x37c5601b7b4461a1ull, 0x37c5601b7b4461a1ull,
    0x37c5601b7b4461a1ull, 0x10f8548ad3316c16ull, 0x10f8548ad3316c16ull, 0x02e79b7a0b670a9bull,
    0x02e79b7a0b670a9bull, 0x02e79b7a0b670a9bull, 0x046def6de95c4e1bull, 0x046def6de95c4e1bull,
    0x40e3f4e90434217dull, 0x40e3f4e90434217dull, 0x40e3f4e90434217dull, 0xc27513188e4541cfull,
    0xc27513188e4541cfull, 0x5e6b5c1c55b2e73bull, 0x5e6b5c1c55b2e73bull, 0x5e6b5c1c55b2e73bull,
    0x6e6963f5f13135e4ull, 0x6e6963f5f13135e4ull, 0xb3020466d17d0657ull, 0xb3020466d17d0657ull,
    0xb3020466d17d0657ull, 0x1b0da2a07e3372cfull, 0x1b0da2a07e3372cfull, 0x07e269b676c8237aull,
    0x07e269b676c8237aull, 0x07e269b676c8237aull, 0x07e269b676c8237aull, 0x07e269b676c8237aull,
    0x1b0da2a07e3372cfull, 0x1b0da2a07e3372cfull, 0xb3020466d17d0657ull, 0xb3020466d17d0657ull,
    0xb3020466d17d0657ull, 0x6e6963f5f13135e4ull, 0x6e6963f5f13135e4ull, 0x5e6b5c1c55b2e73bull,
    0x5e6b5c1c55b2e73bull, 0x5e6b5c1c55b2e73bull, 0xc27513188e4541cfull, 0xc27513188e4541cfull,
    0x40e3f4e90434217dull, 0x40e3f4e90434217dull, 0x40e3f4e90434217dull, 0x046def6de95c4e1bull,
    0x046def6de95c4e1bull, 0x02e79b7a0b670a9bull, 0x02e79b7a0b670a9bull, 0x02e79b7a0b670a9bull,
    0x10f8548ad3316c16ull, 0x10f8548ad3316c16ull, 0x37c5601b7b4461a1ull, 0x37c5601b7b4461a1ull,
    0x37c5601b7b4461a1ull, 0xd7c32b6a4628854dull, 0xd7c32b6a4628854dull, 0xe72fe045b396405aull,
    0xe72fe045b396405aull, 0xe72fe045b396405aull, 0x7531d1b08c71db54ull, 0x7531d1b08c71db54ull,
    0x79f73ba37ca52cabull, 0x79f73ba37ca52cabull, 0x79f73ba37ca52cabull, 0xeb510cfb133ff9e8ull,
    0xeb510cfb133ff9e8ull, 0x45520479f4812fbbull, 0x45520479f4812fbbull, 0x45520479f4812fbbull,
    0x601faa4d934573fcull, 0x601faa4d934573fcull, 0x040fd462f3a670d2ull, 0x040fd462f3a670d2ull,
    0x040fd462f3a670d2ull, 0x3933a66c7da15ce5ull, 0x3933a66c7da15ce5ull, 0x4fd93c41861d3fc0ull,
    0x4fd93c41861d3fc0ull, 0x4fd93c41861d3fc0ull, 0x1e0384abd0f07accull, 0x1e0384abd0f07accull,
    0x977d155799d64ecfull, 0x977d155799d64ecfull, 0x977d155799d64ecfull, 0xc0f4aec26f72d277ull,
    0xc0f4aec26f72d277ull, 0xf3ae9d1f9d909200ull, 0xf3ae9d1f9d909200ull, 0xf3ae9d1f9d909200ull,
    0x3ba68c3463d3fd0cull, 0x3ba68c3463d3fd0cull, 0x9c074f978db2ec0cull, 0x9c074f978db2ec0cull,
    0x9c074f978db2ec0cull, 0x5ea4aa9a625b9cdbull, 0x5ea4aa9a625b9cdbull, 0x1042a2bef47dc09eull,
    0x1042a2bef47dc09eull, 0x1042a2bef47dc09eull, 0x3fae4d85b1296017ull, 0x577d38364c5d6facull,
    0x2e46306befdabc24ull, 0x5d22682c7c836fafull, 0x2162567112e37a9full, 0x67ab718b250832ccull,
    0x3e4574eecb19aae1ull, 0x60a84aacdc7850d2ull, 0x70fb0b1032b646f9ull, 0xec270f54a46188c7ull,
    0xc45349a7e6b5b075ull, 0x45e478b72d9dc281ull, 0x1042a2bef47dc09eull,
    // 952 x 826
    0xd5d150352577afadull, 0xd5d150352577afadull, 0xd5d150352577afadull, 0xd5d150352577afadull,
    0x56e43b3198e6410bull, 0x56e43b3198e6410bull, 0x2b3b97a6e7095f7full, 0x2b3b97a6e7095f7full,
    0x2b3b97a6e7095f7full, 0x4e4319eb85d04494ull, 0x4e4319eb85d04494ull, 0x3d7d5d30b8cff41eull,
    0x3d7d5d30b8cff41eull, 0x3d7d5d30b8cff41eull, 0x87372d900f372730ull, 0x87372d900f372730ull,
    0x9c240a40905d205dull, 0x9c240a40905d205dull, 0x9c240a40905d205dull, 0x931c04c63949686eull,
    0x931c04c63949686eull, 0x5deb580f969d2caaull, 0x5deb580f969d2caaull, 0x5deb580f969d2caaull,
    0x86c69bc0c0dd41e1ull, 0x86c69bc0c0dd41e1ull, 0x37318330e519101bull, 0x37318330e519101bull,
    0x37318330e519101bull, 0x749e79a9aca4ced0ull, 0x749e79a9aca4ced0ull, 0x6ea6d2a08742dda9ull,
    0x6ea6d2a08742dda9ull, 0x6ea6d2a08742dda9ull, 0x9c1d1cdf5e4539bdull, 0x9c1d1cdf5e4539bdull,
    0xd610552de22d028eull, 0xd610552de22d028eull, 0xd610552de22d028eull, 0x907b1c8d16ea8907ull,
    0x907b1c8d16ea8907ull, 0xac858820e1dccdbcull, 0xac858820e1dccdbcull, 0xac858820e1dccdbcull,
    0x19f098da66b06101ull, 0x19f098da66b06101ull, 0xcef0c44052e0ec97ull, 0xcef0c44052e0ec97ull,
    0xcef0c44052e0ec97ull, 0xbe1805d23f601236ull, 0xbe1805d23f601236ull, 0x7be61e6896eedd4dull,
    0x7be61e6896eedd4dull, 0x7be61e6896eedd4dull, 0x7b59b00b23536942ull, 0x7b59b00b23536942ull,
    0x5bec6235cd97f9c0ull, 0x5bec6235cd97f9c0ull, 0x5bec6235cd97f9c0ull, 0x93ee01519b69423cull,
    0x93ee01519b69423cull, 0xde277944cd9ca5b6ull, 0xde277944cd9ca5b6ull, 0xde277944cd9ca5b6ull,
    0x56b650b381d9d8cbull, 0x56b650b381d9d8cbull, 0x9685c04173ea54beull, 0x9685c04173ea54beull,
    0x9685c04173ea54beull, 0x88305c06696cdbe9ull, 0x88305c06696cdbe9ull, 0x225e9d2348bc5585ull,
    0x225e9d2348bc5585ull, 0x225e9d2348bc5585ull, 0x225e9d2348bc5585ull, 0x225e9d2348bc5585ull,
    0x88305c06696cdbe9ull, 0x88305c06696cdbe9ull, 0x9685c04173ea54beull, 0x9685c04173ea54beull,
    0x9685c04173ea54beull, 0x56b650b381d9d8cbull, 0x56b650b381d9d8cbull, 0xde277944cd9ca5b6ull,
    0xde277944cd9ca5b6ull, 0xde277944cd9ca5b6ull, 0x93ee01519b69423cull, 0x93ee01519b69423cull,
    0x5bec6235cd97f9c0ull, 0x5bec6235cd97f9c0ull, 0x5bec6235cd97f9c0ull, 0x7b59b00b23536942ull,
    0x7b59b00b23536942ull, 0x7be61e6896eedd4dull, 0x7be61e6896eedd4dull, 0x7be61e6896eedd4dull,
    0xbe1805d23f601236ull, 0xbe1805d23f601236ull, 0xcef0c44052e0ec97ull, 0xcef0c44052e0ec97ull,
    0xcef0c44052e0ec97ull, 0x19f098da66b06101ull, 0x19f098da66b06101ull, 0xac858820e1dccdbcull,
    0xac858820e1dccdbcull, 0xac858820e1dccdbcull, 0x907b1c8d16ea8907ull, 0x907b1c8d16ea8907ull,
    0xd610552de22d028eull, 0xd610552de22d028eull, 0xd610552de22d028eull, 0x9c1d1cdf5e4539bdull,
    0x9c1d1cdf5e4539bdull, 0x6ea6d2a08742dda9ull, 0x6ea6d2a08742dda9ull, 0x6ea6d2a08742dda9ull,
    0x749e79a9aca4ced0ull, 0x749e79a9aca4ced0ull, 0x37318330e519101bull, 0x37318330e519101bull,
    0x37318330e519101bull, 0x86c69bc0c0dd41e1ull, 0x86c69bc0c0dd41e1ull, 0x5deb580f969d2caaull,
    0x5deb580f969d2caaull, 0x5deb580f969d2caaull, 0x931c04c63949686eull, 0x931c04c63949686eull,
    0x9c240a40905d205dull, 0x9c240a40905d205dull, 0x9c240a40905d205dull, 0x87372d900f372730ull,
    0x87372d900f372730ull, 0x3d7d5d30b8cff41eull, 0x3d7d5d30b8cff41eull, 0x3d7d5d30b8cff41eull,
    0x4e4319eb85d04494ull, 0x4e4319eb85d04494ull, 0x2b3b97a6e7095f7full, 0x2b3b97a6e7095f7full,
    0x2b3b97a6e7095f7full, 0x56e43b3198e6410bull, 0x56e43b3198e6410bull, 0xd5d150352577afadull,
    0xd5d150352577afadull, 0xd5d150352577afadull, 0xf933010f68d5f23eull, 0xaa3a61d4b7609ae0ull,
    0x4f71100bdf2d6233ull, 0xf46ffd3cdcf1500dull, 0x5f9e198738cc97acull, 0x185a56ad05319f31ull,
    0x77cf612cd1a8c9f2ull, 0xa5878f84076dc009ull, 0x1c7c5131996afe19ull, 0xcf1a8004b7b28d92ull,
    0x0eb65edb3991c513ull, 0x5d2c27df84cee00full, 0xd5d150352577afadull,
    // 1904 x 1652
    0x6984bfe07157bd8aull, 0x6984bfe07157bd8aull, 0x6984bfe07157bd8aull, 0x6984bfe07157bd8aull,
    0xcada1e53709ec3c5ull, 0xcada1e53709ec3c5ull, 0x7c57c31d29ca3f7eull, 0x8b49bdd6c9fd2755ull,
    0xe033dc3b7e80b2b0ull, 0x0d2a7a1584187bd7ull, 0x6984bfe07157bd8aull, 0x6984bfe07157bd8aull,
    0x6984bfe07157bd8aull, 0x575f3e668392ea03ull, 0xceef06fd26401af5ull, 0x4fa9c678a4ce60faull,
    0x04d9c7588b3f42f2ull, 0x29e68c808840d2fdull, 0xa80819bcd7194358ull, 0x728859a1358a7506ull,
    0x81adb2a6f6091744ull, 0x9fbc462e126dea08ull, 0xa65c30f142089b10ull, 0x7570f6b53af22e93ull,
    0x80a232fc7f453df5ull, 0x6984bfe07157bd8aull,
    // 3808 x 3304
    0xbf8c2a1fcdbabb18ull, 0xbf8c2a1fcdbabb18ull, 0xbf8c2a1fcdbabb18ull, 0xbf8c2a1fcdbabb18ull,
    0x227c00ac18f6f113ull, 0x227c00ac18f6f113ull, 0xedbd7b0182c280f3ull, 0x3cb695a31cfda86dull,
    0x7ecb64cc0e325f51ull, 0x83e047feb5e0d976ull, 0xbf8c2a1fcdbabb18ull, 0xbf8c2a1fcdbabb18ull,
    0xbf8c2a1fcdbabb18ull, 0xbbb90c13540b7ba7ull, 0xc564cf3c016f53baull, 0x54f251cecb2bceb3ull,
    0x9283ce425a7770a3ull, 0x4887cc9ecbee237eull, 0x6072645a9c3e27dcull, 0xec982d984f0ad414ull,
    0x9f2dd1bf342ab75aull, 0x14c647cc408da6d8ull, 0x480483c48cd8f215ull, 0x15470d22083e72e6ull,
    0x5dc5a4e5e1ca1206ull, 0xbf8c2a1fcdbabb18ull,
    // 476 x 413 again
    0xa4e1ffad39afce66ull,
    // 952 x 826 again
    0xd5d150352577afadull, 0x7be61e6896eedd4dull,
};

// Frames drawn one after another on one raster (which repaints only what
// changed) are the bytes the full-frame renderer gives for every step: the
// same as a fresh raster's, and the hashes recorded from the renderer before
// it repainted incrementally.
// Every pixel that differs from the frame before lies in a rectangle the
// raster reported as changed (what the view presents).
testing::AssertionResult changesReported(std::span<const uint8_t> before, std::span<const uint8_t> after, int width,
                                         std::span<const irect> changed) {
  // Both frames must have the same size, as the same offsets are read in each. The caller makes
  // sure of this.
  const size_t row = size_t(width) * 4;
  for (size_t at = 0; at < after.size(); at += row) {
    // Compares whole rows first, because most frames differ in a few small regions and equal rows
    // can be passed over at once.
    if (std::memcmp(&after[at], &before[at], row) == 0) continue;
    for (size_t i = at; i < at + row; i += 4) {
      if (std::memcmp(&after[i], &before[i], 4) == 0) continue;
      // Turns a byte offset back into a position: with a width of 476, byte 1912 is pixel 478,
      // which is (2, 1).
      const int x = int(i / 4 % width), y = int(i / 4 / width);
      // One rectangle holding the pixel is enough. The check runs one way only: a rectangle may
      // also cover pixels that stayed the same.
      if (std::none_of(changed.begin(), changed.end(), [&](irect r) { return insideDruneRect(r, x, y); })) {
        return testing::AssertionFailure() << "pixel " << x << "," << y << " changed outside the reported rectangles";
      }
    }
  }
  return testing::AssertionSuccess();
}

// One raster lives through the whole sequence, since errors of partial repainting appear only when
// a frame is drawn over what earlier ones left.
TEST(Artwork, IncrementalFramesMatchFullFrames) {
  const std::vector<frameStep> steps = frameSequence();
  // Must stop the test when it fails, as the loop uses the step number as an index into the
  // hashes. The script gives 5 * 159 + 2 * 26 + 3 = 850 steps, and adding or dropping one shifts
  // every hash after it.
  ASSERT_EQ(steps.size(), std::size(sequenceHashes));
  druneRaster raster;
  std::vector<uint8_t> before;
  for (size_t i = 0; i < steps.size(); ++i) {
    const frameStep& s = steps[i];
    const druneLayout l = newDruneLayout(s.width, s.height);
    std::span<const uint8_t> frame = raster.draw(l, s.panel);
    ASSERT_EQ(frame.size(), size_t(s.width) * s.height * 4);
    // The number of bytes stands for the size here. That works because neighbouring sizes in the
    // script differ in area, even 714 x 620 and 714 x 619. Before the first step the copy is
    // empty, so that step counts as a new size.
    if (before.size() == frame.size()) {
      ASSERT_TRUE(changesReported(before, frame, s.width, raster.changed())) << "step " << i;
    } else {
      ASSERT_EQ(raster.changed().size(), 1u) << "a new size is presented whole";
      EXPECT_EQ(raster.changed()[0], (irect{{0, 0}, {s.width, s.height}}));
    }
    // Copied for the next step, because the next draw paints over the bytes the span leads to.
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
