// A small RGBA canvas for the host's pictures (spectrum plots), and picture
// files.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tools::host {

struct Color {
  uint8_t r, g, b, a = 255;
};

class Canvas {
 public:
  Canvas(int width, int height, Color fill);

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Straight (not premultiplied) RGBA, rows top-down.
  const std::vector<uint8_t>& Pixels() const { return pixels_; }
  Color At(int x, int y) const;

  // Blends c over the pixel with the extra coverage 0..1.
  void Blend(int x, int y, Color c, double coverage = 1.0);
  void FillRect(int x, int y, int w, int h, Color c);
  // An anti-aliased line of the given width through the points.
  void Polyline(const std::vector<double>& xs, const std::vector<double>& ys, double width, Color c);

 private:
  int width_, height_;
  std::vector<uint8_t> pixels_;
};

// The picture files the host writes.
enum class PictureType { PNG, SVG };

// The type a file name's extension (in any case) names, when it is one of the
// supported types; otherwise an error that lists them: "cannot write
// "shot.jpg": a screenshot is written as .png, not as .jpg".
std::expected<PictureType, base::Error> PictureTypeOf(const std::string& path,
                                                      std::initializer_list<PictureType> supported,
                                                      std::string_view what);

// Writes 8-bit RGBA rows (top-down, width*4 bytes each) as a PNG file.
base::Error WritePNG(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

// Reads a PNG file into 8-bit RGBA (tests and comparisons).
struct PNGImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};
std::expected<PNGImage, base::Error> ReadPNG(const std::string& path);

}  // namespace tools::host
