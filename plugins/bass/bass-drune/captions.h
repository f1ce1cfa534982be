// The panel's text.
//
// All text is drawn from coverage masks compiled into the module, stored at
// four samples per design pixel: whole captions in four faces (title,
// captions, group titles, selector items) and 95 single characters from which
// any other text (the dial values) is assembled. A caption is placed into a
// 4x-supersampled coverage buffer the size of its box (stamped at the design
// size, resampled bilinearly at any other), reduced 4 x 4 to pixels and
// blended into the canvas with an ink colour, optionally over a warm glow made
// from a blurred copy of the coverage. Everything after loading is integer
// work on buffers that only grow.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugins/bass/bass-drune/layout.h"
#include "plugins/bass/bass-drune/panel.h"

namespace bassdrune {

struct textMask {
  int advance = 0;     // pen advance in samples
  int lineHeight = 0;  // in samples
  int width = 0, height = 0;
  std::vector<uint8_t> coverage;  // width * height, row-major
};

// A read-only view of a mask (or of an assembled glyph run).
struct maskView {
  int advance = 0, lineHeight = 0, width = 0, height = 0;
  const uint8_t* coverage = nullptr;
  static maskView of(const textMask& m) { return {m.advance, m.lineHeight, m.width, m.height, m.coverage.data()}; }
};

// Decompressed text data with a read position.
class textReader {
 public:
  explicit textReader(std::vector<uint8_t> data) : data_(std::move(data)) {}
  // The next mask record; a record cut short is a fault.
  textMask readMask();
  bool done() const { return pos_ == data_.size(); }

 private:
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
};

// A reader over gzip-compressed text data; data that does not decompress is a
// fault.
textReader textResource(std::span<const uint8_t> compressed);

inline constexpr int faceTitle = 0, faceCaption = 1, faceGroup = 2, faceSelector = 3;

struct druneText {
  std::array<std::map<std::string, textMask, std::less<>>, 4> faces;
  std::array<textMask, 95> glyphs;  // characters 32..126

  // The face's mask for exactly this text, or null. A face outside 0..3 is a
  // fault.
  const textMask* find(int face, std::string_view text) const;
  // Advance and line height: the face's own mask's, or those of the text
  // assembled from single glyphs (bytes outside 32..126 are skipped).
  std::pair<int, int> measure(int face, std::string_view text) const;
  // Stamps the text's glyphs one after another starting at (x, y).
  void stampGlyphs(std::span<uint8_t> buffer, int width, int height, int x, int y, std::string_view text) const;
  // The text's glyphs assembled into one mask, in `run` (which only grows).
  maskView composeGlyphs(std::string_view text, int advance, std::vector<uint8_t>& run) const;
};

// Reads the caption set from decompressed caption data; missing or trailing
// data is a fault ("unexpected Bass Drune caption data" for trailing bytes).
druneText readDruneText(textReader& r);
// The compiled-in caption set, built once.
const druneText& druneCaptions();

// Keeps the stronger coverage of mask and buffer, clipped to the buffer.
void stampMask(std::span<uint8_t> buffer, int width, int height, int x, int y, const maskView& mask);

// One caption of a frame.
struct captionRequest {
  captionBox box;  // pixels
  std::string_view text;
  int face = faceCaption;
  uint32_t ink = 0;  // 0xRRGGBB
  int glow = 0;      // glow blur in tenths of a pixel, 0 = none
};

// The frame's captions in painting order.
void renderDruneCaptions(const druneLayout& layout, const std::function<void(const captionRequest&)>& draw,
                         const editorPanel& panel);

// The glow's saturation curve: entry i = round(255 i / (i + 25/123 (255 - i))).
const std::array<uint8_t, 256>& captionShadowSaturation();

// A triangle filter of the given radius along a line with zero outside it:
// out[i] = sum over k of (r + 1 - |k|) in[i + k], divided by (r + 1)^2.
void blurDruneLine(const uint8_t* source, uint8_t* destination, int count, int stride, int radius);

// Blends one channel triple towards the colour with the opacity 0..255.
inline void paintInk(uint8_t* pixel, uint32_t ink, int opacity) {
  const int c[3] = {int(ink >> 16) & 255, int(ink >> 8) & 255, int(ink) & 255};
  for (int i = 0; i < 3; ++i) pixel[i] = uint8_t((c[i] * opacity + pixel[i] * (255 - opacity) + 127) / 255);
}

class captionCompositor {
 public:
  // Blurs the sample buffer (width x height samples) into `shadow`: each row
  // through blurDruneLine into `horizontal`, then each column of that.
  void blur(const uint8_t* samples, int width, int height, int radius);
  // Reduces the samples of a box 4 x 4 and blends them into the canvas
  // (RGBA, stride = canvasWidth pixels), over the glow when glow > 0.
  void paint(std::span<uint8_t> canvas, int canvasWidth, int canvasHeight, captionBox box,
             const uint8_t* samples, uint32_t ink, int glow);
  // The blend of paint with a ready shadow (null: no glow).
  static void composite(std::span<uint8_t> canvas, int canvasWidth, int canvasHeight, captionBox box,
                        const uint8_t* samples, const uint8_t* shadow, uint32_t ink);

  std::vector<uint8_t> horizontal, shadow;

 private:
  std::vector<int> line_, total_, back_, ahead_;
};

// Glow radius in samples for a glow in tenths of a pixel.
constexpr int captionGlowRadius(int glow) { return (4 * glow + 5) / 10; }

// Paints captions, remembering for each recent caption its coverage samples,
// its blurred shadow and the pixels it produced over the pixels it found, so
// that a caption drawn again over the same pixels costs a comparison and a
// copy. The bytes are always those a fresh painting gives.
class captionPainter {
 public:
  void draw(std::span<uint8_t> canvas, const druneLayout& layout, const captionRequest& request);

 private:
  struct slot {
    druneLayout layout;
    captionBox box;
    int face = 0;
    std::string text;
    std::vector<uint8_t> samples;
    int shadowRadius = 0;  // 0: no shadow yet
    std::vector<uint8_t> shadow;
    bool painted = false;
    bool animated = false;  // painted with more than one ink or glow
    uint32_t ink = 0;
    int glow = 0;
    std::vector<uint8_t> before, after;  // the box's canvas pixels
    uint64_t used = 0;
    size_t bytes() const { return samples.size() + shadow.size() + before.size() + after.size(); }
  };

  slot& find(const druneLayout& layout, const captionRequest& request);
  void fill(slot& s, const druneLayout& layout, const captionRequest& request);
  // Scales the mask into the sample buffer over the destination rectangle
  // (x0, y0)-(x1, y1), replacing the samples it covers.
  void resample(std::vector<uint8_t>& samples, const maskView& mask, int bufferWidth, int bufferHeight, int x0,
                int y0, int x1, int y1);

  std::vector<slot> slots_;
  uint64_t clock_ = 0;
  std::vector<uint8_t> glyphRun_, pixels_;
  std::vector<float> between_;  // the horizontally scaled rows
  std::vector<int> tapStart_, tapCount_;
  std::vector<float> taps_;
  captionCompositor compositor_;
};

}  // namespace bassdrune
