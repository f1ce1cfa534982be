/*
 * Runs a Window's popup menu and paints it from pre-rendered rows of text. openMenu checks the
 * picture's size, collects the letter keys, opens the popup and keeps the menu in menu_. The popup
 * then passes events to menu::handle, which moves the highlight and redraws, or closes the menu
 * and queues a Choice event on the owner. Drawing places rows with rowTop and the pointer finds
 * them with itemAt, so the two must agree on the layout. RenderMenu paints through the same draw()
 * without a popup.
 */
#include "internal/orvpanel/menu.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/fault.h"
#include "base/once.h"
#include "internal/orvpanel/fonts.h"
#include "internal/orvpanel/window.h"
#include "tarvik/pkg/ui/png/png.h"

namespace orvpanel {

namespace native = tarvik::native;

namespace {

struct rgb {
  uint8_t r, g, b;
};
constexpr rgb white{255, 255, 255};
constexpr rgb grey{166, 166, 166};
constexpr rgb hover{213, 230, 246};

}  // namespace

MenuMetrics MenuMetrics::Scaled(int numerator, int denominator) {
  auto s = [&](int v) {
    // Rounds to the nearest pixel, in 64 bits so that the product cannot overflow: 17 at 3/2 gives
    // (51 + 1) / 2 = 26. The floor of 1 keeps thin lines from vanishing, as 1 at 1/4 would round
    // to 0.
    return std::max(1, static_cast<int>((int64_t{v} * numerator + denominator / 2) / denominator));
  };
  const MenuMetrics d;
  MenuMetrics m;
  m.RowHeight = s(d.RowHeight);
  m.TextLeft = s(d.TextLeft);
  m.TextRight = s(d.TextRight);
  m.TextTop = s(d.TextTop);
  m.SeparatorHeight = s(d.SeparatorHeight);
  m.SeparatorLine = s(d.SeparatorLine);
  m.SeparatorInset = s(d.SeparatorInset);
  m.Border = s(d.Border);
  m.HoverInset = s(d.HoverInset);
  m.MarkX = s(d.MarkX);
  m.MarkY = s(d.MarkY);
  m.MarkRadius = s(d.MarkRadius);
  m.MaxWidth = s(d.MaxWidth);
  return m;
}

void Window::OpenMenu(std::string_view name, int width, int selected, std::span<const uint8_t> rgbBytes,
                      std::span<const std::string> items) {
  openMenu(name, width, selected, rgbBytes, items, 0, MenuMetrics{});
}

void Window::OpenMenu(std::string_view name, const Menu& image, int selected, std::span<const std::string> items) {
  openMenu(name, image.Width, selected, image.RGB, items, 0, image.Metrics);
}

void Window::openMenu(std::string_view name, int width, int selected, std::span<const uint8_t> rgbBytes,
                      std::span<const std::string> items, int separator, const MenuMetrics& metrics) {
  const int count = static_cast<int>(items.size());
  // A request that fails one of these checks is dropped without a word, and a menu already open
  // stays open, since CloseMenu comes only after them.
  if (count == 0 || count > menuMaxItems || metrics.TextWidth(width) < 1 || width > metrics.MaxWidth) return;
  const size_t itemBytes = static_cast<size_t>(metrics.TextWidth(width)) * static_cast<size_t>(metrics.RowHeight) * 3;
  // Later code indexes the text by row and column without checking, so the size must be exact.
  // Three items with rows of 17 pixels and 39 text columns need 3 * 17 * 39 * 3 = 5967 bytes.
  if (rgbBytes.size() != static_cast<size_t>(count) * itemBytes) return;
  if (!native_ || native_->Closed()) return;

  std::vector<uint8_t> keys(static_cast<size_t>(count), 0);
  for (int i = 0; i < count; i++) {
    const std::string& t = items[static_cast<size_t>(i)];
    size_t amp = t.find('&');
    // The character after the first '&' becomes the item's key, in lower case: "Save &As" gives
    // 'a'. An item with no '&', or with its first one at the very end, keeps 0, which key() skips.
    if (amp != std::string::npos && amp + 1 < t.size()) {
      keys[static_cast<size_t>(i)] = static_cast<uint8_t>(std::tolower(static_cast<unsigned char>(t[amp + 1])));
    }
  }
  CloseMenu();

  auto m = std::make_shared<menu>();
  m->owner = this;
  m->width = width;
  m->count = count;
  m->separator = separator;
  m->item = -1;
  m->selected = selected;
  m->text.assign(rgbBytes.begin(), rgbBytes.end());
  m->keys = std::move(keys);
  m->metrics = metrics;
  m->height = m->rowTop(count) + metrics.TextTop;

  // The menu owns the popup and the popup holds this handler, so a shared pointer in it would form
  // a cycle and neither would be freed.
  std::weak_ptr<menu> weak = m;
  auto popup = native_->OpenPopup(native::PopupOptions{
      {}, true, native::Size{width, m->height}, std::string(name), [weak](native::Window&, const native::Event& ev) {
        // Holding the menu keeps it alive while a choice closes it.
        std::shared_ptr<menu> self = weak.lock();
        return self && self->handle(ev);
      }});
  // The previous menu is already closed at this point, so a popup that fails to open leaves the
  // window with no menu.
  if (!popup) return;
  m->popup = std::move(*popup);
  // The frame needs its full size before draw(), because set() writes straight into it.
  m->frame.assign(static_cast<size_t>(width) * static_cast<size_t>(m->height) * 4, 0);
  menu_ = m;
  m->draw();
}

void Window::CloseMenu() {
  if (!menu_) return;
  // Emptying menu_ before closing the popup makes handle() refuse events that arrive meanwhile,
  // and the local pointer keeps the menu alive until Close returns.
  std::shared_ptr<menu> m = std::move(menu_);
  menu_.reset();
  if (m->popup) m->popup->Close();
}

// Also valid for i == count, which gives the lower end of the last row. With rows of 17, TextTop
// 3, a separator before item 2 and SeparatorHeight 5, item 1 starts at 20 and item 2 at 2 * 17 + 3
// + 5 = 42.
int menu::rowTop(int i) const {
  int top = i * metrics.RowHeight + metrics.TextTop;
  if (separator != 0 && i >= separator) top += metrics.SeparatorHeight;
  return top;
}

int menu::itemAt(int x, int y) const {
  const MenuMetrics& m = metrics;
  if (x < m.Border || x >= width - m.Border || y < m.TextTop || y >= rowTop(count)) return -1;
  // Undoes rowTop. With the same numbers y = 38 gives r = 35, which lies in the separator's band
  // from 34 to 38, and y = 42 gives r = 39 and item (39 - 5) / 17 = 2.
  const int r = y - m.TextTop;
  if (separator == 0 || r < separator * m.RowHeight) return r / m.RowHeight;
  if (r < separator * m.RowHeight + m.SeparatorHeight) return menuSeparatorAt;
  return (r - m.SeparatorHeight) / m.RowHeight;
}

bool menu::handle(const native::Event& ev) {
  // A menu that was closed or replaced no longer takes events.
  if (!owner || owner->menu_.get() != this) return false;
  const int x = static_cast<int>(std::trunc(ev.X));
  const int y = static_cast<int>(std::trunc(ev.Y));
  const bool counts = ev.RawButton == 1 || ev.RawButton == 3;
  switch (ev.Kind) {
    case native::EventPointerDown: {
      if (!counts) break;
      const int i = itemAt(x, y);
      // A press on the separator neither closes the menu nor prepares a choice.
      if (i == menuSeparatorAt) break;
      if (i < 0) {
        owner->CloseMenu();
        break;
      }
      pressed = true;
      break;
    }
    case native::EventPointerUp: {
      // The release of the press that opened the menu finds pressed clear.
      if (!pressed || !counts) break;
      // The item under the release counts, not the one under the press, so the user can drag to
      // another row or off the menu to cancel.
      const int i = itemAt(x, y);
      owner->CloseMenu();
      if (i >= 0) choose(i);
      break;
    }
    case native::EventPointerMove: {
      int i = itemAt(x, y);
      if (i == menuSeparatorAt) i = -1;
      // Redraws only when the highlight moves to another item, not at every pixel of motion.
      // Leaving the rows also clears a highlight set with the keys.
      if (i != item) {
        item = i;
        draw();
      }
      break;
    }
    case native::EventKeyDown:
      key(ev.RawKey);
      break;
    default:
      break;
  }
  // Events without effect, such as other buttons and unknown keys, are still reported as handled.
  return true;
}

void menu::key(uint64_t k) {
  // The stored keys are lower case, so 'K' (0x4B) becomes 'k' (0x6B) before the comparison.
  if (k >= 0x41 && k <= 0x5A) k += 0x20;
  for (int i = 0; i < count; i++) {
    // Of two items with the same letter the first wins. The test for 0 keeps an item without a
    // letter from matching a key value of 0.
    if (keys[static_cast<size_t>(i)] != 0 && keys[static_cast<size_t>(i)] == k) {
      owner->CloseMenu();
      choose(i);
      return;
    }
  }
  switch (k) {
    case xkReturn:
    case xkKPEnter: {
      const int hovered = item;
      owner->CloseMenu();
      if (hovered >= 0) choose(hovered);
      return;
    }
    case xkEscape:
      owner->CloseMenu();
      return;
    case xkUp:
      // From the first item, or with none highlighted (-1), Up goes to the last.
      item = item <= 0 ? count - 1 : item - 1;
      break;
    case xkDown:
      // -1 leads to item 0, and so does the last item: with three items (2 + 1) % 3 = 0.
      item = (item + 1) % count;
      break;
    case xkHome:
      item = 0;
      break;
    case xkEnd:
      item = count - 1;
      break;
    default:
      return;
  }
  draw();
}

void menu::choose(int i) {
  Event e;
  // The choice is queued as an event and not called back; Button carries the item's index, counted
  // from 0.
  e.Kind = Choice;
  e.Button = i;
  owner->queue_.push_back(std::move(e));
}

void menu::set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  // Clips to the frame, so fill() and the dot may reach past its edges.
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  uint8_t* p = &frame[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
  p[0] = r;
  p[1] = g;
  p[2] = b;
  p[3] = 255;
}

// x1 and y1 are exclusive, so an empty or reversed range paints nothing.
void menu::fill(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
  for (int y = y0; y < y1; y++) {
    for (int x = x0; x < x1; x++) set(x, y, r, g, b);
  }
}

void menu::draw() {
  const MenuMetrics& m = metrics;
  const int b = m.Border;
  // Everything is repainted on each call, from back to front: ground, border, separator,
  // highlight, dot, text. Later steps cover earlier ones, so their order matters.
  fill(0, 0, width, height, white.r, white.g, white.b);
  fill(0, 0, width, b, grey.r, grey.g, grey.b);
  fill(0, height - b, width, height, grey.r, grey.g, grey.b);
  fill(0, 0, b, height, grey.r, grey.g, grey.b);
  fill(width - b, 0, width, height, grey.r, grey.g, grey.b);
  if (separator != 0) {
    const int y = separator * m.RowHeight + m.SeparatorLine;
    fill(m.SeparatorInset, y, width - m.SeparatorInset, y + b, grey.r, grey.g, grey.b);
  }
  if (item >= 0) {
    const int t = rowTop(item);
    fill(m.HoverInset, t, width - m.HoverInset, t + m.RowHeight, hover.r, hover.g, hover.b);
  }
  if (selected >= 0) {
    // A small round dot left of the text: the pixels whose centres lie
    // within its radius (at the design size a 4 x 4 square without its
    // corners).
    const int t = rowTop(selected), cx = m.MarkX, cy = t + m.MarkY, rr = m.MarkRadius;
    for (int y = cy - rr; y < cy + rr; y++) {
      for (int x = cx - rr; x < cx + rr; x++) {
        const int dx = 2 * (x - cx) + 1, dy = 2 * (y - cy) + 1;  // twice the distances of the centres
        // The radius is doubled too, hence 4 * rr * rr. For radius 2 the limit is 16: a corner
        // gives 9 + 9 = 18 and stays out, the pixel next to it 9 + 1 = 10 and is painted.
        if (dx * dx + dy * dy <= 4 * rr * rr) set(x, y, 0, 0, 0);
      }
    }
  }
  const int columns = m.TextWidth(width);
  for (int r = 0; r < count * m.RowHeight; r++) {
    const int i = r / m.RowHeight;
    for (int c = 0; c < columns; c++) {
      const size_t at = (static_cast<size_t>(c) + static_cast<size_t>(columns) * static_cast<size_t>(r)) * 3;
      uint8_t red = text[at], green = text[at + 1], blue = text[at + 2];
      // White counts as transparent, so the highlight shows through around the letters.
      if (red == 255 && green == 255 && blue == 255) continue;
      if (i == item) {
        // Multiplying tints the soft edges of the letters to suit the highlight: a red of 128
        // becomes 128 * 213 / 255 = 106, and black stays black.
        red = static_cast<uint8_t>(red * hover.r / 255);
        green = static_cast<uint8_t>(green * hover.g / 255);
        blue = static_cast<uint8_t>(blue * hover.b / 255);
      }
      set(c + m.TextLeft, rowTop(i) + r % m.RowHeight, red, green, blue);
    }
  }
  // A menu made by RenderMenu has no popup; its picture stays in frame.
  if (popup && !popup->Closed()) {
    popup->Present(native::Image{frame, width * 4, native::Rect{0, 0, width, height}});
  }
}

MenuFrame RenderMenu(const Menu& image, int count, int selected, int hovered) {
  const MenuMetrics& metrics = image.Metrics;
  const size_t itemBytes = static_cast<size_t>(metrics.TextWidth(image.Width)) * metrics.RowHeight * 3;
  // Applies the same limits as openMenu, but answers a failure with an empty frame. A negative
  // selected or hovered leaves out the dot or the highlight.
  if (count <= 0 || count > menuMaxItems || metrics.TextWidth(image.Width) < 1 || image.Width > metrics.MaxWidth ||
      image.RGB.size() != static_cast<size_t>(count) * itemBytes) {
    return {};
  }
  menu m;
  m.metrics = metrics;
  m.width = image.Width;
  m.count = count;
  m.text = image.RGB;
  m.keys.assign(static_cast<size_t>(count), 0);
  m.selected = selected;
  m.item = hovered;
  m.height = m.rowTop(count) + metrics.TextTop;
  m.frame.assign(static_cast<size_t>(m.width) * static_cast<size_t>(m.height) * 4, 0);
  m.draw();
  return {m.width, m.height, std::move(m.frame)};
}

// ---- DecodeMenu -----------------------------------------------------------

Menu DecodeMenu(std::span<const uint8_t> bytes) {
  auto picture = tarvik::png::Decode(bytes);
  // A picture that does not decode is raised as a fault, so callers get no error to handle.
  if (!picture) base::Panic("orvpanel: menu image does not decode: " + picture.error().Text());
  Menu m;
  // The picture holds only the text columns, so the menu's width adds the margins on both sides.
  m.Width = picture->Width + menuTextLeft + m.Metrics.TextRight;
  const size_t pixels = static_cast<size_t>(picture->Width) * static_cast<size_t>(picture->Height);
  m.RGB.resize(pixels * 3);
  for (size_t i = 0; i < pixels; i++) {
    const uint16_t* p = &picture->RGBA[i * 4];
    for (int c = 0; c < 3; c++) {
      // The colour premultiplied by its alpha, as 16 bits; its high byte.
      const uint32_t v = static_cast<uint32_t>(p[c]) * p[3] / 0xFFFF;
      // Colour 0xFFFF at alpha 0x8000 gives v = 0x8000 and the byte 128. A fully transparent pixel
      // turns black, not white, so draw() would paint it; the ground of the picture has to be
      // opaque white.
      m.RGB[i * 3 + static_cast<size_t>(c)] = static_cast<uint8_t>(v >> 8);
    }
  }
  return m;
}

const Menu& WindowFunctionMenu() {
  // The picture is decoded at the first call, and later calls share the result.
  static const base::Lazy<Menu> menu([] { return DecodeMenu(windowMenuPicture()); });
  return menu.Get();
}

}  // namespace orvpanel
