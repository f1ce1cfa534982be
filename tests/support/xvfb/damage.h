// What the X server draws into a window, as its DAMAGE extension reports it:
// one rectangle for every drawing operation (a PutImage, a shared-memory
// put, a background paint), watched on a connection of its own so that it
// sees every client's drawing and takes no events from anybody else.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tests::xvfb {

class DamageWatch {
 public:
  // Starts watching window; throws std::runtime_error when the server has
  // no DAMAGE extension or the window does not exist.
  DamageWatch(const std::string& display, xcb_window_t window);
  DamageWatch(const DamageWatch&) = delete;
  DamageWatch& operator=(const DamageWatch&) = delete;
  ~DamageWatch();

  struct Drawn {
    std::vector<xcb_rectangle_t> rects;  // one per drawing operation, clipped to the window's visible part
    int64_t pixels = 0;                  // their areas added up (overlaps count twice)
    size_t operations() const { return rects.size(); }
  };
  // What was drawn since the last Take. Only drawing the server has already
  // done is seen: a client's requests are done once that client has had an
  // answer to a later request of its own (the editor's next pump, say).
  Drawn Take();

 private:
  xcb_connection_t* c_ = nullptr;
  uint32_t damage_ = 0;
  uint8_t event_ = 0;  // the extension's first event code
};

}  // namespace tests::xvfb
