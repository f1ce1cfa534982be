// A test's own X client playing the host: it makes the host's top-level
// window, drives input with XTEST and synthetic events, and reads back what
// the server shows.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tests::xvfb {

// Frees what xcb hands out with malloc.
struct FreeDeleter {
  void operator()(void* p) const { free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

class Host {
 public:
  // Connects to the display; throws std::runtime_error when it cannot.
  explicit Host(const std::string& display);
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host();

  xcb_connection_t* Conn() const { return c_; }
  xcb_screen_t* Screen() const { return screen_; }
  xcb_window_t Root() const { return screen_->root; }

  // A mapped top-level window of the root's depth and visual (or of the
  // given depth and visual, with a colormap of its own), selecting eventMask.
  xcb_window_t CreateWindow(int x, int y, int w, int h, uint32_t eventMask = 0, uint8_t depth = 0,
                            xcb_visualid_t visual = 0);
  // A visual of the given depth and class TrueColor, or 0.
  xcb_visualid_t FindVisual(uint8_t depth) const;

  // Waits until the server has handled every request sent so far.
  void Sync();

  // XTEST input: pointer motion in root coordinates, buttons and keys.
  void MovePointer(int x, int y);
  void Button(uint8_t button, bool press);
  void Click(uint8_t button) {
    Button(button, true);
    Button(button, false);
  }
  void Key(uint8_t keycode, bool press);

  // Sends a core key event to window (as SendEvent with event mask 0, which
  // reaches the client that created the window).
  void SendKey(xcb_window_t window, bool press, uint8_t keycode, uint16_t state, uint32_t time);
  // Sends an XEmbed message (_XEMBED, format 32) with the given number.
  void SendEmbed(xcb_window_t window, uint32_t message);

  // The first keycode whose first keysym column holds keysym, or 0.
  uint8_t Keycode(uint32_t keysym) const;

  // ZPixmap GetImage of a window's full area.
  std::vector<uint8_t> GetImage(xcb_window_t window, int w, int h);

  // The window's geometry relative to the root: x, y, width, height.
  struct Geometry {
    int x, y, w, h;
  };
  std::optional<Geometry> RootGeometry(xcb_window_t window);
  // The viewable override-redirect children of the root.
  std::vector<xcb_window_t> MappedPopups();
  // The children of window.
  std::vector<xcb_window_t> Children(xcb_window_t window);

  // Waits up to timeoutMs for an event of this connection that pred accepts;
  // others are dropped. The event is freed by the caller (Reply).
  Reply<xcb_generic_event_t> WaitEvent(const std::function<bool(const xcb_generic_event_t*)>& pred,
                                       int timeoutMs = 5000);

  xcb_atom_t Atom(const char* name);

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  int minKeycode_ = 0;
  int perCode_ = 0;
  std::vector<uint32_t> syms_;
};

// Polls cond until it holds or timeoutMs passes; returns its last answer.
bool Eventually(const std::function<bool()>& cond, int timeoutMs = 5000);

}  // namespace tests::xvfb
