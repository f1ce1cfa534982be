// The editor's picture.
//
// A frame is a generated backdrop (dark warm noise with the logo and the coat
// of arms, made once per size), the two group boxes and two selector boxes
// painted straight into the canvas bytes, the nine dials drawn from a
// 127-frame strip through the rendering library, and the captions on top.
// The same layout and panel model always give the same bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gfx/gfx.h"
#include "plugins/bass/bass-drune/captions.h"
#include "plugins/bass/bass-drune/layout.h"
#include "plugins/bass/bass-drune/panel.h"

namespace bassdrune {

// A decoded picture: straight-alpha RGBA8, rows top-down.
struct decodedPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// Decodes a PNG of any colour type to 8-bit RGBA (16-bit samples keep their
// high byte; gamma and other colour chunks are ignored). A picture that does
// not decode is a fault.
decodedPicture decodePNG(std::span<const uint8_t> png);

// The picture premultiplied and wrapped as an image of the rendering library.
gfx::Image imageFromPicture(const decodedPicture& picture, int x0, int y0, int width, int height);

// The decoded panel images, shared by every editor and built once.
struct panelImages {
  gfx::Image logo, ornament;
  std::vector<gfx::Image> dials;  // 127 frames of 50 x 50
};
const panelImages& originalImages();

inline constexpr int dialFrames = 127;

// Writes the cream outline colour scaled by coverage (clamped to 0..1) at
// (x, y), opaque. Pixels outside the bytes are skipped.
void setOutlinePixel(std::span<uint8_t> pixels, int stride, int x, int y, double coverage);
// Distance from (x, y) to the box shrunk by 5 on every side (0 inside it).
double roundedDistance(int x, int y, int width, int height);
// A group box: cream title band with rounded top corners, black inside, cream
// side borders and a rounded bottom edge.
void paintGroup(std::span<uint8_t> pixels, int stride, irect r, int textHeight);
// A selector box: black middle between cream end caps, with an arrow in each.
void paintSelector(std::span<uint8_t> pixels, int stride, irect r);
// One row of both selector arrows.
void paintArrowRow(std::span<uint8_t> pixels, int stride, irect r, int y, int offset, int count, int fraction);

// The backdrop for a layout: width * height * 4 bytes.
std::vector<uint8_t> newDruneBackdrop(const druneLayout& layout);

class druneArtwork {
 public:
  // Paints the artwork of a frame; the bytes are the canvas, overwritten by
  // the next draw.
  std::span<uint8_t> draw(const druneLayout& layout, int headerHeight, const editorPanel& panel);

 private:
  druneLayout layout_{};
  int headerHeight_ = 0;
  std::unique_ptr<gfx::Context> canvas_;
  std::vector<uint8_t> backdrop_;  // with the boxes of this layout painted in
};

class druneRaster {
 public:
  // The whole frame: artwork, then captions. RGBA8, stride 4 * width.
  std::span<const uint8_t> draw(const druneLayout& layout, const editorPanel& panel);

 private:
  druneArtwork art_;
  captionPainter text_;
};

}  // namespace bassdrune
