/*
 * Drives an X server over a single xcb connection that the constructor opens and the destructor
 * closes. The constructor also caches the screen and the keyboard mapping, so Keycode needs no
 * round trip. Methods that create a window or send input end in Sync, so the server has processed
 * the request by the time they return. The queries wait for a reply and turn a failed one into an
 * empty result, while a failed connection or window creation throws. WaitEvent takes events off
 * the same connection, so an event it rejects is gone for later calls.
 */
#include "tests/support/xvfb/host.h"

#include <poll.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace tests::xvfb {

Host::Host(const std::string& display) {
  int screen = 0;
  c_ = xcb_connect(display.c_str(), &screen);
  if (xcb_connection_has_error(c_)) {
    // The destructor does not run when a constructor throws, so the connection is released here;
    // xcb wants the disconnect even for a connection that failed.
    xcb_disconnect(c_);
    c_ = nullptr;
    throw std::runtime_error("cannot connect to " + display);
  }
  const xcb_setup_t* setup = xcb_get_setup(c_);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  // The display string may name a screen, as in ":3.1"; xcb_connect stores that number and the
  // iterator steps to it.
  for (int i = 0; i < screen; i++) xcb_screen_next(&it);
  screen_ = it.data;

  minKeycode_ = setup->min_keycode;
  // Both ends are inclusive: keycodes 8 to 255 give 248, which still fits the request's 8-bit
  // count.
  int count = setup->max_keycode - setup->min_keycode + 1;
  Reply<xcb_get_keyboard_mapping_reply_t> km(xcb_get_keyboard_mapping_reply(
      c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, static_cast<uint8_t>(count)), nullptr));
  // Without a reply perCode_ stays 0 and Keycode finds nothing; construction still succeeds.
  if (km) {
    perCode_ = km->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(km.get());
    syms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(km.get()));
  }
}

Host::~Host() {
  if (c_) xcb_disconnect(c_);
}

xcb_visualid_t Host::FindVisual(uint8_t depth) const {
  for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d)) {
    if (d.data->depth != depth) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return v.data->visual_id;
    }
  }
  return 0;
}

xcb_window_t Host::CreateWindow(int x, int y, int w, int h, uint32_t eventMask, uint8_t depth, xcb_visualid_t visual) {
  xcb_window_t id = xcb_generate_id(c_);
  xcb_void_cookie_t ck;
  if (depth == 0) {
    // The X protocol reads the values in ascending order of their mask bits, so this array must
    // keep the order back pixel, event mask, whatever the order in the mask expression.
    uint32_t values[] = {screen_->black_pixel, eventMask};
    ck = xcb_create_window_checked(c_, XCB_COPY_FROM_PARENT, id, screen_->root, int16_t(x), int16_t(y), uint16_t(w),
                                   uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                                   XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  } else {
    // A window whose depth or visual differs from its parent's cannot inherit the parent's
    // colormap or border pixmap; without its own colormap and border pixel the server answers
    // BadMatch.
    xcb_colormap_t cmap = xcb_generate_id(c_);
    xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, cmap, screen_->root, visual);
    uint32_t values[] = {0, 0, eventMask, cmap};
    ck = xcb_create_window_checked(c_, depth, id, screen_->root, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), 0,
                                   XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                                   XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                                   values);
  }
  // The check waits for the server's verdict, so a bad depth or visual surfaces here as an
  // exception and not later as a stray error event.
  if (xcb_generic_error_t* e = xcb_request_check(c_, ck)) {
    int code = e->error_code;
    free(e);
    throw std::runtime_error("host CreateWindow failed with error " + std::to_string(code));
  }
  xcb_map_window(c_, id);
  Sync();
  return id;
}

// The server handles one connection's requests in order, so the answer to this cheap query proves
// that the earlier ones are done. Events they caused for this client are by then in xcb's queue.
void Host::Sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

void Host::MovePointer(int x, int y) {
  xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen_->root, int16_t(x), int16_t(y), 0);
  Sync();
}

// The event happens wherever the pointer is, so call MovePointer first. A press stays down until
// the matching release is sent.
void Host::Button(uint8_t button, bool press) {
  xcb_test_fake_input(c_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  Sync();
}

void Host::Key(uint8_t keycode, bool press) {
  xcb_test_fake_input(c_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  Sync();
}

// Unlike Key, this bypasses the keyboard focus and lets the caller pick modifier state and
// timestamp. The receiver sees the event marked as sent by a client.
void Host::SendKey(xcb_window_t window, bool press, uint8_t keycode, uint16_t state, uint32_t time) {
  xcb_key_press_event_t ev;
  std::memset(&ev, 0, sizeof ev);
  ev.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
  ev.detail = keycode;
  ev.time = time;
  ev.root = screen_->root;
  ev.event = window;
  ev.state = state;
  ev.same_screen = 1;
  xcb_send_event(c_, 0, window, 0, reinterpret_cast<const char*>(&ev));
  Sync();
}

void Host::SendEmbed(xcb_window_t window, uint32_t message) {
  xcb_client_message_event_t ev;
  // The message words not set below must be zero, and xcb_send_event always copies 32 bytes from
  // the struct.
  std::memset(&ev, 0, sizeof ev);
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = Atom("_XEMBED");
  ev.data.data32[0] = XCB_CURRENT_TIME;
  ev.data.data32[1] = message;
  xcb_send_event(c_, 0, window, 0, reinterpret_cast<const char*>(&ev));
  Sync();
}

uint8_t Host::Keycode(uint32_t keysym) const {
  if (perCode_ == 0) return 0;
  // syms_ is a flat table with perCode_ entries per keycode. With minKeycode_ 8 and perCode_ 7, a
  // match at index 210 is i = 30, hence keycode 38. A symbol found just in a shifted column is not
  // matched.
  for (size_t i = 0; i * perCode_ < syms_.size(); i++) {
    if (syms_[i * perCode_] == keysym) return static_cast<uint8_t>(minKeycode_ + i);
  }
  return 0;
}

std::vector<uint8_t> Host::GetImage(xcb_window_t window, int w, int h) {
  Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
      c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, uint16_t(w), uint16_t(h), ~0u), nullptr));
  // The server refuses the request for a window that is not viewable or an area reaching off the
  // screen, and the caller then gets an empty vector.
  if (!r) return {};
  const uint8_t* d = xcb_get_image_data(r.get());
  return std::vector<uint8_t>(d, d + xcb_get_image_data_length(r.get()));
}

std::optional<Host::Geometry> Host::RootGeometry(xcb_window_t window) {
  Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
  if (!g) return std::nullopt;
  // GetGeometry gives a position relative to the parent, so the window's own origin is translated
  // to the root instead. The window may vanish between the two requests, hence the second null
  // check.
  Reply<xcb_translate_coordinates_reply_t> t(
      xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, screen_->root, 0, 0), nullptr));
  if (!t) return std::nullopt;
  return Geometry{t->dst_x, t->dst_y, g->width, g->height};
}

std::vector<xcb_window_t> Host::Children(xcb_window_t window) {
  Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
  if (!t) return {};
  xcb_window_t* kids = xcb_query_tree_children(t.get());
  return std::vector<xcb_window_t>(kids, kids + xcb_query_tree_children_length(t.get()));
}

std::vector<xcb_window_t> Host::MappedPopups() {
  std::vector<xcb_window_t> out;
  for (xcb_window_t w : Children(screen_->root)) {
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
    // A window can be destroyed after Children listed it; its attributes reply is then null and it
    // is skipped.
    if (a && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE) out.push_back(w);
  }
  return out;
}

Reply<xcb_generic_event_t> Host::WaitEvent(const std::function<bool(const xcb_generic_event_t*)>& pred,
                                           int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The queue must be drained before sleeping: an earlier reply may have pulled events off the
    // socket already, and poll on the descriptor would not wake for those. It also means that a
    // timeout of 0 still examines what has arrived.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      // Ownership is taken before pred runs, so a rejected event is freed at the end of the
      // iteration.
      Reply<xcb_generic_event_t> ev(e);
      if (pred(e)) return ev;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A broken connection ends the wait early, since its descriptor could keep poll returning at
    // once.
    if (left.count() <= 0 || xcb_connection_has_error(c_)) return nullptr;
    pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
}

xcb_atom_t Host::Atom(const char* name) {
  Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool Eventually(const std::function<bool()>& cond, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The condition is tested before the clock, so it runs at least once even with a timeout of 0.
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace tests::xvfb
