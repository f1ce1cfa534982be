// The panel's text.
//
// All text is drawn from coverage masks compiled into the module, stored at
// four samples per design pixel: whole captions in four faces (title,
// captions, group titles, selector items) and 95 single characters from which
// any other text (the dial values) is assembled. A caption is placed into a
// 4x-supersampled coverage buffer the size of its box (stamped at the design
// size, resampled bilinearly at any other), reduced 4 x 4 to pixels and
// blended into the canvas with an ink colour, optionally over a warm glow made
// from a blurred copy of the coverage. The reduced coverage and glow of each
// caption are kept per size, so that a frame only blends them.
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
  // The glow follows the panel (the title's does): other glows of this
  // caption are expected, so its coverage samples are kept for them.
  bool animated = false;
};

// The frame's captions in painting order.
void renderDruneCaptions(const druneLayout& layout, const std::function<void(const captionRequest&)>& draw,
                         const editorPanel& panel);

// The glow's saturation curve: entry i = round(255 i / (i + 25/123 (255 - i))).
const std::array<uint8_t, 256>& captionShadowSaturation();

// A triangle filter of the given radius along a line with zero outside it:
// out[i] = sum over k of (r + 1 - |k|) in[i + k], divided by (r + 1)^2.
void blurDruneLine(const uint8_t* source, uint8_t* destination, int count, int stride, int radius);

// floor(n / d) for every n from 0 to a limit, by one multiply and a shift:
// with 2^shift > limit (d - 1) and multiplier = ceil(2^shift / d), the error
// of n * multiplier / 2^shift stays below 1/d, so the floor is exact.
struct captionDivider {
  captionDivider(uint32_t divisor, uint32_t limit);
  uint32_t operator()(uint32_t n) const { return uint32_t((uint64_t(n) * multiplier) >> shift); }
  uint32_t divisor = 1;
  uint32_t multiplier = 1;
  int shift = 0;
};

// Blends one channel triple towards the colour with the opacity 0..255.
inline void paintInk(uint8_t* pixel, uint32_t ink, int opacity) {
  const int c[3] = {int(ink >> 16) & 255, int(ink >> 8) & 255, int(ink) & 255};
  for (int i = 0; i < 3; ++i) pixel[i] = uint8_t((c[i] * opacity + pixel[i] * (255 - opacity) + 127) / 255);
}

// The reference compositor, sample by sample as the captions are defined:
// everything else must give its bytes.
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
};

// Glow radius in samples for a glow in tenths of a pixel.
constexpr int captionGlowRadius(int glow) { return (4 * glow + 5) / 10; }

// One byte per pixel over a rectangle of a caption box (box pixels, zero
// outside it): the ink opacity (coverage / 16) or the glow opacity.
struct captionMap {
  irect area;
  std::vector<uint8_t> values;  // area.Dx() * area.Dy(), row-major
  uint8_t at(int x, int y) const;
};

// The coverage samples of a caption: 4 x 4 per box pixel, zero outside
// `area` (box samples), row after row, or in bands of 16 rows (the last
// filled up with zeros) each of which holds the 16 samples of one column
// after those of the next.
struct captionSamples {
  irect area;
  std::vector<uint8_t> values;
  bool bands = false;
};

// The same samples in bands.
captionSamples bandsOf(const captionSamples& rows);

// The ink opacities of a box of width x height pixels, from samples in rows.
captionMap inkMap(const captionSamples& samples, int width, int height);

// Work space of glowMap, kept between calls.
struct glowScratch {
  std::vector<uint8_t> across, rows, zero;
  std::vector<const uint8_t*> columns, lines;
  std::vector<uint32_t> total, back, ahead;  // the column sums
  size_t bytes() const;
};

// The glow opacities of a box of width x height pixels for the blur radius
// (> 0), from samples in bands: the samples blurred as
// captionCompositor::blur does, and reduced and saturated as it composites.
captionMap glowMap(const captionSamples& samples, int width, int height, int radius, glowScratch& scratch);

// Blends count pixels (RGBA) towards the colour by one opacity each, as
// paintInk does; alpha stays.
void blendCaptionRow(uint8_t* pixels, const uint8_t* opacity, int count, uint32_t color);

// The per-row kernels behind glowMap and blendCaptionRow, in a plain and a
// vectorised set that give the same bytes.
struct captionKernels {
  const char* name;
  void (*blend)(uint8_t* pixels, const uint8_t* opacity, int count, uint32_t color);
  // The vertical blur of up to 16 columns x .. x + count - 1 down `height`
  // rows (a multiple of 4), reduced as the glow: rows[k] is row k - r of the
  // block, horizontally blurred (null: zero), for k = 0 .. height + 2r + 1;
  // the sums of the columns at the first row are in total, back and ahead
  // and are left there for the row after the last; every fourth row writes
  // the glow opacities of the count / 4 pixels to out (rows outStride apart).
  void (*down)(const uint8_t* const* rows, int x, int count, int height, int radius, captionDivider d,
               const uint32_t* saturation, uint32_t* total, uint32_t* back, uint32_t* ahead, uint8_t* out,
               int outStride);
  // The horizontal blur of 16 rows at once: columns[c] holds the 16 samples
  // of column c - r - 1, for c = 0 .. count + 2r + 2, and out[16 i + l] is
  // the blurred sample i of row l.
  void (*across)(uint8_t* out, const uint8_t* const* columns, int count, int radius, captionDivider d);
  // dst[c * dstStride + r] = src[r * srcStride + c] for rows x cols bytes.
  void (*transpose)(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int rows, int cols);
  // One row of the caption resampler: out[c] = the sum over the taps of
  // weights[k] * rows[k][c] (single precision, in tap order, no fused
  // multiply-add), rounded half away from zero and limited to 255.
  void (*scale)(uint8_t* out, const float* const* rows, const float* weights, int taps, int count);
};
const captionKernels& genericCaptionKernels();
// The vectorised set when the processor has AVX2, else the generic one.
const captionKernels& fastCaptionKernels();

// Paints captions from per-size caches: for each caption (box, face, text)
// its ink opacities, and its glow opacities for each blur radius it was
// drawn with, so that a frame only blends. The caches hold one layout's
// captions and stay within a budget of bytes counted by capacity; least
// recently used captions and glows go first.
class captionPainter {
 public:
  // Draws the caption into the canvas, only within clip (pixels).
  void draw(std::span<uint8_t> canvas, const druneLayout& layout, const captionRequest& request, irect clip);
  void draw(std::span<uint8_t> canvas, const druneLayout& layout, const captionRequest& request) {
    draw(canvas, layout, request, {{0, 0}, {layout.width, layout.height}});
  }
  // Adds the canvas rectangles outside which drawing `after` gives the same
  // pixels as drawing `before`, the same caption (box, face and text) with
  // another ink or glow, over the same canvas: the whole box when the
  // painter cannot tell.
  void changes(const druneLayout& layout, const captionRequest& before, const captionRequest& after,
               std::vector<irect>& out);
  // Starts a frame: what the frame draws is kept over what earlier ones drew.
  void nextFrame() { ++frame_; }
  // Bytes held, by capacity.
  size_t bytes() const;
  // The budget for a layout.
  static size_t budget(const druneLayout& layout);
  // How many captions and glows were made from their coverage so far.
  uint64_t fills() const { return fills_; }
  uint64_t blurs() const { return blurs_; }

 private:
  struct glowEntry {
    int radius = 0;
    captionMap map;
    uint64_t used = 0;  // the frame that last drew it
  };
  struct entry {
    captionBox box;
    int face = 0;
    std::string text;
    captionMap ink;
    captionSamples samples;  // kept for animated captions
    std::vector<glowEntry> glows;
    uint64_t used = 0;
    size_t bytes() const;
  };

  entry& find(const druneLayout& layout, const captionRequest& request);
  entry* cached(const captionRequest& request);
  // The caption's coverage samples for its box at the layout's size.
  captionSamples fill(const druneLayout& layout, const captionRequest& request);
  const captionMap& glow(entry& e, const druneLayout& layout, const captionRequest& request, int radius);
  void trim();
  // Scales the mask into the samples over the destination rectangle
  // (x0, y0)-(x1, y1) of a bufferWidth x bufferHeight box, which it clips to.
  void resample(captionSamples& samples, const maskView& mask, int bufferWidth, int bufferHeight, int x0, int y0,
                int x1, int y1);

  druneLayout layout_{0, 0, 0, 0};
  std::vector<entry> entries_;
  uint64_t frame_ = 1;
  uint64_t fills_ = 0, blurs_ = 0;
  std::vector<uint8_t> glyphRun_;
  std::vector<float> between_;  // the horizontally scaled rows
  std::vector<const float*> rowsOf_;
  std::vector<int> tapStart_, tapCount_;
  std::vector<float> taps_;
  glowScratch scratch_;
};

}  // namespace bassdrune
