/*
 * Paints into an RGBA byte buffer and turns such buffers into PNG files and back. Rectangles and
 * lines reach the buffer through Blend, which clips to the canvas and composites with straight
 * alpha, so later drawing lies over earlier drawing. PictureTypeOf judges a file name alone and
 * touches no file. WritePNG takes rows in the layout the canvas holds, encodes them in memory and
 * passes the bytes to WriteFileAtomically; ReadPNG reverses this through the shared decoder.
 */
#include "tools/host/media/image.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/format.h"
#include "tarvik/pkg/ui/png/png.h"
#include "tools/host/media/outputfile.h"

namespace tools::host {

namespace {

// Distance from p to the segment a-b.
double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  double dx = bx - ax, dy = by - ay;
  double len2 = dx * dx + dy * dy;
  // Clamping t keeps the nearest point on the segment, which gives lines round ends. Two equal
  // points have no direction to divide by, so t stays 0 and the distance is that to a.
  double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0.0;
  double qx = ax + t * dx - px, qy = ay + t * dy - py;
  return std::sqrt(qx * qx + qy * qy);
}

}  // namespace

Canvas::Canvas(int width, int height, Color fill) : width_(width), height_(height) {
  pixels_.resize(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels_.size(); i += 4) {
    pixels_[i] = fill.r;
    pixels_[i + 1] = fill.g;
    pixels_[i + 2] = fill.b;
    pixels_[i + 3] = fill.a;
  }
}

Color Canvas::At(int x, int y) const {
  // The coordinates are not checked here, unlike in Blend: x must lie in 0..width-1 and y in
  // 0..height-1.
  const uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
  return Color{p[0], p[1], p[2], p[3]};
}

void Canvas::Blend(int x, int y, Color c, double coverage) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  double a = std::clamp(coverage, 0.0, 1.0) * c.a / 255.0;
  if (a <= 0) return;
  uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
  double da = p[3] / 255.0;
  // Source over destination. Colours are stored unmultiplied, so mix weights each by its alpha and
  // divides by the result's alpha, which is above zero since a is. White at coverage 0.5 over
  // opaque black gives 127.5, stored as 128, with alpha still 255.
  double oa = a + da * (1 - a);
  auto mix = [&](uint8_t src, uint8_t dst) {
    return static_cast<uint8_t>(std::lround((src * a + dst * da * (1 - a)) / oa));
  };
  p[0] = mix(c.r, p[0]);
  p[1] = mix(c.g, p[1]);
  p[2] = mix(c.b, p[2]);
  p[3] = static_cast<uint8_t>(std::lround(oa * 255));
}

void Canvas::FillRect(int x, int y, int w, int h, Color c) {
  // Clipping the bounds first keeps a rectangle far larger than the canvas from looping over
  // pixels Blend would reject.
  for (int j = std::max(0, y); j < std::min(height_, y + h); ++j) {
    for (int i = std::max(0, x); i < std::min(width_, x + w); ++i) Blend(i, j, c);
  }
}

void Canvas::Polyline(const std::vector<double>& xs, const std::vector<double>& ys, double width, Color c) {
  if (xs.size() < 2 || xs.size() != ys.size()) return;
  const double half = width / 2;
  // Coverage per pixel is the largest over all segments, so joints are not
  // painted twice.
  int minX = width_, maxX = -1, minY = height_, maxY = -1;
  for (size_t i = 0; i < xs.size(); ++i) {
    // Coverage ends half + 0.5 from the line, so a margin of half + 1 takes in each pixel it can
    // touch.
    minX = std::min(minX, static_cast<int>(std::floor(xs[i] - half - 1)));
    maxX = std::max(maxX, static_cast<int>(std::ceil(xs[i] + half + 1)));
    minY = std::min(minY, static_cast<int>(std::floor(ys[i] - half - 1)));
    maxY = std::max(maxY, static_cast<int>(std::ceil(ys[i] + half + 1)));
  }
  minX = std::max(minX, 0);
  minY = std::max(minY, 0);
  maxX = std::min(maxX, width_ - 1);
  maxY = std::min(maxY, height_ - 1);
  // The box is empty when the line lies wholly off the canvas; going on would give a wrong buffer
  // size.
  if (minX > maxX || minY > maxY) return;
  const int w = maxX - minX + 1;
  std::vector<double> cover(static_cast<size_t>(w) * (maxY - minY + 1), 0.0);
  for (size_t s = 0; s + 1 < xs.size(); ++s) {
    // Each segment scans only its own box, clamped to the shared one so that the index into cover
    // stays in range.
    int x0 = std::max(minX, static_cast<int>(std::floor(std::min(xs[s], xs[s + 1]) - half - 1)));
    int x1 = std::min(maxX, static_cast<int>(std::ceil(std::max(xs[s], xs[s + 1]) + half + 1)));
    int y0 = std::max(minY, static_cast<int>(std::floor(std::min(ys[s], ys[s + 1]) - half - 1)));
    int y1 = std::min(maxY, static_cast<int>(std::ceil(std::max(ys[s], ys[s + 1]) + half + 1)));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        double d = segmentDistance(x + 0.5, y + 0.5, xs[s], ys[s], xs[s + 1], ys[s + 1]);
        // Distances run from pixel centres, and the edge fades over one pixel. At width 1, a
        // centre 0.5 from the line gets 0.5; at 1.0 it gets nothing.
        double cv = std::clamp(half + 0.5 - d, 0.0, 1.0);
        double& cell = cover[static_cast<size_t>(y - minY) * w + (x - minX)];
        cell = std::max(cell, cv);
      }
    }
  }
  for (int y = minY; y <= maxY; ++y) {
    for (int x = minX; x <= maxX; ++x) {
      double cv = cover[static_cast<size_t>(y - minY) * w + (x - minX)];
      // One blend per pixel, after all segments are merged, keeps a translucent line even where
      // segments overlap.
      if (cv > 0) Blend(x, y, c, cv);
    }
  }
}

std::expected<PictureType, base::Error> PictureTypeOf(const std::string& path,
                                                      std::initializer_list<PictureType> supported,
                                                      std::string_view what) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  std::string ext;
  // A dot before the last slash belongs to a directory: "plots.v1/out" has no extension.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    for (char c : path.substr(dot)) ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::string names;
  size_t k = 0;
  for (PictureType t : supported) {
    const char* name = t == PictureType::PNG ? ".png" : ".svg";
    if (ext == name) return t;
    // Builds the list for the error as it searches: two types read ".png or .svg", with commas
    // before the last pair in longer lists.
    names += base::Format("%s%s", k == 0 ? "" : k + 1 == supported.size() ? " or " : ", ", name);
    ++k;
  }
  return std::unexpected(base::Errorf("cannot write %q: %s is written as %s, not %s", path, what, names,
                                      ext.empty() ? std::string("without an extension") : "as " + ext));
}

// ---------------------------------------------------------------------------
// PNG files: written through libpng's simplified interface (no setjmp in our
// code), read through the shared decoder.

base::Error WritePNG(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
  // libpng gets only a pointer, so the buffer must hold exactly width * height * 4 bytes before it
  // reads any.
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4) {
    return base::Errorf("cannot write %q: invalid picture of %dx%d pixels", path, width, height);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no output buffer this call only reports the size needed. The row stride of 0 means rows
  // follow each other without padding.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
    base::Error err = base::Errorf("cannot write %q: %s", path, image.message);
    png_image_free(&image);
    return err;
  }
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) {
    base::Error err = base::Errorf("cannot write %q: %s", path, image.message);
    png_image_free(&image);
    return err;
  }
  // The second call sets size to the bytes really written, so anything beyond them is cut off.
  out.resize(size);
  return WriteFileAtomically(path, std::span<const uint8_t>(out));
}

std::expected<PNGImage, base::Error> ReadPNG(const std::string& path) {
  auto bytes = ReadWholeFile(path);
  // This error already names the path; the decoder's does not get it until it is wrapped below.
  if (!bytes) return std::unexpected(bytes.error());
  auto pic = tarvik::png::Decode(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  if (!pic) return std::unexpected(base::Errorf("cannot read %q: %w", path, pic.error()));
  // The decoder keeps 8-bit samples in the high bytes.
  PNGImage img{pic->Width, pic->Height, std::vector<uint8_t>(pic->RGBA.size())};
  for (size_t i = 0; i < pic->RGBA.size(); ++i) img.rgba[i] = static_cast<uint8_t>(pic->RGBA[i] >> 8);
  return img;
}

}  // namespace tools::host
