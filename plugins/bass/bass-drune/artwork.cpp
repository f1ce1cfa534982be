#include "plugins/bass/bass-drune/artwork.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <png.h>

#include "base/fault.h"
#include "base/once.h"
#include "bassdrune_embed_dialPNG.h"
#include "bassdrune_embed_knob2xPNG.h"
#include "bassdrune_embed_knob4xPNG.h"
#include "bassdrune_embed_logo2xPNG.h"
#include "bassdrune_embed_logo4xPNG.h"
#include "bassdrune_embed_logoPNG.h"
#include "bassdrune_embed_ornament2xPNG.h"
#include "bassdrune_embed_ornament4xPNG.h"
#include "bassdrune_embed_ornamentPNG.h"
#include "bassdrune_embed_pointers2xResource.h"
#include "bassdrune_embed_pointers4xResource.h"

namespace bassdrune {

// ---------------------------------------------------------------- pictures

namespace {

void paintImage(gfx::Gfx2D& engine, const gfx::Image& image, irect r) {
  // cannot fail for the shared images; nothing to report otherwise
  (void)engine.TransformImageSimple(&image, r.Min.X, r.Min.Y, r.Max.X, r.Max.Y);
}

struct pngSource {
  const uint8_t* data;
  size_t size;
  size_t at;
  char message[128];
};

void pngRead(png_structp p, png_bytep out, png_size_t n) {
  auto* s = static_cast<pngSource*>(png_get_io_ptr(p));
  if (n > s->size - s->at) png_error(p, "unexpected end of data");
  std::memcpy(out, s->data + s->at, n);
  s->at += n;
}

void pngFail(png_structp p, png_const_charp message) {
  auto* s = static_cast<pngSource*>(png_get_error_ptr(p));
  std::snprintf(s->message, sizeof s->message, "%s", message ? message : "decode error");
  png_longjmp(p, 1);
}

void pngWarn(png_structp, png_const_charp) {}

// Where decoded rows go: a buffer of one row (plain pictures, whose rows are
// handed on as they come) or of all rows (interlaced ones, whole only after
// the last pass), and what takes each finished row.
struct pngSink {
  uint8_t* rows;
  bool whole;
  int width, height;
  void* context;
  void (*row)(void* context, int y, const uint8_t* rgba);
};

// libpng reports errors by jumping back to the setjmp below, so this frame
// holds nothing with a destructor. Every colour type and depth comes out as
// 8-bit straight-alpha RGBA (16-bit samples keep their high byte); gamma and
// other colour chunks are ignored.
bool decodeRows(pngSource* src, const pngSink* sink) {
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, src, pngFail, pngWarn);
  if (!p) return false;
  png_infop info = png_create_info_struct(p);
  if (!info) {
    png_destroy_read_struct(&p, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, &info, nullptr);
    return false;
  }
  png_set_read_fn(p, src, pngRead);
  png_read_info(p, info);
  png_set_expand(p);  // palette and small greys to 8 bits, transparency to alpha
  png_set_strip_16(p);
  png_set_gray_to_rgb(p);
  png_set_add_alpha(p, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(p);
  png_read_update_info(p, info);
  if (png_get_image_width(p, info) != png_uint_32(sink->width) ||
      png_get_image_height(p, info) != png_uint_32(sink->height) ||
      png_get_rowbytes(p, info) != size_t(sink->width) * 4 || (passes > 1) != sink->whole) {
    png_error(p, "unexpected row layout");
  }
  const size_t stride = size_t(sink->width) * 4;
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < sink->height; ++y) {
      uint8_t* row = sink->rows + (sink->whole ? size_t(y) * stride : 0);
      png_read_row(p, row, nullptr);
      if (!sink->whole) sink->row(sink->context, y, row);
    }
  }
  if (sink->whole) {
    for (int y = 0; y < sink->height; ++y) sink->row(sink->context, y, sink->rows + size_t(y) * stride);
  }
  png_read_end(p, nullptr);
  png_destroy_read_struct(&p, &info, nullptr);
  return true;
}

// Decodes a PNG row by row: start(width, height) once, then row(y, rgba) for
// every row top-down, in 8-bit straight-alpha RGBA. A picture that does not
// decode is a fault.
template <class Start, class Row>
void decodePNGRows(std::span<const uint8_t> png, Start start, Row row) {
  // The size and interlacing, from the header that must come first, so that
  // the row buffer exists before the decoder runs.
  auto be32 = [&](size_t at) {
    return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | uint32_t(png[at + 3]);
  };
  if (png.size() < 33 || png_sig_cmp(png.data(), 0, 8) != 0) base::Panic("Bass Drune: png: not a PNG file");
  if (std::memcmp(png.data() + 12, "IHDR", 4) != 0) base::Panic("Bass Drune: png: no header");
  const uint32_t width = be32(16), height = be32(20);
  if (width == 0 || height == 0 || width > (1u << 16) || height > (1u << 16)) {
    base::Panic("Bass Drune: png: picture size out of range");
  }
  const bool whole = png[28] != 0;
  std::vector<uint8_t> rows(size_t(width) * 4 * (whole ? height : 1));
  start(int(width), int(height));
  pngSink sink{rows.data(), whole, int(width), int(height), &row,
               [](void* c, int y, const uint8_t* rgba) { (*static_cast<Row*>(c))(y, rgba); }};
  pngSource src{png.data(), png.size(), 0, {}};
  if (!decodeRows(&src, &sink)) {
    base::Panic(std::string("Bass Drune: png: ") + (src.message[0] ? src.message : "out of memory"));
  }
}

// Premultiplies count straight-alpha pixels as the decoders' colour model
// does: each colour channel becomes floor(floor(c 257 a / 255) / 256).
void premultiplyRow(const uint8_t* in, uint8_t* out, int count) {
  for (int i = 0; i < count; ++i, in += 4, out += 4) {
    const uint32_t a = in[3];
    if (a == 255) {
      std::memcpy(out, in, 4);
      continue;
    }
    for (int c = 0; c < 3; ++c) out[c] = uint8_t((uint32_t(in[c]) * 257 * a / 255) >> 8);
    out[3] = uint8_t(a);
  }
}

}  // namespace

decodedPicture decodePNG(std::span<const uint8_t> bytes) {
  decodedPicture out;
  decodePNGRows(
      bytes,
      [&](int width, int height) {
        out.width = width;
        out.height = height;
        out.rgba.resize(size_t(width) * height * 4);
      },
      [&](int y, const uint8_t* rgba) {
        std::memcpy(out.rgba.data() + size_t(y) * out.width * 4, rgba, size_t(out.width) * 4);
      });
  return out;
}

gfx::Image imageFromPicture(const decodedPicture& p, int x0, int y0, int width, int height) {
  std::span<const uint8_t> from(p.rgba.data() + (size_t(y0) * p.width + x0) * 4,
                                p.rgba.size() - (size_t(y0) * p.width + x0) * 4);
  return gfx::NewImageFromStraightRGBA8(from, width, height, p.width * 4);
}

namespace {

// A picture premultiplied straight from the decoder into its own bytes.
gfx::Image premultipliedImage(std::span<const uint8_t> png, std::vector<uint8_t>& pixels) {
  int w = 0, h = 0;
  decodePNGRows(
      png,
      [&](int width, int height) {
        w = width, h = height;
        pixels.resize(size_t(width) * height * 4);
      },
      [&](int y, const uint8_t* rgba) { premultiplyRow(rgba, pixels.data() + size_t(y) * w * 4, w); });
  return gfx::NewImage(pixels, w, h, w * 4);
}

}  // namespace

namespace {

void decodeLogoAndOrnament(panelImages& out, std::span<const uint8_t> logo, std::span<const uint8_t> ornament) {
  out.logo = premultipliedImage(logo, out.logoPixels);
  out.ornament = premultipliedImage(ornament, out.ornamentPixels);
  if (out.logo.Width() != logoSize.X * out.res || out.logo.Height() != logoSize.Y * out.res ||
      out.ornament.Width() != ornamentSize.X * out.res || out.ornament.Height() != ornamentSize.Y * out.res) {
    base::Panic("invalid Bass Drune picture dimensions");
  }
}

// The design-size pictures: the dial's 127 frames cut from their strip.
panelImages decodeOriginals() {
  panelImages out;
  decodeLogoAndOrnament(out, {logoPNG, logoPNGSize}, {ornamentPNG, ornamentPNGSize});
  // Each row of the strip goes to the same row of its 127 frames, which lie
  // one after another.
  constexpr size_t frameBytes = size_t(dialSize) * dialSize * 4;
  decodePNGRows(
      {dialPNG, dialPNGSize},
      [&](int width, int height) {
        if (width != dialSize * dialFrames || height != dialSize) {
          base::Panic("invalid Bass Drune dial strip dimensions");
        }
        out.dialPixels.resize(frameBytes * dialFrames);
      },
      [&](int y, const uint8_t* rgba) {
        for (int i = 0; i < dialFrames; ++i) {
          premultiplyRow(rgba + size_t(i) * dialSize * 4,
                         out.dialPixels.data() + frameBytes * i + size_t(y) * dialSize * 4, dialSize);
        }
      });
  out.dials.reserve(dialFrames);
  for (int i = 0; i < dialFrames; ++i) {
    out.dials.push_back(
        gfx::NewImage(std::span(out.dialPixels).subspan(frameBytes * i, frameBytes), dialSize, dialSize, dialSize * 4));
  }
  return out;
}

// The length of the PNG at the start of the bytes: its signature and its
// chunks up to IEND. Data that ends first is a fault.
size_t pngLength(std::span<const uint8_t> bytes) {
  size_t at = 8;
  while (true) {
    if (bytes.size() < at + 12) base::Panic("Bass Drune: dial pointer data ends inside a picture");
    const size_t n = size_t(bytes[at]) << 24 | size_t(bytes[at + 1]) << 16 | size_t(bytes[at + 2]) << 8 | bytes[at + 3];
    const bool end = std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0;
    at += 12 + n;
    if (at > bytes.size()) base::Panic("Bass Drune: dial pointer data ends inside a picture");
    if (end) return at;
  }
}

// A larger set: the bare knob, and the pointers as they lie in their data
// (their number, where each lies in the frame, then their PNGs), decoded
// when first drawn.
panelImages decodeLarger(int res, std::span<const uint8_t> logo, std::span<const uint8_t> ornament,
                         std::span<const uint8_t> knob, std::span<const uint8_t> pointers) {
  panelImages out;
  out.res = res;
  decodeLogoAndOrnament(out, logo, ornament);
  out.knob = premultipliedImage(knob, out.dialPixels);
  if (out.knob.Width() != dialSize * res || out.knob.Height() != dialSize * res) {
    base::Panic("invalid Bass Drune dial strip dimensions");
  }
  auto u16 = [&](size_t at) { return int(pointers[at]) | int(pointers[at + 1]) << 8; };
  if (pointers.size() < 2 || u16(0) != dialFrames || pointers.size() < 2 + 4 * size_t(dialFrames)) {
    base::Panic("invalid Bass Drune dial pointer data");
  }
  out.pointers = std::make_unique<dialPointer[]>(dialFrames);
  size_t at = 2 + 4 * size_t(dialFrames);
  for (int i = 0; i < dialFrames; ++i) {
    dialPointer& p = out.pointers[i];
    p.at = {u16(2 + 4 * size_t(i)), u16(4 + 4 * size_t(i))};
    p.png = pointers.subspan(at, pngLength(pointers.subspan(at)));
    at += p.png.size();
  }
  if (at != pointers.size()) base::Panic("invalid Bass Drune dial pointer data");
  return out;
}

}  // namespace

const gfx::Image& panelImages::pointer(int frame) const {
  if (!pointers || frame < 0 || frame >= dialFrames) base::Panic("Bass Drune: dial frame out of range");
  dialPointer& p = pointers[frame];
  std::call_once(p.decoded, [&] {
    p.image = premultipliedImage(p.png, p.pixels);
    if (p.at.X + p.image.Width() > dialSize * res || p.at.Y + p.image.Height() > dialSize * res) {
      base::Panic("invalid Bass Drune dial pointer data");
    }
  });
  return p.image;
}

const panelImages& originalImages() {
  static const base::Lazy<panelImages> images(decodeOriginals);
  return images.Get();
}

std::shared_ptr<const panelImages> panelImagesAt(int res) {
  if (res == 1) return std::shared_ptr<const panelImages>(std::shared_ptr<void>(), &originalImages());
  if (res != 2 && res != 4) base::Panic("Bass Drune: no pictures at that resolution");
  // Held by the editors at those scales, and let go with the last of them.
  static std::mutex guard;
  static std::weak_ptr<const panelImages> sets[2];
  std::lock_guard<std::mutex> lock(guard);
  std::weak_ptr<const panelImages>& kept = sets[res == 2 ? 0 : 1];
  if (std::shared_ptr<const panelImages> held = kept.lock()) return held;
  auto made = std::make_shared<const panelImages>(
      res == 2 ? decodeLarger(2, {logo2xPNG, logo2xPNGSize}, {ornament2xPNG, ornament2xPNGSize},
                              {knob2xPNG, knob2xPNGSize}, {pointers2xResource, pointers2xResourceSize})
               : decodeLarger(4, {logo4xPNG, logo4xPNGSize}, {ornament4xPNG, ornament4xPNGSize},
                              {knob4xPNG, knob4xPNGSize}, {pointers4xResource, pointers4xResourceSize}));
  kept = made;
  return made;
}

void paintDial(gfx::Gfx2D& engine, const panelImages& images, int frame, irect bounds) {
  if (frame < 0 || frame >= dialFrames) base::Panic("Bass Drune: dial frame out of range");
  if (images.res == 1) {
    paintImage(engine, images.dials[frame], bounds);
    return;
  }
  paintImage(engine, images.knob, bounds);
  // The pointer goes where its pixels lie in the frame, mapped as the knob
  // is: both are sampled at the same points of the frame.
  const gfx::Image& p = images.pointer(frame);
  const dialPointer& at = images.pointers[frame];
  const double kx = double(bounds.Dx()) / images.knob.Width(), ky = double(bounds.Dy()) / images.knob.Height();
  (void)engine.TransformImageSimple(&p, bounds.Min.X + at.at.X * kx, bounds.Min.Y + at.at.Y * ky,
                                    bounds.Min.X + (at.at.X + p.Width()) * kx,
                                    bounds.Min.Y + (at.at.Y + p.Height()) * ky);
}

// ---------------------------------------------------------------- boxes

namespace {

// x rounded to the nearest integer, halves to even, as nearbyint does in the
// default rounding mode: adding and taking away 1.5 * 2^52 leaves no
// fraction bits, for any |x| < 2^51 (floating-point arithmetic is not
// reassociated in this code base).
inline double roundEven(double x) {
  constexpr double magic = 6755399441055744.0;
  return (x + magic) - magic;
}

// The outline colour for a coverage, as setOutlinePixel writes it.
inline std::array<uint8_t, 4> outlineColor(double coverage) {
  const double c = std::clamp(coverage, 0.0, 1.0);
  return {uint8_t(std::nearbyint(254 * c)), uint8_t(std::nearbyint(244 * c)), uint8_t(std::nearbyint(231 * c)), 255};
}

// Writes one colour to the pixels x0..x1 of row y, within the bytes.
void fillRow(std::span<uint8_t> pixels, int stride, int x0, int x1, int y, const std::array<uint8_t, 4>& color) {
  x0 = std::max(x0, 0);
  x1 = std::min(x1, stride);
  if (y < 0 || x0 >= x1) return;
  const size_t at = (size_t(y) * stride + x0) * 4;
  if (at + size_t(x1 - x0) * 4 > pixels.size()) {
    for (int x = x0; x < x1; ++x) {
      const size_t p = (size_t(y) * stride + x) * 4;
      if (p + 4 <= pixels.size()) std::memcpy(pixels.data() + p, color.data(), 4);
    }
    return;
  }
  uint8_t* p = pixels.data() + at;
  for (int x = x0; x < x1; ++x, p += 4) std::memcpy(p, color.data(), 4);
}

}  // namespace

void setOutlinePixel(std::span<uint8_t> pixels, int stride, int x, int y, double coverage) {
  if (x < 0 || x >= stride || y < 0) return;
  size_t at = (size_t(y) * stride + x) * 4;
  if (at + 4 > pixels.size()) return;
  const std::array<uint8_t, 4> c = outlineColor(coverage);
  std::memcpy(pixels.data() + at, c.data(), 4);
}

double roundedDistance(int x, int y, int width, int height, int radius) {
  double dx = x - std::min(std::max(x, radius), width - 1 - radius);
  double dy = y - std::min(std::max(y, radius), height - 1 - radius);
  return std::sqrt(dx * dx + dy * dy);
}

void paintGroup(std::span<uint8_t> pixels, int stride, irect r, int textHeight, const boxOutline& o) {
  const int w = r.Dx(), h = r.Dy();
  const int R = o.radius, T = o.border, L = o.line;
  // Along a row, only the R pixels at either end can differ from the middle
  // (roundedDistance measures there from the box shrunk by R): the middle is
  // painted with one colour.
  const int m0 = std::min(R, w), m1 = std::max(m0, w - R);
  auto opacityAt = [&](int x, int y) {
    // the black lines under the top cap and over the bottom edge
    if ((y >= R && y < R + L) || (y > h - 1 - R - L && y <= h - 1 - R)) return 0.0;
    if (y < R) return R + 1 - roundedDistance(x, y, w, h, R);  // the rounded top cap, filled
    if (y > h - 1 - R) {
      // a rounded ring T wide: the bottom edge and corners
      double d = roundedDistance(x, y, w, h, R);
      return std::min(R + 1 - d, d - (R - T));
    }
    return (y <= textHeight + o.bandMargin || x < T || x >= w - T) ? 1.0 : 0.0;
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < m0; ++x) setOutlinePixel(pixels, stride, r.Min.X + x, r.Min.Y + y, opacityAt(x, y));
    if (m0 < m1) fillRow(pixels, stride, r.Min.X + m0, r.Min.X + m1, r.Min.Y + y, outlineColor(opacityAt(m0, y)));
    for (int x = m1; x < w; ++x) setOutlinePixel(pixels, stride, r.Min.X + x, r.Min.Y + y, opacityAt(x, y));
  }
}

void paintArrowRow(std::span<uint8_t> pixels, int stride, irect r, int y, int offset, int count, int fraction) {
  const int start = r.Min.X + offset - count;
  const int right = r.Max.X - offset;
  for (int i = 0; i < count; ++i) {
    setOutlinePixel(pixels, stride, start + i, y, 0);
    setOutlinePixel(pixels, stride, right + i, y, 0);
  }
  double edge = (255 - fraction) / 255.0;
  setOutlinePixel(pixels, stride, start - 1, y, edge);
  setOutlinePixel(pixels, stride, right + count, y, edge);
}

void paintSelector(std::span<uint8_t> pixels, int stride, irect r, const boxOutline& o) {
  const int w = r.Dx(), h = r.Dy();
  const int R = o.radius, T = o.border, C = o.cap;
  // Between the end caps the distance does not depend on x: one colour a row.
  const int m0 = std::min(C, w), m1 = std::max(m0, w - C);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < m0; ++x) {
      setOutlinePixel(pixels, stride, r.Min.X + x, r.Min.Y + y, R + 1 - roundedDistance(x, y, w, h, R));
    }
    if (m0 < m1) {
      // the middle: black with cream edge lines T wide
      const bool flat = m0 >= R && m1 <= w - R;
      if (flat) {
        fillRow(pixels, stride, r.Min.X + m0, r.Min.X + m1, r.Min.Y + y,
                outlineColor(roundedDistance(m0, y, w, h, R) - (R - T)));
      } else {
        for (int x = m0; x < m1; ++x) {
          setOutlinePixel(pixels, stride, r.Min.X + x, r.Min.Y + y, roundedDistance(x, y, w, h, R) - (R - T));
        }
      }
    }
    for (int x = m1; x < w; ++x) {
      setOutlinePixel(pixels, stride, r.Min.X + x, r.Min.Y + y, R + 1 - roundedDistance(x, y, w, h, R));
    }
  }
  // The arrows: c + 1 rows tall, growing by arrowWidth / (c / 2) pixels a
  // row (8.8 fixed point) to arrowWidth in the middle one.
  const int c = int(std::nearbyint((h - 2) * 0.5));
  if (c <= 0) return;  // too small for arrows
  const int advance = (c / 2 + 512 * o.arrowWidth) / c;
  for (int row = 0; row <= c / 2; ++row) {
    int v = advance * row + 128;
    int top = r.Min.Y + (h - c) / 2 + row, bottom = r.Min.Y + (h + c) / 2 - row;
    paintArrowRow(pixels, stride, r, top, o.arrowOffset, v / 256, v % 256);
    if (bottom != top) paintArrowRow(pixels, stride, r, bottom, o.arrowOffset, v / 256, v % 256);
  }
}

// ---------------------------------------------------------------- backdrop

namespace {

// The image at its design size (whatever its resolution) at a design anchor.
void backdropImage(const druneLayout& l, gfx::Gfx2D& engine, const gfx::Image& image, ipoint designSize,
                   ipoint anchor) {
  ipoint origin = l.point(anchor);
  ipoint size = l.artworkSize(designSize);
  paintImage(engine, image, {origin, origin + size});
}

}  // namespace

void paintDruneBackdrop(const druneLayout& l, gfx::Context& ctx, const panelImages& images) {
  std::span<uint8_t> px = ctx.GetImage().Data;
  uint32_t random = 0;
  float previous = 0;
  for (int y = 0; y < l.height; ++y) {
    float distance = 2.0f * float(y - l.height / 2) / float(l.height);
    float gradient = (1.0f - distance * distance) * 0.3f;
    uint8_t* row = px.data() + size_t(y) * l.width * 4;
    for (int x = 0; x < l.width; ++x) {
      random = random * 134775813u + 1u;
      previous = previous * 0.97f + float(double(random) / 4294967296.0) * 0.03f;
      double shade = double(previous - gradient);
      row[4 * x] = uint8_t(roundEven(14 - 12 * shade));
      row[4 * x + 1] = uint8_t(roundEven(12 - 10 * shade));
      row[4 * x + 2] = uint8_t(roundEven(10 - 8 * shade));
      row[4 * x + 3] = 255;
    }
  }
  gfx::Gfx2D& engine = ctx.GetGfx2D();
  engine.NoLine();
  backdropImage(l, engine, images.logo, logoSize, {8, 8});
  backdropImage(l, engine, images.ornament, ornamentSize, {156, 303});
}

std::vector<uint8_t> newDruneBackdrop(const druneLayout& l) {
  gfx::Context ctx = gfx::NewContext(l.width, l.height);
  paintDruneBackdrop(l, ctx, *panelImagesAt(pictureResolution(l)));
  std::span<uint8_t> px = ctx.GetImage().Data;
  return {px.begin(), px.end()};
}

// ---------------------------------------------------------------- frames

irect dialExtent(const druneLayout& l, int id) {
  const irect b = l.dialBounds(id), c = l.dialClip(id);
  const irect grown{{b.Min.X - 1, b.Min.Y - 1}, {b.Max.X + 1, b.Max.Y + 1}};
  return grown.Intersect({c.Min, {c.Max.X + 1, c.Max.Y + 1}}).Intersect({{0, 0}, {l.width, l.height}});
}

bool druneArtwork::prepare(const druneLayout& l, int headerHeight) {
  if (canvas_ && l == layout_ && headerHeight == headerHeight_) return false;
  layout_ = l;
  headerHeight_ = headerHeight;
  canvas_.reset();
  std::vector<uint8_t>().swap(backdrop_);
  canvas_ = std::make_unique<gfx::Context>(gfx::NewContext(l.width, l.height));
  images_ = panelImagesAt(pictureResolution(l));
  // The backdrop is painted in the new canvas, which holds nothing yet, and
  // kept. The group and selector boxes replace whatever lies under them and
  // depend on nothing but the layout, so they are painted into the kept
  // backdrop once instead of into every frame: the bytes are the same.
  paintDruneBackdrop(l, *canvas_, *images_);
  const std::span<const uint8_t> painted = canvas_->GetImage().Data;
  backdrop_.assign(painted.begin(), painted.end());
  const boxOutline outline = l.outline();
  for (const irect& g : druneGroups) paintGroup(backdrop_, l.width, l.rect(g), headerHeight, outline);
  for (const selectorSpec& s : editorSelectors) paintSelector(backdrop_, l.width, l.selectorBounds(s), outline);
  return true;
}

void druneArtwork::paint(const editorPanel& panel, irect region) {
  const druneLayout& l = layout_;
  region = region.Intersect({{0, 0}, {l.width, l.height}});
  if (region.Empty()) return;
  std::span<uint8_t> px = canvas_->GetImage().Data;
  const size_t row = size_t(region.Dx()) * 4;
  for (int y = region.Min.Y; y < region.Max.Y; ++y) {
    const size_t at = (size_t(y) * l.width + region.Min.X) * 4;
    std::memcpy(px.data() + at, backdrop_.data() + at, row);
  }
  const panelImages& images = *images_;
  gfx::Gfx2D& engine = canvas_->GetGfx2D();
  for (int id = 0; id < int(editorDials.size()); ++id) {
    if (editorDials[id].exponent == 0) continue;
    int frame = panel.glyphs[id];
    if (frame < 0 || frame >= dialFrames) base::Panic("Bass Drune: dial frame out of range");
    if (dialExtent(l, id).Intersect(region).Empty()) continue;
    irect clip = l.dialClip(id);
    // the engine's clip box includes its right and bottom edges
    engine.ClipBox(clip.Min.X, clip.Min.Y, clip.Max.X, clip.Max.Y);
    paintDial(engine, images, frame, l.dialBounds(id));
  }
}

std::span<uint8_t> druneArtwork::draw(const druneLayout& l, int headerHeight, const editorPanel& panel) {
  prepare(l, headerHeight);
  paint(panel, {{0, 0}, {l.width, l.height}});
  return canvas();
}

size_t druneArtwork::bytes() const {
  return backdrop_.capacity() + (canvas_ ? canvas_->GetImage().Data.size() : 0);
}

namespace {

irect unite(irect a, irect b) {
  return {{std::min(a.Min.X, b.Min.X), std::min(a.Min.Y, b.Min.Y)},
          {std::max(a.Max.X, b.Max.X), std::max(a.Max.Y, b.Max.Y)}};
}
bool overlaps(irect a, irect b) { return !a.Intersect(b).Empty(); }
bool inside(irect in, irect out) { return in.Intersect(out) == in; }

bool sameCaption(const captionRequest& a, const captionRequest& b) {
  return a.box == b.box && a.text == b.text && a.face == b.face && a.ink == b.ink && a.glow == b.glow;
}

// Grows the regions until every dial that reaches into one lies within it,
// and joins regions that overlap: disjoint regions, each of which can be
// repainted on its own.
void settleRegions(const druneLayout& l, std::vector<irect>& regions) {
  for (bool again = true; again;) {
    again = false;
    for (irect& r : regions) {
      for (int id = 0; id < int(editorDials.size()); ++id) {
        if (editorDials[id].exponent == 0) continue;
        const irect e = dialExtent(l, id);
        if (!e.Empty() && overlaps(e, r) && !inside(e, r)) r = unite(r, e), again = true;
      }
    }
    for (size_t i = 0; i < regions.size(); ++i) {
      for (size_t j = i + 1; j < regions.size(); ++j) {
        if (overlaps(regions[i], regions[j])) {
          regions[i] = unite(regions[i], regions[j]);
          regions.erase(regions.begin() + std::ptrdiff_t(j));
          again = true;
          j = i;
        }
      }
    }
  }
}

}  // namespace

std::span<const uint8_t> druneRaster::draw(const druneLayout& l, const editorPanel& panel) {
  const int res = pictureResolution(l);
  if (!captionSet_ || captionSet_->res != res) captionSet_ = captionsAt(res);
  const druneText& text = *captionSet_;
  int lineHeight = 0;
  if (const textMask* m = text.find(faceGroup, "Frequency Splitting")) {
    lineHeight = m->lineHeight;
  } else {
    lineHeight = text.measure(faceCaption, "Frequency Splitting").second;
  }
  // in design samples: every measure of a larger set is res times the design one
  const bool fresh = art_.prepare(l, l.scaleY(lineHeight / res / 4)) || !painted_;
  std::span<uint8_t> px = art_.canvas();
  text_.nextFrame();
  // the captions refer to the texts of the panel they were made of
  std::swap(before_, requests_);
  requests_.clear();
  renderDruneCaptions(l, [&](const captionRequest& r) { requests_.push_back(r); }, panel);

  const irect all{{0, 0}, {l.width, l.height}};
  changed_.clear();
  if (fresh) {
    changed_.push_back(all);
  } else {
    for (int id = 0; id < int(editorDials.size()); ++id) {
      if (editorDials[id].exponent != 0 && panel.glyphs[id] != panel_.glyphs[id]) {
        changed_.push_back(dialExtent(l, id));
      }
    }
    for (size_t i = 0; i < requests_.size(); ++i) {
      if (i >= before_.size()) {
        changed_.push_back(bounds(requests_[i].box).Intersect(all));
      } else if (!sameCaption(requests_[i], before_[i])) {
        text_.changes(l, before_[i], requests_[i], changed_);
      }
    }
    std::erase_if(changed_, [](irect r) { return r.Empty(); });
    settleRegions(l, changed_);
  }
  for (const irect& region : changed_) {
    art_.paint(panel, region);
    for (const captionRequest& r : requests_) {
      if (overlaps(bounds(r.box), region)) text_.draw(px, l, r, region);
    }
  }
  const int glowBefore = panel_.glow;
  panel_ = panel;
  painted_ = true;
  // the requests point into panel_ from here on
  requests_.clear();
  renderDruneCaptions(l, [&](const captionRequest& r) { requests_.push_back(r); }, panel_);
  // While the glow rises a step a frame, the next two blurs it reaches are
  // made ahead, an even share with each frame before they are drawn, so that
  // no frame makes a whole one.
  if (!fresh && panel.glow > glowBefore) {
    for (const captionRequest& r : requests_) {
      if (!r.animated) continue;
      std::array<captionPainter::glowAhead, 2> ahead{};
      size_t n = 0;
      for (int steps = 1, last = captionGlowRadius(r.glow); steps <= 8 && n < ahead.size(); ++steps) {
        const int radius = captionGlowRadius(r.glow + steps);
        if (radius == last) continue;
        ahead[n++] = {radius, steps};
        last = radius;
      }
      text_.prepareGlow(l, r, std::span(ahead).first(n));
    }
  }
  return px;
}

size_t druneRaster::bytes() const {
  return art_.bytes() + text_.bytes() + (changed_.capacity() * sizeof(irect)) +
         (requests_.capacity() + before_.capacity()) * sizeof(captionRequest);
}

}  // namespace bassdrune
