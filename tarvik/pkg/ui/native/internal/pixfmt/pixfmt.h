// Conversion of RGBA frames into the X server's pixel layout.
//
// A Visual describes how the server stores one pixel of a window: its depth,
// the bits per pixel and row padding of the matching pixmap format, the byte
// order of images and the three colour masks of a TrueColor visual. Convert
// writes rows of a source RGBA image into a buffer in that layout, scaled to
// the destination size by nearest neighbour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/error.h"

namespace tarvik::native::internal::pixfmt {

// "pixfmt: unsupported pixel format": the bits per pixel are not 8, 16, 24 or 32.
extern const base::Error ErrFormat;

// A rectangle [X0, X1) x [Y0, Y1).
struct Rect {
  int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  int Dx() const { return X1 - X0; }
  int Dy() const { return Y1 - Y0; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A read-only view of an RGBA8 image: 4 bytes per pixel (red, green, blue,
// alpha), rows top-down Stride bytes apart. The pixel at Bounds' top-left
// corner is the first pixel of Pix.
struct Image {
  std::span<const uint8_t> Pix;
  int Stride = 0;
  Rect Bounds;
  int Width() const { return Bounds.Dx(); }
  int Height() const { return Bounds.Dy(); }
};

struct Visual {
  uint8_t Depth = 0;
  uint8_t BitsPerPixel = 0;
  uint8_t ScanlinePad = 0;  // 0 reads as 32
  bool MSBFirst = false;
  uint32_t Red = 0, Green = 0, Bl = 0;

  // Converts destination rows [y0, y1) of a width x height destination from
  // src into dst, which holds height rows of Stride(width) bytes.
  base::Error Convert(std::span<uint8_t> dst, const Image& src, int width, int height, int y0, int y1) const;
  // Converts only the destination pixels inside r (columns [r.X0, r.X1) of
  // rows [r.Y0, r.Y1)); every other byte of dst is left as it was.
  base::Error ConvertRect(std::span<uint8_t> dst, const Image& src, int width, int height, Rect r) const;

  // The pixel value of an opaque colour.
  uint32_t Pixel(uint8_t r, uint8_t g, uint8_t b) const;
  // Bytes per destination row of the given width, padded to the scanline unit.
  int Stride(int width) const;
  // The bits that mark a pixel opaque: on a depth-32 visual every bit outside
  // the colour masks, otherwise none.
  uint32_t Opaque() const;
  // The common 32-bit little-endian 0xRRGGBB layout, converted by a byte
  // shuffle.
  bool Fast() const;
};

// One 8-bit channel value rounded to the width of mask and shifted into place.
uint32_t Channel(uint32_t mask, uint8_t v);

}  // namespace tarvik::native::internal::pixfmt
