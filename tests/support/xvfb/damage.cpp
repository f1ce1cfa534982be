#include "tests/support/xvfb/damage.h"

#include <xcb/damage.h>

#include <cstdlib>
#include <stdexcept>

namespace tests::xvfb {

DamageWatch::DamageWatch(const std::string& display, xcb_window_t window) {
  c_ = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c_)) {
    xcb_disconnect(c_);
    throw std::runtime_error("cannot connect to " + display);
  }
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_damage_id);
  if (!ext || !ext->present) {
    xcb_disconnect(c_);
    throw std::runtime_error("the X server has no DAMAGE extension");
  }
  event_ = ext->first_event;
  // The version must be agreed on before anything else is asked.
  free(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
  damage_ = xcb_generate_id(c_);
  xcb_generic_error_t* e =
      xcb_request_check(c_, xcb_damage_create_checked(c_, damage_, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES));
  if (e) {
    free(e);
    xcb_disconnect(c_);
    throw std::runtime_error("cannot watch window " + std::to_string(window) + " for damage");
  }
  // A new watch reports the whole window once; that is nobody's drawing.
  Take();
}

DamageWatch::~DamageWatch() { xcb_disconnect(c_); }

DamageWatch::Drawn DamageWatch::Take() {
  // Every report the server made before answering this is in the queue.
  free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  Drawn d;
  while (xcb_generic_event_t* ev = xcb_poll_for_queued_event(c_)) {
    if ((ev->response_type & 0x7F) == event_ + XCB_DAMAGE_NOTIFY) {
      const auto* n = reinterpret_cast<const xcb_damage_notify_event_t*>(ev);
      d.rects.push_back(n->area);
      d.pixels += int64_t(n->area.width) * n->area.height;
    }
    free(ev);
  }
  return d;
}

}  // namespace tests::xvfb
