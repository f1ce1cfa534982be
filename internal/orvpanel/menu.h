// Popup menus of the panel window: a column of items whose texts come as a
// pre-rendered image, with hover tracking, a mark on the current item, access
// keys and keyboard navigation.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tarvik/pkg/ui/native/native.h"

namespace orvpanel {

inline constexpr int menuMaxWidth = 165;
inline constexpr int menuMaxItems = 21;
inline constexpr int menuRowHeight = 17;
inline constexpr int menuTextLeft = 19;
inline constexpr int menuTextTop = 3;
inline constexpr int menuSeparatorH = 9;
inline constexpr int menuSeparatorAt = -2;  // itemAt of a point on the separator

// A menu's measures in pixels: the constants above at the design size, each
// of them scaled for a menu drawn at another scale.
struct MenuMetrics {
  int RowHeight = menuRowHeight;
  int TextLeft = menuTextLeft;  // the item-text column starts here
  int TextRight = 2;            // and ends this far from the right edge
  int TextTop = menuTextTop;    // above the first row, and below the last
  int SeparatorHeight = menuSeparatorH;
  int SeparatorLine = 7;   // the separator's line, this far into its gap
  int SeparatorInset = 4;  // and this far from either side
  int Border = 1;
  int HoverInset = 2;                   // the hover band, this far from either side
  int MarkX = 10, MarkY = 9, MarkRadius = 2;  // the current item's dot, its centre in the row
  int MaxWidth = menuMaxWidth;

  // Every measure times numerator / denominator, rounded half up, and at
  // least one pixel.
  static MenuMetrics Scaled(int numerator, int denominator);
  // The item-text column's width in a menu of this width.
  int TextWidth(int width) const { return width - TextLeft - TextRight; }
  friend bool operator==(const MenuMetrics&, const MenuMetrics&) = default;
};

// A menu image: the item-text column, 3 bytes (red, green, blue) per pixel,
// Metrics.TextWidth(Width) pixels per row, Metrics.RowHeight rows per item
// (at the design size Width - 21 and 17), items one below the other. White
// is background.
struct Menu {
  int Width = 0;  // popup width in pixels
  std::vector<uint8_t> RGB;
  MenuMetrics Metrics;
};

// What a menu of count items shows, as its popup is drawn: RGBA, Width x
// Height, with the selected item marked and the hovered one banded (-1 for
// none). Empty for a menu that would not open.
struct MenuFrame {
  int Width = 0, Height = 0;
  std::vector<uint8_t> RGBA;
};
MenuFrame RenderMenu(const Menu& image, int count, int selected, int hovered);

// Decodes a menu image from PNG bytes. The images are part of the program:
// one that does not decode is a programming error and raises a fault.
Menu DecodeMenu(std::span<const uint8_t> png);

// The package's built-in menu of window-function choices, decoded once on
// first use from its compiled-in picture.
const Menu& WindowFunctionMenu();

class Window;

// An open popup menu.
class menu : public std::enable_shared_from_this<menu> {
 public:
  Window* owner = nullptr;
  std::shared_ptr<tarvik::native::Window> popup;
  std::vector<uint8_t> frame;  // RGBA, width x height
  int width = 0;
  int height = 0;
  int count = 0;
  int separator = 0;  // item before which a gap is drawn; 0 = none
  std::vector<uint8_t> text;
  std::vector<uint8_t> keys;  // access key per item, 0 for none
  int item = -1;              // hovered
  int selected = -1;          // marked as current
  bool pressed = false;
  MenuMetrics metrics;

  int rowTop(int i) const;
  // The item under a point: -1 outside, menuSeparatorAt on the gap.
  int itemAt(int x, int y) const;
  bool handle(const tarvik::native::Event& ev);
  void draw();

 private:
  void set(int x, int y, uint8_t r, uint8_t g, uint8_t b);
  void fill(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b);
  void choose(int i);
  void key(uint64_t sym);
};

}  // namespace orvpanel
