// Taking events from the connection and turning them into Events: routing,
// pointer, crossing, exposure, focus, destruction and keys with their
// hand-off to the host.
#include <algorithm>
#include <cstring>

#include "tarvik/pkg/ui/native/x11.h"

namespace tarvik::native {

namespace {

// XEmbed message numbers acted upon.
constexpr uint32_t xembedWindowDeactivate = 2;
constexpr uint32_t xembedFocusIn = 4;
constexpr uint32_t xembedFocusOut = 5;

Event pointerEvent(EventKind kind, int16_t x, int16_t y, uint16_t state) {
  Event ev;
  ev.Kind = kind;
  ev.X = x;
  ev.Y = y;
  ev.Buttons = x11Buttons(state);
  ev.Mods = x11Modifiers(state);
  ev.RawState = state;
  return ev;
}

Event simpleEvent(EventKind kind) {
  Event ev;
  ev.Kind = kind;
  return ev;
}

}  // namespace

int x11Window::pump(int limit) {
  if (popup || passive || !d->conn) return 0;
  d->roundTrip();
  // A handler may close this window, or drop the last reference to it.
  std::shared_ptr<Window> self = w->weak_from_this().lock();
  std::shared_ptr<x11Display> keep = d;
  int taken = 0;
  while (taken < limit && keep->conn) {
    xcb_generic_event_t* ev = xcb_poll_for_event(keep->conn);
    if (!ev) break;
    taken++;
    // Error records are late answers to requests sent without waiting; they
    // have nobody to go to.
    if (ev->response_type != 0) keep->handle(ev);
    free(ev);
    if (w->closed_) break;
  }
  return taken;
}

// The window an event concerns, 0 for none.
static xcb_window_t eventWindow(const xcb_generic_event_t* ev) {
  switch (ev->response_type & 0x7F) {
    case XCB_MOTION_NOTIFY: return reinterpret_cast<const xcb_motion_notify_event_t*>(ev)->event;
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: return reinterpret_cast<const xcb_button_press_event_t*>(ev)->event;
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: return reinterpret_cast<const xcb_enter_notify_event_t*>(ev)->event;
    case XCB_EXPOSE: return reinterpret_cast<const xcb_expose_event_t*>(ev)->window;
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: return reinterpret_cast<const xcb_key_press_event_t*>(ev)->event;
    case XCB_CLIENT_MESSAGE: return reinterpret_cast<const xcb_client_message_event_t*>(ev)->window;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: return reinterpret_cast<const xcb_focus_in_event_t*>(ev)->event;
    case XCB_UNMAP_NOTIFY: return reinterpret_cast<const xcb_unmap_notify_event_t*>(ev)->window;
    case XCB_DESTROY_NOTIFY: return reinterpret_cast<const xcb_destroy_notify_event_t*>(ev)->window;
    default: return 0;
  }
}

void x11Display::handle(xcb_generic_event_t* ev) {
  const uint8_t type = ev->response_type & 0x7F;
  if (type == XCB_MAPPING_NOTIFY) {
    auto* e = reinterpret_cast<xcb_mapping_notify_event_t*>(ev);
    // A failed reload keeps what it could not replace; nobody is told.
    if (e->request == XCB_MAPPING_MODIFIER || e->request == XCB_MAPPING_KEYBOARD) loadKeymap();
    return;
  }
  x11Window* xw = find(eventWindow(ev));
  if (!xw) return;
  // A handler may close the window and drop its last reference; the window
  // and its backend must outlive the handling of this event.
  std::shared_ptr<Window> hold = xw->w->weak_from_this().lock();
  switch (type) {
    case XCB_MOTION_NOTIFY: {
      auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(ev);
      xw->w->dispatch(pointerEvent(EventPointerMove, e->event_x, e->event_y, e->state));
      break;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
      xw->button(reinterpret_cast<xcb_button_press_event_t*>(ev), type == XCB_BUTTON_PRESS);
      break;
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY:
      xw->crossing(reinterpret_cast<xcb_enter_notify_event_t*>(ev), type == XCB_ENTER_NOTIFY);
      break;
    case XCB_EXPOSE:
      xw->expose(reinterpret_cast<xcb_expose_event_t*>(ev), ev->full_sequence);
      break;
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
      xw->key(reinterpret_cast<xcb_key_press_event_t*>(ev), type == XCB_KEY_PRESS);
      break;
    case XCB_CLIENT_MESSAGE:
      xw->embedMessage(reinterpret_cast<xcb_client_message_event_t*>(ev));
      break;
    case XCB_FOCUS_IN: {
      auto* e = reinterpret_cast<xcb_focus_in_event_t*>(ev);
      if (xw->input != 0 && e->mode == XCB_NOTIFY_MODE_NORMAL && e->detail != XCB_NOTIFY_DETAIL_INFERIOR &&
          e->detail != XCB_NOTIFY_DETAIL_POINTER) {
        xw->w->dispatch(simpleEvent(EventFocusIn));
      }
      break;
    }
    case XCB_FOCUS_OUT: {
      auto* e = reinterpret_cast<xcb_focus_out_event_t*>(ev);
      if (e->mode == XCB_NOTIFY_MODE_NORMAL && e->detail != XCB_NOTIFY_DETAIL_INFERIOR &&
          !(e->detail == XCB_NOTIFY_DETAIL_POINTER && xw->input != 0)) {
        xw->w->dispatch(simpleEvent(EventFocusOut));
      }
      break;
    }
    case XCB_UNMAP_NOTIFY: {
      auto* e = reinterpret_cast<xcb_unmap_notify_event_t*>(ev);
      if (e->event == e->window && !xw->popup) {
        resetKeys();
        xw->w->dispatch(simpleEvent(EventFocusOut));
      }
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
      if (e->event != e->window) break;
      if (!xw->popup) resetKeys();
      xw->dead = true;
      windows.erase(e->window);
      xw->w->dispatch(simpleEvent(EventDestroyed));
      break;
    }
    default:
      // SelectionNotify included: nothing here ever asks for a selection.
      break;
  }
}

void x11Window::button(const xcb_button_press_event_t* e, bool press) {
  Event ev = pointerEvent(EventPointerDown, e->event_x, e->event_y, e->state);
  ev.Clicks = 1;
  ev.RawButton = e->detail;
  if (x11Wheel(e->detail, &ev.WheelX, &ev.WheelY)) {
    if (!press) return;
    ev.Kind = EventWheel;
    w->dispatch(ev);
    return;
  }
  ev.Kind = press ? EventPointerDown : EventPointerUp;
  ev.Button = x11Button(e->detail);
  w->dispatch(ev);
}

void x11Window::expose(const xcb_expose_event_t* e, uint32_t sequence) {
  // The server made this event before it drew the first request of the last
  // whole frame, which painted the lost pixels again already. (Sequence
  // numbers of one connection only grow; the difference tells their order
  // across the 32-bit wrap.)
  const bool repainted = static_cast<int32_t>(sequence - wholeSequence) < 0;
  if (frameOK && !repainted) {
    Rect r{std::clamp<int>(e->x, 0, width), std::clamp<int>(e->y, 0, height),
           std::clamp<int>(e->x + e->width, 0, width), std::clamp<int>(e->y + e->height, 0, height)};
    if (r.X0 < r.X1 && r.Y0 < r.Y1) exposed.push_back(r);
  }
  if (e->count != 0) return;  // more of the series to come
  if (frameOK && !dead && d->conn && !exposed.empty()) {
    for (const Rect& r : exposed) putRect(id_, r);
    xcb_flush(d->conn);
  }
  exposed.clear();
  w->dispatch(simpleEvent(EventExpose));
}

void x11Window::crossing(const xcb_enter_notify_event_t* e, bool enter) {
  w->dispatch(pointerEvent(enter ? EventPointerEnter : EventPointerLeave, e->event_x, e->event_y, e->state));
}

bool x11Window::popupHoldsGrab() {
  for (const std::shared_ptr<Window>& p : popups) {
    auto* xp = dynamic_cast<x11Window*>(p->backend_.get());
    if (p->closed_ || !xp || xp->dead || !d->conn) continue;
    // The server ends a grab when its window stops being viewable, so a
    // popup that someone else unmapped or destroyed holds nothing.
    xcb_generic_error_t* e = nullptr;
    base::Error err;
    auto a = d->await(xcb_get_window_attributes_reply(d->conn, xcb_get_window_attributes(d->conn, xp->id_), &e), e,
                      "GetWindowAttributes", &err);
    if (a && a->map_state == XCB_MAP_STATE_VIEWABLE) return true;
  }
  return false;
}

void x11Window::embedMessage(const xcb_client_message_event_t* e) {
  if (e->type != d->atoms.embed || e->format != 32 || d->atoms.embed == 0) return;
  switch (e->data.data32[1]) {
    case xembedWindowDeactivate:
    case xembedFocusOut:
      // A popup's keyboard grab takes the focus from the embedder's window,
      // and embedders that follow their window's focus (GTK's socket does)
      // answer with these two messages. X11 focus events tell a grab by their
      // mode; these carry none, so while our own popup holds the grab they
      // are taken as its echo, not as the user leaving the window.
      if (popupHoldsGrab()) break;
      w->dispatch(simpleEvent(EventFocusOut));
      break;
    case xembedFocusIn:
      if (input != 0) w->dispatch(simpleEvent(EventFocusIn));
      break;
    default:
      break;
  }
}

void x11Display::resetKeys() {
  keys.fill(x11HeldKey{});
  lastKey = x11KeyID{};
  echoCount = 0;
}

bool x11Display::takeEcho(const x11KeyID& k) {
  for (int i = 0; i < echoCount; i++) {
    if (echoes[static_cast<size_t>(i)] == k) {
      for (int j = i + 1; j < echoCount; j++) echoes[static_cast<size_t>(j - 1)] = echoes[static_cast<size_t>(j)];
      echoCount--;
      return true;
    }
  }
  return false;
}

void x11Display::addEcho(const x11KeyID& k) {
  if (echoCount == x11EchoLimit) {
    for (int j = 1; j < echoCount; j++) echoes[static_cast<size_t>(j - 1)] = echoes[static_cast<size_t>(j)];
    echoCount--;
  }
  echoes[static_cast<size_t>(echoCount++)] = k;
}

void x11Window::key(const xcb_key_press_event_t* e, bool press) {
  const x11KeyID id{press, e->detail, e->time};
  // A key this connection sent on to the host and that came back.
  if (d->takeEcho(id)) return;

  const uint32_t sym = d->keymap.lookup(e->detail, e->state);
  Event ev;
  ev.Kind = press ? EventKeyDown : EventKeyUp;
  ev.Key = keysymKey(sym);
  ev.Mods = x11Modifiers(e->state);
  ev.RawKey = sym;
  ev.x11Keycode = e->detail;
  ev.RawState = e->state;
  ev.Rune = (e->state & xControlMask) ? 0 : keysymRune(sym);
  const bool used = w->dispatch(ev);

  const x11KeyID previous = d->lastKey;
  d->lastKey = id;
  const bool forwards = !popup && !passive && !dead && !w->closed_ && d->conn;
  x11HeldKey& held = d->keys[e->detail];

  if (!press) {
    if (held.forwarded && held.down && forwards) forwardKey(e, false, held);
    held.down = false;
    return;
  }
  // The server's auto-repeat sends a release and a press with one timestamp;
  // such a press keeps the decision made for the first press of the key.
  const bool repeat = e->time != 0 && !previous.press && previous.code == e->detail && previous.time == e->time;
  if (!held.down && !repeat) {
    held = x11HeldKey{};
    held.forwarded = !used && !popup;
    // A key that another client sent while the keyboard focus is on some
    // other window is the embedder passing on a key of its own (GTK's socket
    // does this for the keys of its focused window). The embedder has it
    // already; sending it back would make the host see it twice.
    if (held.forwarded && forwards && (e->response_type & 0x80) != 0 && focusElsewhere()) held.forwarded = false;
    if (held.forwarded && forwards) keyTarget(&held);
  }
  held.down = true;
  if (held.forwarded && forwards) forwardKey(e, true, held);
}

bool x11Window::focusElsewhere() {
  xcb_generic_error_t* e = nullptr;
  base::Error err;
  auto f =
      d->await(xcb_get_input_focus_reply(d->conn, xcb_get_input_focus(d->conn), &e), e, "GetInputFocus", &err);
  // None and PointerRoot say nothing about who had the key.
  return f && f->focus != id_ && f->focus != XCB_NONE && f->focus != XCB_INPUT_FOCUS_POINTER_ROOT;
}

void x11Window::keyTarget(x11HeldKey* held) {
  held->target = 0;
  held->child = 0;
  held->mask = 0;
  const xcb_window_t root = d->screen->root;
  xcb_window_t cur = id_;
  xcb_window_t ownParent = 0;
  for (int depth = 0; depth < 64; depth++) {
    xcb_generic_error_t* e = nullptr;
    base::Error err;
    auto tree = d->await(xcb_query_tree_reply(d->conn, xcb_query_tree(d->conn, cur), &e), e, "QueryTree", &err);
    if (!tree) return;
    const xcb_window_t parent = tree->parent;
    if (depth == 0) ownParent = parent;
    if (parent == 0 || parent == root) {
      held->target = ownParent == root ? 0 : ownParent;
      held->child = id_;
      held->mask = 0;
      return;
    }
    auto attrs = d->await(xcb_get_window_attributes_reply(d->conn, xcb_get_window_attributes(d->conn, parent), &e), e,
                          "GetWindowAttributes", &err);
    if (!attrs) return;
    if (attrs->all_event_masks & XCB_EVENT_MASK_KEY_PRESS) {
      held->target = parent;
      held->child = cur;
      held->mask = XCB_EVENT_MASK_KEY_PRESS;
      return;
    }
    if (attrs->do_not_propagate_mask & XCB_EVENT_MASK_KEY_PRESS) return;
    cur = parent;
  }
}

void x11Window::forwardKey(const xcb_key_press_event_t* e, bool press, const x11HeldKey& held) {
  if (held.target == 0) return;
  xcb_generic_error_t* err = nullptr;
  base::Error failure;
  auto t = d->await(xcb_translate_coordinates_reply(
                        d->conn, xcb_translate_coordinates(d->conn, e->event, held.target, e->event_x, e->event_y), &err),
                    err, "TranslateCoordinates", &failure);
  if (!t) return;
  xcb_key_press_event_t out;
  std::memset(&out, 0, sizeof out);
  out.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
  out.detail = e->detail;
  out.sequence = e->sequence;
  out.time = e->time;
  out.root = e->root;
  out.event = held.target;
  out.child = held.child;
  out.root_x = e->root_x;
  out.root_y = e->root_y;
  out.event_x = t->dst_x;
  out.event_y = t->dst_y;
  out.state = e->state;
  out.same_screen = e->same_screen;
  uint32_t mask = held.mask;
  if (!press) mask = held.mask ? XCB_EVENT_MASK_KEY_RELEASE : 0;
  static_assert(sizeof out == 32);
  xcb_send_event(d->conn, 0, held.target, mask, reinterpret_cast<const char*>(&out));
  xcb_flush(d->conn);
  d->addEcho(x11KeyID{press, e->detail, e->time});
}

}  // namespace tarvik::native
