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

// A menu image: the item-text column, 3 bytes (red, green, blue) per pixel,
// Width - 21 pixels per row, 17 rows per item, items one below the other.
// White is background.
struct Menu {
  int Width = 0;  // popup width in pixels
  std::vector<uint8_t> RGB;
};

// Decodes a menu image from PNG bytes. The images are part of the program:
// one that does not decode is a programming error and raises a fault.
Menu DecodeMenu(std::span<const uint8_t> png);

// The package's built-in menu of window-function choices, decoded once on
// first use from its compiled-in picture.
const Menu& WindowFunctionMenu();

inline constexpr int menuMaxWidth = 165;
inline constexpr int menuMaxItems = 21;
inline constexpr int menuRowHeight = 17;
inline constexpr int menuTextLeft = 19;
inline constexpr int menuTextTop = 3;
inline constexpr int menuSeparatorH = 9;
inline constexpr int menuSeparatorAt = -2;  // itemAt of a point on the separator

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
