/*
 * Checks the facade from the outside: that a context, its image and its engine work on the same
 * bytes, that state calls arrive in the engine, that bad input is reported without touching the
 * canvas, and that pictures convert to the expected premultiplied bytes. The drawing tests use
 * tiny canvases whose pixels can be checked one by one. TablePicture supplies exact 16-bit colours
 * under shifted bounds, which the straight-alpha picture cannot do because its bounds start at (0,
 * 0).
 */
#include "gfx/gfx.h"

#include <vector>

#include <gtest/gtest.h>

#include "gfx/internal/simd/simd.h"

namespace gfx {
namespace {

// Uses the image's own stride, so padded rows work too. Nothing is range-checked: (x, y) must lie
// inside the image.
RGBA8 PixelAt(const Image& img, int x, int y) {
  const size_t o = static_cast<size_t>(y) * static_cast<size_t>(img.Stride()) + 4 * static_cast<size_t>(x);
  return RGBA8{img.Data[o], img.Data[o + 1], img.Data[o + 2], img.Data[o + 3]};
}

// A 3 x 2 canvas takes 3 * 2 * 4 = 24 bytes in rows of 12. Pointers are compared, not contents,
// because equal bytes in separate buffers would not prove sharing.
TEST(Context, StartsTransparentAndSharesItsBytes) {
  Context ctx = NewContext(3, 2);
  EXPECT_EQ(ctx.Width(), 3);
  EXPECT_EQ(ctx.Height(), 2);
  ASSERT_EQ(ctx.GetImage().Data.size(), 24u);
  for (uint8_t b : ctx.GetImage().Data) EXPECT_EQ(b, 0);
  Gfx2D& g = ctx.GetGfx2D();
  EXPECT_EQ(g.AttachedBuffer().data(), ctx.GetImage().Data.data());
  EXPECT_EQ(g.Engine().RenderingBuffer().Buf().data(), ctx.GetImage().Data.data());
  EXPECT_EQ(g.AttachedStride(), 12);
  EXPECT_EQ(g.Engine().GetFillColor(), Black);
  EXPECT_EQ(g.Engine().GetLineColor(), Black);
  EXPECT_EQ(g.Engine().GetLineWidth(), 1);

  // Moving the context keeps every view on the same bytes.
  const uint8_t* bytes = ctx.GetImage().Data.data();
  Context moved = std::move(ctx);
  EXPECT_EQ(moved.GetImage().Data.data(), bytes);
  EXPECT_EQ(moved.GetGfx2D().Engine().RenderingBuffer().Buf().data(), bytes);

  // The width is clamped to 0, so the three remaining rows hold no bytes.
  Context none = NewContext(-4, 3);
  EXPECT_EQ(none.Width(), 0);
  EXPECT_TRUE(none.GetImage().Data.empty());
}

TEST(Context, DrawsIntoItsImage) {
  Context ctx = NewContext(4, 4);
  std::vector<uint8_t> px = {200, 100, 50, 255};
  // The image only borrows px, which therefore has to live until the draw is done.
  Image dot = NewImage(px, 1, 1, 4);
  // One opaque pixel is stretched over columns and rows 1 and 2; (2, 2) takes its exact colour and
  // (0, 0) lies outside.
  ASSERT_FALSE(ctx.GetGfx2D().TransformImageSimple(dot, 1, 1, 3, 3));
  EXPECT_EQ(PixelAt(ctx.GetImage(), 2, 2), (RGBA8{200, 100, 50, 255}));
  EXPECT_EQ(PixelAt(ctx.GetImage(), 0, 0), (RGBA8{}));
  // and what the caller writes directly is what the next draw blends over
  ctx.GetImage().Data[0] = 7;
  EXPECT_EQ(ctx.GetGfx2D().AttachedBuffer()[0], 7);
}

TEST(Facade, StateCallsReachTheEngine) {
  Context ctx = NewContext(4, 4);
  Gfx2D& g = ctx.GetGfx2D();
  g.FillColor(RGBA8{1, 2, 3, 4});
  g.LineColor(RGBA8{5, 6, 7, 8});
  g.LineWidth(2.5);
  EXPECT_EQ(g.Engine().GetFillColor(), (RGBA8{1, 2, 3, 4}));
  EXPECT_EQ(g.Engine().GetLineColor(), (RGBA8{5, 6, 7, 8}));
  EXPECT_EQ(g.Engine().GetLineWidth(), 2.5);
  g.NoLine();
  // NoLine shows up in the engine as a fully transparent line colour.
  EXPECT_EQ(g.Engine().GetLineColor(), (RGBA8{0, 0, 0, 0}));
  ctx.MoveTo(1, 2);
  ctx.LineTo(3, 4);
  // MoveTo and LineTo add one vertex each, so index 1 is the LineTo point (3, 4).
  ASSERT_EQ(g.Engine().Path().Vertices().size(), 2u);
  EXPECT_EQ(g.Engine().Path().Vertices()[1].X, 3);
  ctx.SetColor(RGBA8{9, 9, 9, 9});
  EXPECT_EQ(g.Engine().GetFillColor(), (RGBA8{9, 9, 9, 9}));
  EXPECT_EQ(g.Engine().GetLineColor(), (RGBA8{9, 9, 9, 9}));
}

TEST(Facade, ReportsBadImages) {
  Context ctx = NewContext(4, 4);
  EXPECT_TRUE(base::Is(ctx.GetGfx2D().TransformImageSimple(nullptr, 0, 0, 4, 4), ErrImageNil));
  EXPECT_EQ(ctx.GetGfx2D().TransformImageSimple(nullptr, 0, 0, 4, 4).Text(), "image is nil");
  std::vector<uint8_t> px(16, 255);
  Image img = NewImage(px, 2, 2, 8);
  // The source rectangle ends at column 3 but the image is 2 wide, so it is refused.
  EXPECT_TRUE(base::Is(ctx.GetGfx2D().TransformImage(&img, 0, 0, 3, 2, 0, 0, 4, 4), ErrInvalidSourceRect));
  // None of the refused draws above may have written a pixel.
  for (uint8_t b : ctx.GetImage().Data) ASSERT_EQ(b, 0);
  // A default image has no pixels: it draws nothing and is no error.
  Image empty;
  EXPECT_FALSE(ctx.GetGfx2D().TransformImageSimple(empty, 0, 0, 4, 4));
}

// A picture made of explicit 16-bit colours with bounds of its own.
class TablePicture : public Picture {
 public:
  TablePicture(Rectangle b, std::vector<RGBA64> px) : b_(b), px_(std::move(px)) {}
  Rectangle Bounds() const override { return b_; }
  RGBA64 At(int x, int y) const override {
    const int w = b_.Max.X - b_.Min.X;
    // Row-major lookup relative to the bounds corner: with bounds from (5, -2) to (7, -1), the
    // point (6, -2) is entry 0 * 2 + 1 = 1.
    return px_[static_cast<size_t>((y - b_.Min.Y) * w + (x - b_.Min.X))];
  }

 private:
  Rectangle b_;
  std::vector<RGBA64> px_;
};

TEST(NewImageFromStandardImage, KeepsTheHighByteFromTheBoundsCorner) {
  // The bounds start away from the origin, with a negative y, so a conversion that ignored Min
  // would miss the table. The component 0x00FF must become 0x00, which shows that the low byte is
  // cut off and not rounded.
  TablePicture pic({{5, -2}, {7, -1}}, {{0x1234, 0xFFFF, 0x00FF, 0xFFFF}, {0x0100, 0x0200, 0x0300, 0x8000}});
  auto img = NewImageFromStandardImage(pic);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->Width(), 2);
  EXPECT_EQ(img->Height(), 1);
  EXPECT_EQ(std::vector<uint8_t>(img->Data.begin(), img->Data.end()),
            (std::vector<uint8_t>{0x12, 0xFF, 0x00, 0xFF, 0x01, 0x02, 0x03, 0x80}));

  // Zero columns by five rows: the table is empty, so the conversion must not ask for a single
  // colour.
  TablePicture empty({{3, 3}, {3, 8}}, {});
  auto none = NewImageFromStandardImage(empty);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->Width(), 0);
  EXPECT_TRUE(none->Data.empty());
}

// Straight-alpha 8-bit pixels become premultiplied: C -> floor(floor(C*257*A/255)/256).
TEST(NewImageFromStraightRGBA8, PremultipliesLikeTheDecoderColourModel) {
  struct Case {
    uint8_t in[4], want[4];
  };
  const Case cases[] = {
      {{10, 20, 30, 255}, {10, 20, 30, 255}},     // opaque: unchanged
      {{255, 255, 255, 128}, {128, 128, 128, 128}},  // 32896 / 256
      {{100, 0, 1, 50}, {19, 0, 0, 50}},          // 5039 / 256 = 19
      {{255, 128, 7, 1}, {1, 0, 0, 1}},
      {{200, 100, 50, 0}, {0, 0, 0, 0}},          // transparent
      {{1, 254, 128, 254}, {0, 253, 127, 254}},
  };
  // The last case shows both truncations at work: 254 at alpha 254 gives 65022, then 65022 / 256 =
  // 253, where rounding would give 254.
  for (const auto& c : cases) {
    Image img = NewImageFromStraightRGBA8(c.in, 1, 1, 4);
    ASSERT_EQ(img.Data.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(img.Data[i], c.want[i]) << "in " << int(c.in[0]) << " channel " << i;
  }
  // Rows are read with their stride; padding bytes are skipped.
  const std::vector<uint8_t> rows = {1, 2, 3, 255, 99, 99, 4, 5, 6, 255, 99, 99};
  // Each 6-byte row holds one pixel and two bytes of padding, so the second pixel is read from
  // offset 6. The result is packed again into 4-byte rows, 8 bytes in all.
  Image img = NewImageFromStraightRGBA8(rows, 1, 2, 6);
  EXPECT_EQ(std::vector<uint8_t>(img.Data.begin(), img.Data.end()),
            (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
  // The converted image owns its bytes: copies share them, the source may go.
  Image copy = img;
  EXPECT_EQ(copy.Data.data(), img.Data.data());
}

}  // namespace
}  // namespace gfx
