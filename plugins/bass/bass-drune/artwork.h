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
#include <mutex>
#include <span>
#include <vector>

#include "gfx/gfx.h"
#include "plugins/bass/bass-drune/captions_cache.h"
#include "plugins/bass/bass-drune/captions_compositor.h"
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

// The pointer of a dial frame in a larger set: a picture over nothing that
// lies at `at` in the frame, decoded when first drawn.
struct dialPointer {
  ipoint at;
  std::span<const uint8_t> png;
  std::once_flag decoded;
  gfx::Image image;
  std::vector<uint8_t> pixels;
};

// The decoded panel images at one resolution (res picture pixels per design
// pixel): images over premultiplied bytes they keep. At the design size the
// dial's 127 frames are whole pictures; a larger set holds the bare knob and
// each frame's pointer, which is drawn over it.
struct panelImages {
  int res = 1;
  gfx::Image logo, ornament;      // logoSize and ornamentSize times res
  std::vector<gfx::Image> dials;  // res 1: 127 frames of 50 x 50
  gfx::Image knob;                // res above 1: 50 res x 50 res
  std::unique_ptr<dialPointer[]> pointers;  // res above 1: 127
  std::vector<uint8_t> logoPixels, ornamentPixels, dialPixels;

  // The pointer of a frame of a larger set, decoded on first use (a fault
  // for the design size or a frame outside 0..126).
  const gfx::Image& pointer(int frame) const;

  panelImages() = default;
  panelImages(panelImages&&) = default;  // the bytes stay where the images see them
  panelImages(const panelImages&) = delete;
  panelImages& operator=(const panelImages&) = delete;
};
// The design-size ones, shared by every editor and built once.
const panelImages& originalImages();
// The images at a resolution of 1, 2 or 4 (another is a fault): the
// design-size ones, or larger ones shared by everyone who holds them and
// released with the last.
std::shared_ptr<const panelImages> panelImagesAt(int res);

// The design sizes of the logo and the coat of arms.
inline constexpr ipoint logoSize{73, 100}, ornamentSize{166, 102};

inline constexpr int dialFrames = 127;

// Draws a dial frame onto the pixel rectangle: the whole frame, or the knob
// and the frame's pointer over it. A frame outside 0..126 is a fault.
void paintDial(gfx::Gfx2D& engine, const panelImages& images, int frame, irect bounds);

// Writes the cream outline colour scaled by coverage (clamped to 0..1) at
// (x, y), opaque. Pixels outside the bytes are skipped.
void setOutlinePixel(std::span<uint8_t> pixels, int stride, int x, int y, double coverage);
// Distance from (x, y) to the box shrunk by the radius on every side (0
// inside it).
double roundedDistance(int x, int y, int width, int height, int radius = designOutline.radius);
// A group box: cream title band with rounded top corners, black inside, cream
// side borders and a rounded bottom edge, in the outline's measures.
void paintGroup(std::span<uint8_t> pixels, int stride, irect r, int textHeight,
                const boxOutline& outline = designOutline);
// A selector box: black middle between cream end caps, with an arrow in each.
void paintSelector(std::span<uint8_t> pixels, int stride, irect r, const boxOutline& outline = designOutline);
// One row of both selector arrows.
void paintArrowRow(std::span<uint8_t> pixels, int stride, irect r, int y, int offset, int count, int fraction);

// The backdrop for a layout: width * height * 4 bytes, with the images of
// the layout's resolution.
std::vector<uint8_t> newDruneBackdrop(const druneLayout& layout);
// The same painted into a canvas of the layout's size with the images.
void paintDruneBackdrop(const druneLayout& layout, gfx::Context& canvas, const panelImages& images);

// The canvas pixels a dial's drawing can touch: its bounds with a pixel of
// margin, within its clip box (which includes its right and bottom edges) and
// the canvas.
irect dialExtent(const druneLayout& layout, int id);

class druneArtwork {
 public:
  // Paints the artwork of a frame; the bytes are the canvas, overwritten by
  // the next draw.
  std::span<uint8_t> draw(const druneLayout& layout, int headerHeight, const editorPanel& panel);

  // Makes the canvas and backdrop for the layout; true when they were made
  // anew (and the canvas holds nothing yet).
  bool prepare(const druneLayout& layout, int headerHeight);
  // Paints the artwork within a region of the prepared canvas: the backdrop
  // and every dial that reaches into it. A dial that reaches in must lie
  // within the region (see dialExtent), so that it is drawn whole.
  void paint(const editorPanel& panel, irect region);
  std::span<uint8_t> canvas() { return canvas_->GetImage().Data; }
  // Bytes held, by capacity.
  size_t bytes() const;

 private:
  druneLayout layout_{};
  int headerHeight_ = 0;
  std::unique_ptr<gfx::Context> canvas_;
  std::vector<uint8_t> backdrop_;  // with the boxes of this layout painted in
  std::shared_ptr<const panelImages> images_;  // of the layout's resolution
};

// The frame renderer of the editor. After the first frame at a size it
// repaints only the regions whose picture changed (a dial and its caption, the
// title for a glow step) and reports them; the bytes are always those a full
// frame gives.
class druneRaster {
 public:
  // The whole frame: artwork, then captions. RGBA8, stride 4 * width.
  std::span<const uint8_t> draw(const druneLayout& layout, const editorPanel& panel);
  // The canvas rectangles the last draw changed (the whole canvas after a
  // size change), disjoint.
  std::span<const irect> changed() const { return changed_; }
  // Bytes held, by capacity.
  size_t bytes() const;
  const captionPainter& captions() const { return text_; }

 private:
  druneArtwork art_;
  std::shared_ptr<const druneText> captionSet_;  // of the layout's resolution
  captionPainter text_;
  bool painted_ = false;
  editorPanel panel_;  // what the canvas shows
  std::vector<irect> changed_;
  std::vector<captionRequest> requests_, before_;
};

}  // namespace bassdrune
