// Scaled drawing through the public facade, checked against a small
// independent model of the pipeline for axis-aligned integer rectangles.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/gfx.h"
#include "gfx/internal/simd/simd.h"

namespace gfx {
namespace {

// --- the model ---------------------------------------------------------------
//
// An image of w x h pixels drawn into the integer rectangle (ox, oy)-(ox+W,
// oy+H) covers every pixel of the rectangle fully, and each row is a single
// span. Along a row the sample position (1/256 source pixels) goes from
// a = round(0.5*w/W*256) at the first pixel centre to b = round((W+0.5)*w/W*256)
// one past the last, in W steps that spread D = b - a evenly: step i lands on
// a + floor((i*D + r - 1)/W) when r = D mod W is positive, a + i*D/W otherwise.
// Down the rectangle every row samples at round((Y+0.5)*h/H*256). The sample is
// bilinear between the four pixels around (position - 128), edges repeated,
// with 1/65536 weights rounded; the result is blended source-over with
// rounded 8-bit products.

int64_t RoundHalfUp(double v) { return static_cast<int64_t>(std::floor(v + 0.5)); }
int Mul(int a, int b) { return static_cast<int>(std::floor(a * b / 255.0 + 0.5)); }

struct Picture8 {
  int w, h;
  std::vector<RGBA8> px;
  RGBA8 At(int64_t x, int64_t y) const {
    x = std::max<int64_t>(0, std::min<int64_t>(w - 1, x));
    y = std::max<int64_t>(0, std::min<int64_t>(h - 1, y));
    return px[static_cast<size_t>(y * w + x)];
  }
};

int64_t RowPosition(int i, int w, int W) {
  const int64_t a = RoundHalfUp(0.5 * w / W * 256);
  const int64_t b = RoundHalfUp((W + 0.5) * w / W * 256);
  const int64_t d = b - a;
  const int64_t r = d % W;
  return r > 0 ? a + (i * d + r - 1) / W : a + i * d / W;
}

RGBA8 ModelSample(const Picture8& p, int i, int j, int W, int H) {
  const int64_t xh = RowPosition(i, p.w, W) - 128;
  const int64_t yh = RoundHalfUp((j + 0.5) * p.h / H * 256) - 128;
  const int64_t xl = xh >> 8, yl = yh >> 8;  // floor
  const int fx = static_cast<int>(xh - xl * 256), fy = static_cast<int>(yh - yl * 256);
  const RGBA8 q[4] = {p.At(xl, yl), p.At(xl + 1, yl), p.At(xl, yl + 1), p.At(xl + 1, yl + 1)};
  const int wt[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
  auto ch = [&](uint8_t RGBA8::*c) {
    int64_t sum = 32768;
    for (int k = 0; k < 4; ++k) sum += int64_t{q[k].*c} * wt[k];
    return static_cast<uint8_t>(std::min<int64_t>(255, sum >> 16));
  };
  return RGBA8{ch(&RGBA8::R), ch(&RGBA8::G), ch(&RGBA8::B), ch(&RGBA8::A)};
}

RGBA8 ModelOver(RGBA8 d, RGBA8 s) {
  if (s.A == 0) return d;
  return RGBA8{static_cast<uint8_t>(s.R + d.R - Mul(d.R, s.A)), static_cast<uint8_t>(s.G + d.G - Mul(d.G, s.A)),
               static_cast<uint8_t>(s.B + d.B - Mul(d.B, s.A)), static_cast<uint8_t>(s.A + d.A - Mul(d.A, s.A))};
}

// --- fixtures ----------------------------------------------------------------

// A 50x50 opaque frame whose channels vary in x, in y and (with a wrap) in
// both, so that every bilinear weight shows.
Picture8 OpaqueFrame() {
  Picture8 p{50, 50, {}};
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 50; ++x) {
      p.px.push_back(RGBA8{static_cast<uint8_t>(5 * x), static_cast<uint8_t>(5 * y),
                           static_cast<uint8_t>((37 * (x + y)) & 255), 255});
    }
  }
  return p;
}

// The same size, translucent and premultiplied.
Picture8 TranslucentFrame() {
  Picture8 p{50, 50, {}};
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 50; ++x) {
      const int a = (x * 3 + y * 7) % 256;
      p.px.push_back(RGBA8{static_cast<uint8_t>(std::min(5 * x, a)), static_cast<uint8_t>((5 * y) % (a + 1)),
                           static_cast<uint8_t>((37 * (x + y)) % (a + 1)), static_cast<uint8_t>(a)});
    }
  }
  return p;
}

Image AsImage(Picture8& p) {
  return NewImage({reinterpret_cast<uint8_t*>(p.px.data()), 4 * p.px.size()}, p.w, p.h, 4 * p.w);
}

RGBA8 PixelAt(Context& ctx, int x, int y) {
  const auto d = ctx.GetImage().Data;
  const size_t o = 4 * static_cast<size_t>(y * ctx.Width() + x);
  return RGBA8{d[o], d[o + 1], d[o + 2], d[o + 3]};
}

void Fill(Context& ctx, RGBA8 c) {
  auto d = ctx.GetImage().Data;
  for (size_t i = 0; i < d.size(); i += 4) {
    d[i] = c.R;
    d[i + 1] = c.G;
    d[i + 2] = c.B;
    d[i + 3] = c.A;
  }
}

std::string Str(RGBA8 c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "(%d,%d,%d,%d)", c.R, c.G, c.B, c.A);
  return buf;
}

const int kEditorSizes[] = {25, 75, 100, 400};

// --- tests -------------------------------------------------------------------

// Sampled pixels of the opaque frame at the editor's scales, worked out from
// the formulas by hand (the model above reproduces them).
TEST(ScaledDraw, KnownPixelsAtEditorScales) {
  struct Case {
    int size, x, y;
    RGBA8 want;
  };
  const Case cases[] = {
      {25, 0, 0, {3, 3, 37, 255}},          {25, 12, 7, {123, 73, 163, 255}},
      {25, 24, 24, {243, 243, 69, 255}},    {75, 0, 0, {0, 0, 0, 255}},
      {75, 1, 0, {3, 0, 19, 255}},          {75, 37, 52, {123, 173, 135, 255}},
      {75, 74, 74, {245, 245, 42, 255}},    {100, 0, 0, {0, 0, 0, 255}},
      {100, 1, 1, {1, 1, 19, 255}},         {100, 63, 30, {156, 74, 166, 255}},
      {100, 99, 99, {245, 245, 42, 255}},   {400, 3, 0, {0, 0, 0, 255}},
      {400, 201, 333, {123, 206, 133, 255}}, {400, 399, 399, {245, 245, 42, 255}},
  };
  Picture8 frame = OpaqueFrame();
  const Image img = AsImage(frame);
  for (int size : kEditorSizes) {
    Context ctx = NewContext(size, size);
    ASSERT_FALSE(ctx.GetGfx2D().TransformImageSimple(img, 0, 0, size, size));
    for (const auto& c : cases) {
      if (c.size != size) continue;
      EXPECT_EQ(Str(PixelAt(ctx, c.x, c.y)), Str(c.want)) << size << " at " << c.x << "," << c.y;
      EXPECT_EQ(Str(ModelSample(frame, c.x, c.y, size, size)), Str(c.want)) << "model " << size;
    }
  }
}

// Every pixel of the destination, for opaque and translucent frames drawn at
// an offset over a background, equals the model; an opaque frame leaves the
// whole rectangle opaque and nothing outside it changes.
TEST(ScaledDraw, WholeImagesMatchTheModel) {
  const RGBA8 bg{40, 80, 120, 255};
  const int ox = 3, oy = 5;
  for (bool translucent : {false, true}) {
    Picture8 frame = translucent ? TranslucentFrame() : OpaqueFrame();
    const Image img = AsImage(frame);
    for (int size : kEditorSizes) {
      Context ctx = NewContext(size + 8, size + 9);
      Fill(ctx, bg);
      ASSERT_FALSE(ctx.GetGfx2D().TransformImageSimple(img, ox, oy, ox + size, oy + size));
      int mismatches = 0;
      for (int y = 0; y < ctx.Height(); ++y) {
        for (int x = 0; x < ctx.Width(); ++x) {
          const bool inside = x >= ox && x < ox + size && y >= oy && y < oy + size;
          const RGBA8 got = PixelAt(ctx, x, y);
          const RGBA8 want = inside ? ModelOver(bg, ModelSample(frame, x - ox, y - oy, size, size)) : bg;
          if (got != want && ++mismatches <= 5) {
            ADD_FAILURE() << (translucent ? "translucent " : "opaque ") << size << " at " << x << "," << y
                          << ": got " << Str(got) << " want " << Str(want);
          }
          if (!translucent && inside && got.A != 255) ++mismatches;
        }
      }
      EXPECT_EQ(mismatches, 0) << size;
    }
  }
}

// The editor's dial: a vertical strip of frames drawn so that one frame lands
// on the dial, with a clip box holding the rest of the strip off the canvas.
TEST(ScaledDraw, ClipBoxSelectsOneFrameOfAStrip) {
  Picture8 strip{20, 60, {}};  // three 20x20 frames
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 20; ++x) {
      strip.px.push_back(RGBA8{static_cast<uint8_t>(80 * (y / 20) + x), static_cast<uint8_t>(y % 20 * 10), 9, 255});
    }
  }
  const Image img = AsImage(strip);
  const int size = 30, dialX = 10, dialY = 12, frame = 1;  // drawn 1.5 times larger
  Context ctx = NewContext(60, 60);
  Gfx2D& g = ctx.GetGfx2D();
  g.ClipBox(dialX, dialY, dialX + size - 1, dialY + size - 1);
  const int top = dialY - frame * size;
  ASSERT_FALSE(g.TransformImageSimple(img, dialX, top, dialX + size, top + 3 * size));
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 60; ++x) {
      const bool inside = x >= dialX && x < dialX + size && y >= dialY && y < dialY + size;
      const RGBA8 want = inside ? ModelSample(strip, x - dialX, y - top, size, 3 * size) : RGBA8{};
      ASSERT_EQ(Str(PixelAt(ctx, x, y)), Str(want)) << x << "," << y;
    }
  }
  // The middle of the dial shows the middle of frame 1.
  EXPECT_EQ(PixelAt(ctx, dialX + 15, dialY + 15).R, 80 + 10);
}

// The generic kernels and the processor's own give the same bytes.
TEST(ScaledDraw, ResultsDoNotDependOnTheProcessor) {
  auto draw = [] {
    Picture8 frame = TranslucentFrame();
    const Image img = AsImage(frame);
    Context ctx = NewContext(120, 110);
    Fill(ctx, RGBA8{10, 60, 20, 200});
    Gfx2D& g = ctx.GetGfx2D();
    EXPECT_FALSE(g.TransformImageSimple(img, 0, 0, 75, 75));
    EXPECT_FALSE(g.TransformImageSimple(img, 30.25, 20.5, 117.75, 103.3));
    g.ClipBox(5, 5, 90, 60);
    EXPECT_FALSE(g.TransformImageSimple(img, -10, 2, 100, 70));
    return std::vector<uint8_t>(ctx.GetImage().Data.begin(), ctx.GetImage().Data.end());
  };
  const std::vector<uint8_t> native = draw();
  std::vector<uint8_t> generic;
  {
    internal::simd::ScopedForceGeneric force;
    ASSERT_EQ(internal::simd::Current().Name, "generic");
    generic = draw();
  }
  EXPECT_EQ(native, generic) << "native kernels: " << internal::simd::Current().Name;
}

}  // namespace
}  // namespace gfx
