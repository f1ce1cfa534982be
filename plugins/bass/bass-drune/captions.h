// The panel's text.
//
// All text is drawn from coverage masks compiled into the module: whole
// captions in four faces (title, captions, group titles, selector items) and
// 95 single characters from which any other text (the dial values) is
// assembled. The design set holds them at four samples per design pixel;
// larger sets hold them at 2 and 4 times that, every measure exactly that
// many times the design set's, for editors scaled up. This file holds the masks
// and their loading, and the list of captions one frame draws; the caption
// painter (captions_cache.h) places them into 4x-supersampled coverage, and
// the compositor (captions_compositor.h) defines how that coverage and its
// glow are blended into the canvas.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugins/bass/bass-drune/layout.h"
#include "plugins/bass/bass-drune/panel.h"

namespace bassdrune {

// A mask's coverage lies in the data it was read from (which its set keeps):
// a rectangle of the mask's box, outside which the box is empty (a mask read
// whole covers its box).
struct textMask {
  int advance = 0;     // pen advance in samples
  int lineHeight = 0;  // in samples
  int width = 0, height = 0;
  int left = 0, top = 0, coverageWidth = 0, coverageHeight = 0;
  std::span<const uint8_t> coverage;  // coverageWidth * coverageHeight, row-major
};

// A read-only view of a mask (or of an assembled glyph run).
struct maskView {
  int advance = 0, lineHeight = 0, width = 0, height = 0;
  const uint8_t* coverage = nullptr;
  int left = 0, top = 0, coverageWidth = 0, coverageHeight = 0;
  static maskView of(const textMask& m) {
    return {m.advance, m.lineHeight, m.width,          m.height,           m.coverage.data(),
            m.left,    m.top,        m.coverageWidth, m.coverageHeight};
  }
  // A view of a whole box of coverage.
  static maskView whole(int width, int height, const uint8_t* coverage) {
    return {0, 0, width, height, coverage, 0, 0, width, height};
  }
};

// Decompressed text data with a read position. The masks it reads look into
// its data: they stay valid while the reader, or whoever took its data, lives.
class textReader {
 public:
  explicit textReader(std::vector<uint8_t> data) : data_(std::move(data)) {}
  // The next mask record; a record cut short is a fault.
  textMask readMask();
  // The next record of a larger set: the mask's box, then the rectangle of
  // it that holds coverage and its bytes. A rectangle outside the box is a
  // fault.
  textMask readCroppedMask();
  bool done() const { return pos_ == data_.size(); }
  // The data, for the set that keeps its masks (moving it keeps it in place).
  std::vector<uint8_t> take() { return std::move(data_); }

 private:
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
};

// A reader over gzip-compressed text data; data that does not decompress is a
// fault.
textReader textResource(std::span<const uint8_t> compressed);

inline constexpr int faceTitle = 0, faceCaption = 1, faceGroup = 2, faceSelector = 3;

struct druneText {
  int res = 1;  // 4 res samples per design pixel
  std::array<std::map<std::string, textMask, std::less<>>, 4> faces;
  std::array<textMask, 95> glyphs;  // characters 32..126
  std::vector<uint8_t> data;        // what the masks look into

  // The face's mask for exactly this text, or null. A face outside 0..3 is a
  // fault.
  const textMask* find(int face, std::string_view text) const;
  // Advance and line height: the face's own mask's, or those of the text
  // assembled from single glyphs (bytes outside 32..126 are skipped).
  std::pair<int, int> measure(int face, std::string_view text) const;
  // Stamps the text's glyphs one after another starting at (x, y).
  void stampGlyphs(std::span<uint8_t> buffer, int width, int height, int x, int y, std::string_view text) const;
  // The text's glyphs assembled into one mask, whose coverage (only the
  // rectangle the glyphs' coverage takes) is in `run` (which only grows).
  maskView composeGlyphs(std::string_view text, int advance, std::vector<uint8_t>& run) const;
};

// Reads the caption set from decompressed caption data (cropped records for
// a resolution above 1); missing or trailing data is a fault ("unexpected Bass
// Drune caption data" for trailing bytes).
druneText readDruneText(textReader& r, int res = 1);
// The compiled-in caption set, built once.
const druneText& druneCaptions();
// The compiled-in set at a resolution of 1, 2 or 4 (another is a fault): the
// design set, or a larger one shared by everyone who holds it and released
// with the last.
std::shared_ptr<const druneText> captionsAt(int res);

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

}  // namespace bassdrune
