// Popup windows: override-redirect top-level windows on the child's
// connection that grab pointer and keyboard while they are open.
#include <algorithm>

#include "tarvik/pkg/ui/native/x11.h"

namespace tarvik::native {

namespace {
// Opens a popup at the pointer or at a point in the opener's window, and tears it down again. The
// popup is created, registered and mapped on the connection it shares with its opener, and counts
// as open only once both grabs succeed. The display's window map refers to its backend by raw
// pointer, while the opener's list holds a shared reference that closing takes out again.
const base::Error errGrab = base::Error::New("native: popup could not grab input");
}  // namespace

std::expected<std::shared_ptr<Window>, base::Error> x11Window::openPopup(Window& opener, const PopupOptions& opts) {
  if (passive) return std::unexpected(ErrUnsupported);
  if (dead || !d->conn) return std::unexpected(ErrParentGone);
  xcb_connection_t* c = d->conn;
  const xcb_window_t root = d->screen->root;

  int x = 0, y = 0;
  base::Error err;
  xcb_generic_error_t* e = nullptr;
  if (opts.AtPointer) {
    auto p = d->await(xcb_query_pointer_reply(c, xcb_query_pointer(c, id_), &e), e, "QueryPointer", &err);
    if (!p) return std::unexpected(err);
    x = p->root_x;
    y = p->root_y;
  } else {
    // The popup is a child of the root window, so a point given relative to this window must
    // become root coordinates first.
    auto t = d->await(xcb_translate_coordinates_reply(
                          c, xcb_translate_coordinates(c, id_, root, static_cast<int16_t>(opts.At.X),
                                                       static_cast<int16_t>(opts.At.Y)),
                          &e),
                      e, "TranslateCoordinates", &err);
    if (!t) return std::unexpected(err);
    x = t->dst_x;
    y = t->dst_y;
  }
  // Keep it on the screen; one larger than the screen starts at its edge.
  x = std::max(0, std::min(x, d->screen->width_in_pixels - opts.Size.Width));
  // On a screen 1080 high, a popup 300 high asked for at 900 moves to 780; one 1200 high gives
  // -120 and so starts at 0.
  y = std::max(0, std::min(y, d->screen->height_in_pixels - opts.Size.Height));

  const xcb_window_t pid = xcb_generate_id(c);
  if (pid == static_cast<xcb_window_t>(-1)) return std::unexpected(d->connectionError());

  std::shared_ptr<Window> pw(new Window(opts.Handler));
  // Weak, because the opener's list holds the popup strongly and a strong link back would form a
  // cycle.
  pw->owner_ = opener.weak_from_this();
  auto xw = std::make_unique<x11Window>(d, pw.get(), pid);
  // Must be set before eventMask() is called below, which selects the popup events by it. close()
  // also tests it: without it, closing the popup would disconnect the shared connection.
  xw->popup = true;
  xw->width = opts.Size.Width;
  xw->height = opts.Size.Height;

  // A window whose depth differs from its parent's (a depth-32 host on a
  // depth-24 root) needs a border pixel of its own, or the server refuses it.
  const uint32_t values[] = {0, 1, 1, xw->eventMask(), d->colormap};
  // The server takes the values in ascending order of mask bit: border pixel 0, override-redirect
  // 1, save-under 1, event mask, colormap.
  err = d->check(xcb_create_window_checked(c, d->depth, pid, root, static_cast<int16_t>(x), static_cast<int16_t>(y),
                                           static_cast<uint16_t>(opts.Size.Width),
                                           static_cast<uint16_t>(opts.Size.Height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                           d->visualID,
                                           XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_SAVE_UNDER |
                                               XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                                           values),
                 "CreateWindow");
  if (err) {
    xw->dead = true;
    return std::unexpected(err);
  }
  x11Window* raw = xw.get();
  pw->backend_ = std::move(xw);
  d->windows[pid] = raw;

  if (!opts.Title.empty()) {
    raw->setProperty(d->atoms.wmName, XCB_ATOM_STRING, 8, static_cast<uint32_t>(opts.Title.size()),
                     opts.Title.data());
  }
  if (base::Error ge = raw->makeGC()) {
    // The popup is not in the opener's list yet, so closePopup() finds no entry to erase but still
    // destroys and unregisters the window.
    pw->closed_ = true;
    raw->close();
    return std::unexpected(ge);
  }
  const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
  xcb_configure_window(c, pid, XCB_CONFIG_WINDOW_STACK_MODE, above);
  // Mapping has to precede the grabs, since the server refuses a grab on a window that is not
  // viewable.
  xcb_map_window(c, pid);

  auto gp = d->await(
      xcb_grab_pointer_reply(c,
                             xcb_grab_pointer(c, 0, pid,
                                              XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                                  XCB_EVENT_MASK_POINTER_MOTION,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                                              XCB_CURRENT_TIME),
                             &e),
      e, "GrabPointer", &err);
  auto gk = d->await(xcb_grab_keyboard_reply(
                         c, xcb_grab_keyboard(c, 0, pid, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), &e),
                     e, "GrabKeyboard", &err);
  // A reply alone is not success: its status may say that another client holds the grab. If just
  // one grab succeeded, close() releases it.
  if (!gp || gp->status != XCB_GRAB_STATUS_SUCCESS || !gk || gk->status != XCB_GRAB_STATUS_SUCCESS) {
    pw->closed_ = true;
    raw->close();
    return std::unexpected(errGrab);
  }
  popups.push_back(pw);
  return pw;
}

void x11Window::closePopup() {
  if (d->conn) {
    xcb_ungrab_keyboard(d->conn, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(d->conn, XCB_CURRENT_TIME);
    if (!dead) xcb_destroy_window(d->conn, id_);
  }
  dead = true;
  d->windows.erase(id_);
  // Keeps the popup alive until this returns even if the owner's list held
  // the last reference.
  std::shared_ptr<Window> self;
  if (std::shared_ptr<Window> owner = w->owner_.lock()) {
    if (auto* ow = dynamic_cast<x11Window*>(owner->backend_.get())) {
      auto it = std::find_if(ow->popups.begin(), ow->popups.end(),
                             [this](const std::shared_ptr<Window>& p) { return p.get() == w; });
      if (it != ow->popups.end()) {
        self = *it;
        // Changes the list that the opener's close() works through, which is why that loop runs
        // over a copy.
        ow->popups.erase(it);
      }
    }
  }
  // Waits until the server has handled the ungrabs and the destroy sent above.
  d->roundTrip();
}

}  // namespace tarvik::native
