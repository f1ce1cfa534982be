/*
 * Opens an X11 child window inside a host's window and gives callers a handle to it. Open checks
 * its arguments, creates the Window and has openX11 connect, examine the parent, create and map
 * the child and return the backend that the Window then owns. From there the Window methods test
 * closed_ and forward to the backend, while events come back through dispatch to the handler.
 * closed_ is set once and never cleared, so a closed Window stays closed.
 */
#include "tarvik/pkg/ui/native/native.h"

#include "base/format.h"
#include "tarvik/pkg/ui/native/x11.h"

namespace tarvik::native {

const base::Error ErrClosed = base::Error::New("native: window closed");
const base::Error ErrParentGone = base::Error::New("native: parent window is gone");
const base::Error ErrUnsupported = base::Error::New("native: unsupported");

namespace {
const base::Error errInvalidOpen = base::Error::New("native: invalid parent or size");
const base::Error errInvalidSize = base::Error::New("native: invalid size");
const base::Error errInvalidPopupSize = base::Error::New("native: invalid popup size");

// Declared ahead of its definition because Open, which sits between the two unnamed namespace
// blocks, calls it.
std::expected<std::unique_ptr<backend>, base::Error> openX11(Window& w, uintptr_t parent, const Options& opts);
}  // namespace

Window::~Window() {
  // Nothing may outlive the handle: a forgotten window still releases its
  // grabs, its X11 window and its connection.
  if (!closed_ && backend_) {
    // Set before the backend closes, so that dispatch refuses any event that arrives meanwhile.
    closed_ = true;
    backend_->close();
  }
}

// Like the other forwarding methods, this uses backend_ without a null check: Open returns a
// Window only after storing its backend.
base::Error Window::Resize(Size s) {
  if (closed_) return ErrClosed;
  if (s.Width <= 0 || s.Height <= 0) return errInvalidSize;
  return backend_->resize(s);
}

std::expected<std::shared_ptr<Window>, base::Error> Window::OpenPopup(const PopupOptions& opts) {
  if (closed_) return std::unexpected(ErrClosed);
  if (opts.Size.Width <= 0 || opts.Size.Height <= 0) return std::unexpected(errInvalidPopupSize);
  return backend_->openPopup(*this, opts);
}

base::Error Window::Present(const Image& img) { return PresentRects(img, std::span<const Rect>(&img.Bounds, 1)); }

// With image bounds 0 to 800 across, a rectangle covering rows 5 to 9 becomes {0, 5, 800, 9}
// whatever its X0 and X1 are.
base::Error Window::PresentRect(const Image& img, Rect r) {
  // Whole rows: the rectangle's horizontal extent is not used.
  const Rect rows{img.Bounds.X0, r.Y0, img.Bounds.X1, r.Y1};
  // The span points at a local variable and is valid only for the duration of this call.
  return PresentRects(img, std::span<const Rect>(&rows, 1));
}

base::Error Window::PresentRects(const Image& img, std::span<const Rect> rects) {
  if (closed_) return ErrClosed;
  return backend_->present(img, rects);
}

int Window::Pump(int limit) {
  if (closed_) return 0;
  return backend_->pump(limit);
}

void Window::SetInput(InputMask mask) {
  if (!closed_) backend_->setInput(mask);
}

bool Window::Capture() { return !closed_ && backend_->capture(); }

void Window::ReleaseCapture() {
  if (!closed_) backend_->releaseCapture();
}

// The backend returns the translated modifiers first and the raw X11 mask second.
uint32_t Window::RawModifiers() {
  if (closed_) return 0;
  return backend_->modifiers().second;
}

bool Window::Alive() { return !closed_ && backend_->alive(); }

// Calling it again does nothing, even from within the backend's own close, because closed_ is
// already set. backend_ is kept, not reset.
void Window::Close() {
  if (closed_) return;
  closed_ = true;
  if (backend_) backend_->close();
}

// Tests backend_ and not closed_, so the backend is still asked after Close.
uint32_t Window::X11Window() const { return backend_ ? backend_->id() : 0; }

uint64_t Window::X11RoundTrips() const { return backend_ ? backend_->roundTrips() : 0; }

bool Window::dispatch(const Event& ev) {
  if (closed_ || !handler_) return false;
  // The handler may close this window or drop the last reference to it;
  // keep it alive until the handler has returned.
  std::shared_ptr<Window> keep = weak_from_this().lock();
  // keep is released after the handler's answer is taken. If it was the last reference, the Window
  // and the backend it owns are destroyed on return, so a caller that goes on using them must hold
  // its own reference.
  return handler_(*this, ev);
}

std::expected<std::shared_ptr<Window>, base::Error> Open(Platform platform, uintptr_t parent, Options opts) {
  // Comes before the platform test, so a zero parent or an empty size gives errInvalidOpen even
  // for an unknown platform.
  if (parent == 0 || opts.Size.Width <= 0 || opts.Size.Height <= 0) return std::unexpected(errInvalidOpen);
  // The constructor is private, which rules out make_shared; the Window must belong to a
  // shared_ptr because dispatch uses weak_from_this.
  std::shared_ptr<Window> w(new Window(std::move(opts.Handler)));
  if (platform != X11EmbedWindowID) return std::unexpected(ErrUnsupported);
  auto b = openX11(*w, parent, opts);
  // w is dropped here with backend_ still null, which its destructor allows for.
  if (!b) return std::unexpected(b.error());
  w->backend_ = std::move(*b);
  return w;
}

namespace {

// Opens the connection and the child window (the XEmbed client).
std::expected<std::unique_ptr<backend>, base::Error> openX11(Window& w, uintptr_t parentID, const Options& opts) {
  // X11 window identifiers are 29 bits; anything larger cannot name one.
  if (parentID > 0xFFFFFFFFu) return std::unexpected(ErrParentGone);
  const auto parent = static_cast<xcb_window_t>(parentID);

  auto d = std::make_shared<x11Display>();
  // libxcb prints nothing of its own, so there is no diagnostic output to
  // silence before connecting.
  d->conn = xcb_connect(nullptr, nullptr);
  // xcb_connect does not return null on failure but a connection in an error state, so this test
  // is the one that counts.
  if (int code = xcb_connection_has_error(d->conn)) {
    const char* display = getenv("DISPLAY");
    base::Error err = base::Errorf("native: cannot connect to the X server %q: %s", display ? display : "",
                                   code == XCB_CONN_CLOSED_PARSE_ERR ? "invalid display name"
                                   : code == XCB_CONN_CLOSED_INVALID_SCREEN ? "invalid screen"
                                   : code == XCB_CONN_CLOSED_MEM_INSUFFICIENT ? "out of memory"
                                   : "connection refused or closed");
    return std::unexpected(err);
  }

  if (opts.X11Passive) {
    // Nobody pumps a passive window; drain its queue so that events and late
    // errors do not pile up. The task ends when the connection is shut down.
    xcb_connection_t* c = d->conn;
    // Captures the bare connection and not d: a shared reference held by the thread would keep
    // alive the very display whose shutdown ends the loop. xcb_wait_for_event returns null once
    // the connection fails.
    d->drain = std::thread([c] {
      while (xcb_generic_event_t* e = xcb_wait_for_event(c)) free(e);
    });
  }

  // Every way out below drops d, which closes the connection; the server then
  // destroys anything this connection created.
  const xcb_setup_t* setup = xcb_get_setup(d->conn);
  base::Error err;
  xcb_generic_error_t* e = nullptr;
  auto attrs = d->await(xcb_get_window_attributes_reply(d->conn, xcb_get_window_attributes(d->conn, parent), &e), e,
                        "GetWindowAttributes", &err);
  // Any failure to read the parent is reported as ErrParentGone; the detail in err is not passed
  // on.
  if (!attrs) return std::unexpected(ErrParentGone);
  auto geom = d->await(xcb_get_geometry_reply(d->conn, xcb_get_geometry(d->conn, parent), &e), e, "GetGeometry", &err);
  if (!geom) return std::unexpected(ErrParentGone);
  // X11 does not allow an InputOutput child inside an InputOnly window.
  if (attrs->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
    return std::unexpected(base::Error::New("native: X11 parent is not an InputOutput window"));
  }
  // The parent need not be on the default screen, so its screen is found by matching root windows.
  for (auto it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it)) {
    if (it.data->root == geom->root) {
      d->screen = it.data;
      break;
    }
  }
  if (!d->screen) return std::unexpected(base::Error::New("native: X11 parent's screen not found"));
  // The child is created with the parent's depth and visual, so the parent's pixel format is the
  // one to look up.
  if (base::Error fe = d->findVisual(attrs->visual, geom->depth)) return std::unexpected(fe);
  d->colormap = attrs->colormap;
  // maximum_request_length counts units of four bytes: 65535 gives 262140 bytes, and 262116 once
  // 24 are taken off.
  d->maxRows = static_cast<uint32_t>(setup->maximum_request_length) * 4 - 24;
  if (!opts.X11Passive) {
    if (base::Error ke = d->loadKeymap()) return std::unexpected(ke);
  }
  // Must precede the setProperty calls below, which use these atoms.
  d->internAtoms();

  const xcb_window_t id = xcb_generate_id(d->conn);
  if (id == static_cast<xcb_window_t>(-1)) return std::unexpected(d->connectionError());
  auto xw = std::make_unique<x11Window>(d, &w, id);
  xw->input = opts.Input;
  xw->passive = opts.X11Passive;

  // The values must stand in the order of their mask bits, lowest first: back pixel, border pixel,
  // event mask.
  const uint32_t values[] = {0, 0, xw->eventMask()};
  err = d->check(xcb_create_window_checked(d->conn, XCB_COPY_FROM_PARENT, id, parent, 0, 0,
                                           static_cast<uint16_t>(opts.Size.Width),
                                           static_cast<uint16_t>(opts.Size.Height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                           XCB_COPY_FROM_PARENT,
                                           XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK, values),
                 "CreateWindow");
  if (err) {
    // The server made no window under id, so the object is marked dead before the return destroys
    // it.
    xw->dead = true;
    return std::unexpected(ErrParentGone);
  }
  // Registered only after the server accepted the window. The map holds a plain pointer; ownership
  // stays with xw and passes to the caller at the end.
  d->windows[id] = xw.get();

  if (!opts.Title.empty()) {
    err = xw->setProperty(d->atoms.wmName, XCB_ATOM_STRING, 8, static_cast<uint32_t>(opts.Title.size()),
                          opts.Title.data());
    if (err) return std::unexpected(err);
  }
  const uint32_t info[] = {0, 1};  // XEmbed version 0, XEMBED_MAPPED
  // The count is in 32-bit items, not bytes. The property is written before the window is mapped,
  // so it is in place when the window appears.
  err = xw->setProperty(d->atoms.embedInfo, d->atoms.embedInfo, 32, 2, info);
  if (err) return std::unexpected(err);

  if (base::Error ge = xw->makeGC()) {
    if (xw->passive) return std::unexpected(xw->childError(ge));
    xw->close();
    return std::unexpected(ge);
  }
  xw->width = opts.Size.Width;
  xw->height = opts.Size.Height;
  if (!xw->passive) {
    xcb_map_window(d->conn, id);
    // Nothing after the map request waits for a reply, so without the flush it could stay in the
    // client's output buffer.
    xcb_flush(d->conn);
  }
  return std::unique_ptr<backend>(std::move(xw));
}

}  // namespace
}  // namespace tarvik::native
