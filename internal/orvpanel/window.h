// The panel window: an embedded native window behind a small polling
// interface. The editor asks for the next event once per timer tick, hands
// over finished RGBA frames, resizes and closes. Events are simplified into
// integer records and queued; a popup menu's choice comes back as one.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "internal/orvpanel/menu.h"
#include "tarvik/pkg/ui/native/native.h"

namespace orvpanel {

// Event kinds.
inline constexpr int Expose = 0;
inline constexpr int Press = 1;
inline constexpr int Release = 2;
inline constexpr int Motion = 3;
inline constexpr int Blur = 4;
inline constexpr int Destroy = 5;
inline constexpr int Choice = 6;
inline constexpr int Enter = 7;
inline constexpr int Leave = 8;
inline constexpr int KeyDown = 9;
inline constexpr int FocusIn = 10;
inline constexpr int Clipboard = 11;
inline constexpr int KeyUp = 12;

// X11 state bits and buttons as they appear in events.
inline constexpr uint32_t ShiftMask = 1;
inline constexpr uint32_t ControlMask = 4;
inline constexpr int Button1 = 1;
inline constexpr int Button3 = 3;
inline constexpr int Button4 = 4;
inline constexpr int Button5 = 5;

// X11 keysyms of the menu keys.
inline constexpr uint64_t xkEscape = 0xFF1B;
inline constexpr uint64_t xkReturn = 0xFF0D;
inline constexpr uint64_t xkKPEnter = 0xFF8D;
inline constexpr uint64_t xkHome = 0xFF50;
inline constexpr uint64_t xkEnd = 0xFF57;
inline constexpr uint64_t xkUp = 0xFF52;
inline constexpr uint64_t xkDown = 0xFF54;

struct Event {
  int Kind = -1;  // -1: an X11 record that produced no event
  int X = 0, Y = 0;
  int Button = 0;          // X11 button number; for Choice, the chosen item
  uint32_t Modifiers = 0;  // X11 state mask
  uint64_t Key = 0;        // keysym of a key event
  uint32_t Keycode = 0;
  std::string Text;  // clipboard text
  bool HasText = false;
};

// An editor size in device pixels.
struct Size {
  int32_t Width = 0;
  int32_t Height = 0;
};

class Window {
 public:
  // Opens the panel as a child of the host's window; null when that fails.
  static std::unique_ptr<Window> OpenX11(uintptr_t parent, Size size, std::string_view name);

  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Asks for pointer hover and keyboard input.
  void WatchInput();
  // The next event, and whether there was anything to take. Takes at most
  // one X11 record per call, and only when no event is queued.
  std::pair<Event, bool> Next();
  // Presents a frame of width x height RGBA pixels; a shorter one is ignored.
  void Draw(std::span<const uint8_t> rgba);
  // The same for a frame in which only the given rectangles changed since the
  // last one: only they are sent (the whole frame after a size change).
  void Draw(std::span<const uint8_t> rgba, std::span<const tarvik::native::Rect> changed);
  bool Resize(Size size);
  void Close();
  bool Alive();
  // The window holds the last frame drawn, at its size, and repaints what
  // the server loses of it (exposures) by itself.
  bool HasFrame() const { return native_ && native_->HasFrame(); }
  // Holds the pointer for a drag that a press in the window started, until
  // its button is released (see native::Window::Capture).
  bool Capture();
  void EndCapture();
  // The X11 state mask of the pointer right now.
  uint32_t Modifiers();

  // Opens a popup menu at the pointer: items' texts come pre-rendered in rgb
  // (see Menu); selected marks the current item (-1 for none). Invalid
  // arguments or a popup that cannot open leave no menu.
  void OpenMenu(std::string_view name, int width, int selected, std::span<const uint8_t> rgb,
                std::span<const std::string> items);
  // The same for an image in the measures it carries (a menu drawn at the
  // panel's scale).
  void OpenMenu(std::string_view name, const Menu& image, int selected, std::span<const std::string> items);
  void CloseMenu();

  // The embedded native window (tests and diagnostics).
  const std::shared_ptr<tarvik::native::Window>& Native() const { return native_; }
  // The open menu's popup, or null.
  std::shared_ptr<tarvik::native::Window> MenuPopup() const;

 private:
  friend class menu;
  Window(Size size) : width_(size.Width), height_(size.Height) {}
  bool handle(const tarvik::native::Event& ev);
  void openMenu(std::string_view name, int width, int selected, std::span<const uint8_t> rgb,
                std::span<const std::string> items, int separator, const MenuMetrics& metrics);

  std::shared_ptr<tarvik::native::Window> native_;
  std::deque<Event> queue_;
  std::shared_ptr<menu> menu_;
  int width_, height_;
};

}  // namespace orvpanel
