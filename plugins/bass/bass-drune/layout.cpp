/*
 * Maps the plugin editor's fixed design coordinates to window pixels and turns mouse positions and
 * drags back into control choices and values. A layout carries the window size plus a vertical
 * scale held as a fraction, and every rectangle is derived from these on demand. Controls are
 * placed relative to their parent's pixel corner, and hit testing uses those same rectangles. The
 * dial functions convert between plain values and a 0 to 1 position bent by an exponent.
 */
#include "plugins/bass/bass-drune/layout.h"

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "tarvik/pkg/framework/param/param.h"

namespace bassdrune {

// At width 952, twice the design's 476, the test passes only for exactly twice editorHeight, and
// the vertical scale becomes 952 / 476.
druneLayout newDruneLayout(int width, int height) {
  // A size with the design's aspect scales both axes by the width, so they
  // round identically.
  if (height == (width * editorHeight + editorWidth / 2) / editorWidth) {
    return {width, height, width, editorWidth};
  }
  return {width, height, height, editorHeight};
}

// Returns the first listed resolution that covers both axes, so the list must ascend for that to
// be the smallest. A width of 500 rules out 1, since 500 > 476. When none is enough, the last
// entry is used.
int pictureResolution(const druneLayout& l) {
  for (int res : pictureResolutions) {
    // width <= res * 476 and yNumerator / yDenominator <= res, in integers
    if (int64_t{l.width} <= int64_t{res} * editorWidth && int64_t{l.yNumerator} <= int64_t{res} * l.yDenominator) {
      return res;
    }
  }
  return pictureResolutions.back();
}

irect druneLayout::frequencyPane() const {
  return child(druneFrequencyPane, druneGroups[0].Min, rect(druneGroups[0]).Min);
}

// Gives a control's parent corner in design units and in pixels. Scaling only the offset from it
// keeps controls aligned with a parent whose corner was already rounded.
druneOrigin druneLayout::controlOrigin(int id) const {
  switch (id) {
    case 1:
    case 3:
      return {druneFrequencyPane.Min, frequencyPane().Min};
    case 2:
      return {druneGroups[0].Min, rect(druneGroups[0]).Min};
    case 4:
    case 5:
    case 6:
    case 7:
      return {druneGroups[1].Min, rect(druneGroups[1]).Min};
    default:
      return {};
  }
}

irect druneLayout::dialBounds(int id) const {
  auto [design, pixels] = controlOrigin(id);
  const dialSpec& d = editorDials.at(id);
  ipoint min = pixels + ipoint{scaleDruneEdge(d.x - design.X, width, editorWidth), scaleY(d.y - design.Y)};
  return {min, min + artworkSize({dialSize, dialSize})};
}

irect druneLayout::dialClip(int id) const {
  switch (id) {
    case 1:
    case 3:
      return frequencyPane().Intersect(rect(druneGroups[0]));
    case 5:
    case 6:
    case 7:
      return rect(druneGroups[1]);
    default:
      return {{0, 0}, {width, height}};
  }
}

// Uses the clipped bounds, so a dial's hidden part does not react. The lowest id wins an overlap.
int druneLayout::dialAt(double x, double y) const {
  for (int id = 0; id < static_cast<int>(editorDials.size()); ++id) {
    // Zero marks an entry that can't be dragged; shift divides by the exponent.
    if (editorDials[id].exponent == 0) continue;
    if (insideDruneRect(dialBounds(id).Intersect(dialClip(id)), x, y)) return id;
  }
  return -1;
}

irect druneLayout::selectorBounds(const selectorSpec& s) const {
  auto [design, pixels] = controlOrigin(s.id);
  // A selector's width may be negative, so the edges are sorted first.
  irect r{{std::min(s.x, s.x + s.width), selectorTop}, {std::max(s.x, s.x + s.width), selectorBottom}};
  return child(r, design, pixels);
}

const selectorSpec* druneLayout::selectorAt(double x, double y) const {
  for (const selectorSpec& s : editorSelectors) {
    if (insideDruneRect(selectorBounds(s), x, y)) return &s;
  }
  return nullptr;
}

int druneLayout::step(const selectorSpec& s, int current, double x) const {
  irect b = selectorBounds(s);
  int n = static_cast<int>(s.items.size());
  const int zone = outline().arrowZone;
  // Adding n keeps the remainder from going negative: with 4 items, stepping back from 0 gives 3.
  // The list must not be empty, as n is the divisor.
  if (x < b.Min.X + zone) return (current + n - 1) % n;
  if (x > b.Max.X - zone) return (current + 1) % n;
  return current;
}

boxOutline druneLayout::outline() const {
  // Keeps thin parts at least one pixel wide in small windows.
  auto scaled = [&](int v) { return std::max(1, scaleDruneEdge(v, width, editorWidth)); };
  const boxOutline d = designOutline;
  return {scaled(d.radius),     scaled(d.border),   scaled(d.line),       scaled(d.bandMargin), scaled(d.cap),
          scaled(d.arrowOffset), scaled(d.arrowWidth), scaled(d.arrowZone), scaled(d.titleTop)};
}

captionBox druneLayout::controlCaption(int id, captionBox box) const {
  // Captions of 1 and 3 hang from the group, although their dials hang from the pane inside it.
  druneOrigin o = (id == 1 || id == 3) ? druneOrigin{druneGroups[0].Min, rect(druneGroups[0]).Min} : controlOrigin(id);
  return withBounds(box, child(bounds(box).Canon(), o.design, o.pixels));
}

// With range 0 to 100 and exponent 0.5, a plain value of 25 gives position 0.5, which glyph turns
// into 63.
float dialSpec::position(double plain) const {
  float p = static_cast<float>(plain), lo = static_cast<float>(minimum), hi = static_cast<float>(maximum);
  float diff = p - lo;
  float inv = 1.0f / (hi - lo);
  float t = std::clamp(diff * inv, 0.0f, 1.0f);
  return static_cast<float>(std::pow(static_cast<double>(t), exponent));
}

int dialSpec::glyph(double plain) const {
  // rint rounds half to even in the default rounding mode
  return static_cast<int>(std::rint(static_cast<double>(position(plain)) * 126.0));
}

// Moves in position space, then inverts the curve. In the same example, dragging 20 pixels from 25
// adds 0.05 twice, reaching 0.6 and so 36.
float dialSpec::shift(bool fine, double plain, double distance) const {
  float step = static_cast<float>(fine ? 0.1 * distance / 400.0 : distance / 400.0);
  float p = position(plain);
  // applied twice: a 200-pixel drag sweeps the whole dial
  for (int i = 0; i < 2; ++i) p = std::clamp(p + step, 0.0f, 1.0f);
  double range = static_cast<double>(static_cast<float>(maximum - minimum));
  double lo = static_cast<double>(static_cast<float>(minimum));
  return static_cast<float>(range * std::pow(static_cast<double>(p), 1.0 / exponent) + lo);
}

std::string dialSpec::caption(const tarvik::param::Parameter& p, double plain) const {
  // The dial can reach beyond the parameter's own maximum; such values are printed directly
  // instead of being normalized.
  if (plain > p.Max && maximum > p.Max) {
    return base::Format("%.1f %s", static_cast<double>(static_cast<float>(plain)), p.Unit);
  }
  std::string text = p.FormatValue(p.Normalize(static_cast<double>(static_cast<float>(plain))));
  if (text == "Disabled") return "Disabled ";
  return text + " " + p.Unit;
}

}  // namespace bassdrune
