// The editor's geometry.
//
// The panel is designed at 476 x 413 units. druneLayout maps design units to
// the pixels of the current editor size (both axes by the width when the size
// has the design's aspect, otherwise each axis by its own size) and derives
// the rectangles of groups, dials, selectors and captions from the constant
// tables below. Children are placed relative to the scaled corner of their
// group so that the group's rounding carries into them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarvik::param {
class Parameter;
}

namespace bassdrune {

inline constexpr int editorWidth = 476;
inline constexpr int editorHeight = 413;

struct ipoint {
  int X = 0, Y = 0;
  friend constexpr ipoint operator+(ipoint a, ipoint b) { return {a.X + b.X, a.Y + b.Y}; }
  friend constexpr ipoint operator-(ipoint a, ipoint b) { return {a.X - b.X, a.Y - b.Y}; }
  friend constexpr bool operator==(ipoint, ipoint) = default;
};

// A rectangle with exclusive Max.
struct irect {
  ipoint Min, Max;
  constexpr int Dx() const { return Max.X - Min.X; }
  constexpr int Dy() const { return Max.Y - Min.Y; }
  constexpr bool Empty() const { return Min.X >= Max.X || Min.Y >= Max.Y; }
  // The overlap of two rectangles; the zero rectangle when there is none.
  constexpr irect Intersect(irect o) const {
    irect r{{Min.X > o.Min.X ? Min.X : o.Min.X, Min.Y > o.Min.Y ? Min.Y : o.Min.Y},
            {Max.X < o.Max.X ? Max.X : o.Max.X, Max.Y < o.Max.Y ? Max.Y : o.Max.Y}};
    return r.Empty() ? irect{} : r;
  }
  // The same rectangle with Min <= Max on both axes.
  constexpr irect Canon() const {
    irect r = *this;
    if (r.Max.X < r.Min.X) std::swap(r.Min.X, r.Max.X);
    if (r.Max.Y < r.Min.Y) std::swap(r.Min.Y, r.Max.Y);
    return r;
  }
  friend constexpr bool operator==(irect, irect) = default;
};

// A text box: align 0 left, 1 centred, 2 selector text (also centred
// vertically by its line height).
struct captionBox {
  int x = 0, y = 0, width = 0, height = 0;
  int align = 0;
  friend constexpr bool operator==(captionBox, captionBox) = default;
};

constexpr irect bounds(captionBox b) { return {{b.x, b.y}, {b.x + b.width, b.y + b.height}}; }
constexpr captionBox withBounds(captionBox b, irect r) { return {r.Min.X, r.Min.Y, r.Dx(), r.Dy(), b.align}; }

// x >= Min.X, x < Max.X, y >= Min.Y and y < Max.Y.
constexpr bool insideDruneRect(irect r, double x, double y) {
  return x >= r.Min.X && x < r.Max.X && y >= r.Min.Y && y < r.Max.Y;
}

// Design constants.
inline constexpr std::array<irect, 2> druneGroups = {{{{12, 120}, {188, 288}}, {{196, 120}, {465, 288}}}};
inline constexpr irect druneFrequencyPane = {{32, 172}, {168, 227}};
inline constexpr irect druneTitle = {{92, 8}, {465, 89}};
inline constexpr captionBox druneTagline = {92, 89, 375, 19, 1};
inline constexpr captionBox druneTypeLabel = {206, 257, 49, 21, 0};
inline constexpr int dialSize = 50;
inline constexpr int selectorTop = 257, selectorBottom = 278;

struct dialSpec {
  int x = 0, y = 0;
  double minimum = 0, maximum = 0;
  double exponent = 0;  // 0: this id has no dial
  double reset = 0;
  int wheelRoutes = 0;

  // Position 0..1 on the dial for a plain value.
  float position(double plain) const;
  // Frame 0..126 of the dial strip.
  int glyph(double plain) const;
  // The plain value after a vertical move by distance pixels (upwards
  // positive); fine moves are ten times smaller.
  float shift(bool fine, double plain, double distance) const;
  // The value caption shown under the dial.
  std::string caption(const tarvik::param::Parameter& p, double plain) const;
};

inline constexpr std::array<dialSpec, 9> editorDials = {{
    {49, 329, -24, 6, 2, 0, 2},
    {112, 175, 30, 300, 0.5, 30, 4},
    {},
    {37, 175, 4, 300, 0.5, 4, 4},
    {},
    {216, 175, 0.1, 100, 0.25, 0.1, 3},
    {304, 175, -50, 6, 2, 0, 3},
    {393, 175, 0, 100, 1, 0, 3},
    {380, 329, -24, 6, 2, 0, 2},
}};

inline constexpr std::array<std::string_view, 9> dialNames = {
    "Input Level", "Frequency", "", "Lowcut", "", "Response", "HF Level", "Bass Mix", "Output Level"};

// Where a dial's name is written (height 0: the id has no name).
inline constexpr std::array<captionBox, 9> nameBoxes = {{
    {37, 303, 77, 20, 1},
    {104, 149, 73, 20, 1},
    {},
    {24, 149, 73, 20, 1},
    {},
    {204, 149, 77, 20, 1},
    {292, 149, 77, 20, 1},
    {381, 149, 77, 20, 1},
    {360, 303, 85, 20, 1},
}};

// Where a dial's value or a selector's current item is written.
inline constexpr std::array<captionBox, 9> valueBoxes = {{
    {37, 385, 77, 20, 1},
    {104, 231, 73, 17, 1},
    {24, 257, 153, 21, 2},
    {24, 231, 73, 17, 1},
    {252, 257, 203, 21, 2},
    {204, 231, 77, 20, 1},
    {292, 231, 77, 20, 1},
    {381, 231, 77, 20, 1},
    {368, 385, 77, 20, 1},
}};

inline constexpr std::array<std::string_view, 5> slopeItems = {
    "6 db/Oct (Simple)", "12 db/Oct (Linkw.-R.)", "18 dB/Oct (Butterw.)", "24 db/Oct (Linkw.-R.)",
    "30 dB/Oct (Butterw.)"};
inline constexpr std::array<std::string_view, 4> algorithmItems = {"Straight", "Perfect Harmony", "Resurrection",
                                                                   "Steam"};

struct selectorSpec {
  int id = 0;
  int x = 0, width = 0;
  std::span<const std::string_view> items;
};

inline constexpr std::array<selectorSpec, 2> editorSelectors = {{
    {2, 24, 153, slopeItems},
    {4, 252, 203, algorithmItems},
}};

// (value * numerator + denominator / 2) / denominator, truncating.
constexpr int scaleDruneEdge(int value, int numerator, int denominator) {
  return static_cast<int>((int64_t{value} * numerator + denominator / 2) / denominator);
}

struct druneOrigin {
  ipoint design, pixels;
};

// The measures of the group and selector outlines, in pixels: at the design
// size as below, at any other size each scaled and rounded as the layout's
// horizontal lengths are (and at least one pixel).
struct boxOutline {
  int radius = 5;        // corners round around the box shrunk by this
  int border = 2;        // the cream borders and the selector's edge lines
  int line = 1;          // the black line under a group's title cap and above its bottom edge
  int bandMargin = 4;    // a group's title band reaches this far below its text
  int cap = 20;          // a selector's end caps
  int arrowOffset = 14;  // from a selector's ends to its arrows' bases
  int arrowWidth = 8;    // an arrow's length at its middle row
  int arrowZone = 18;    // the click strip of each arrow, at either end
  int titleTop = 2;      // from a group's top to its title's box
  friend constexpr bool operator==(const boxOutline&, const boxOutline&) = default;
};
inline constexpr boxOutline designOutline{};

struct druneLayout {
  int width = editorWidth, height = editorHeight;
  int yNumerator = editorWidth, yDenominator = editorWidth;

  friend constexpr bool operator==(const druneLayout&, const druneLayout&) = default;

  ipoint point(ipoint p) const { return {scaleDruneEdge(p.X, width, editorWidth), scaleY(p.Y)}; }
  int scaleY(int y) const { return scaleDruneEdge(y, yNumerator, yDenominator); }
  ipoint artworkSize(ipoint size) const { return point(size); }
  irect rect(irect r) const { return {point(r.Min), point(r.Max)}; }
  irect group(int index) const { return druneGroups.at(index); }
  irect child(irect r, ipoint design, ipoint pixels) const {
    irect s = rect({r.Min - design, r.Max - design});
    return {s.Min + pixels, s.Max + pixels};
  }

  irect frequencyPane() const;
  druneOrigin controlOrigin(int id) const;
  irect dialBounds(int id) const;
  irect dialClip(int id) const;
  // The dial under (x, y), or -1.
  int dialAt(double x, double y) const;
  irect selectorBounds(const selectorSpec& s) const;
  // The selector under (x, y), or null.
  const selectorSpec* selectorAt(double x, double y) const;
  // The item after a click at x: the arrows' strips at either end step
  // backwards and forwards, wrapping around.
  int step(const selectorSpec& s, int current, double x) const;
  captionBox controlCaption(int id, captionBox box) const;
  // The outline measures at this size.
  boxOutline outline() const;
};

druneLayout newDruneLayout(int width, int height);

// The resolutions (picture pixels per design pixel) the editor carries its
// pictures and caption masks at.
inline constexpr std::array<int, 3> pictureResolutions = {1, 2, 4};
// The smallest of them at or above the layout's scale on both axes, or the
// largest.
int pictureResolution(const druneLayout& layout);

}  // namespace bassdrune
