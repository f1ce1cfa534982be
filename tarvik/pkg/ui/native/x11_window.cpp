// The X11 connection, the child window and frame presentation.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "tarvik/pkg/ui/native/x11.h"

namespace tarvik::native {

namespace {

const char* errorName(uint8_t code) {
  static const char* const names[] = {"Success",  "BadRequest", "BadValue",    "BadWindow",         "BadPixmap",
                                      "BadAtom",  "BadCursor",  "BadFont",     "BadMatch",          "BadDrawable",
                                      "BadAccess", "BadAlloc",  "BadColormap", "BadGC",             "BadIDChoice",
                                      "BadName",  "BadLength",  "BadImplementation"};
  return code < std::size(names) ? names[code] : "extension error";
}

const base::Error errConnection = base::Error::New("native: X11 connection is closed");
const base::Error errRowTooLong = base::Error::New("native: X11 frame row exceeds request size");

}  // namespace

base::Error x11ErrorOf(xcb_generic_error_t* e, const char* request) {
  x11Error detail{e->error_code, e->major_code, e->minor_code};
  free(e);
  return base::Error::WithDetail(
      base::Format("native: X11 %s failed: %s (error %d)", request, errorName(detail.code), detail.code),
      base::Error(), detail);
}

bool isGoneError(const base::Error& err) {
  const x11Error* x = base::As<x11Error>(err);
  return x && (x->code == XCB_WINDOW || x->code == XCB_DRAWABLE);
}

// ---- x11Display -------------------------------------------------------------

void x11Display::disconnect() {
  if (!conn) return;
  if (drain.joinable()) {
    // Wake the draining task out of its blocking read: once the socket is
    // shut down the library reports the connection as closed and the task
    // returns. Only then may the connection be freed.
    shutdown(xcb_get_file_descriptor(conn), SHUT_RDWR);
    drain.join();
  }
  xcb_disconnect(conn);
  conn = nullptr;
}

base::Error x11Display::connectionError() const { return errConnection; }

bool x11Display::shmUsable() {
  if (shm < 0) {
    roundTrips++;
    const xcb_query_extension_reply_t* ext = conn ? xcb_get_extension_data(conn, &xcb_shm_id) : nullptr;
    shm = ext && ext->present ? 1 : 0;
  }
  return shm == 1;
}

base::Error x11Display::check(xcb_void_cookie_t ck, const char* request) {
  if (!conn) return errConnection;
  roundTrips++;
  if (xcb_generic_error_t* e = xcb_request_check(conn, ck)) return x11ErrorOf(e, request);
  // A broken connection answers every check with "no error".
  if (xcb_connection_has_error(conn)) return errConnection;
  return {};
}

void x11Display::roundTrip() {
  if (!conn) return;
  roundTrips++;
  // The unchecked form keeps the library from recording the request as one
  // whose error it must remember, which would allocate.
  free(xcb_get_input_focus_reply(conn, xcb_get_input_focus_unchecked(conn), nullptr));
}

base::Error x11Display::findVisual(xcb_visualid_t visualID_, uint8_t depth_) {
  const xcb_setup_t* setup = xcb_get_setup(conn);
  const xcb_visualtype_t* found = nullptr;
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem && !found; xcb_depth_next(&d)) {
    if (d.data->depth != depth_) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == visualID_) {
        found = v.data;
        break;
      }
    }
  }
  if (found && found->_class != XCB_VISUAL_CLASS_TRUE_COLOR) {
    return base::Error::New("native: X11 visual is not TrueColor");
  }
  visual = pixfmt::Visual{};
  visual.Depth = depth_;
  visual.MSBFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  if (found) {
    visual.Red = found->red_mask;
    visual.Green = found->green_mask;
    visual.Bl = found->blue_mask;
  }
  visualID = visualID_;
  depth = depth_;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
    if (f.data->depth == depth_) {
      visual.BitsPerPixel = f.data->bits_per_pixel;
      visual.ScanlinePad = f.data->scanline_pad;
    }
  }
  if (visual.BitsPerPixel == 0) return base::Error::New("native: X11 depth has no pixmap format");
  if (!found) return base::Error::New("native: X11 parent visual not found");
  return {};
}

void x11Display::internAtoms() {
  static const char* const names[] = {"_XEMBED", "_XEMBED_INFO", "CLIPBOARD", "UTF8_STRING", "TARVIK_NATIVE_PASTE"};
  xcb_atom_t* slots[] = {&atoms.embed, &atoms.embedInfo, &atoms.clipboard, &atoms.utf8, &atoms.paste};
  xcb_intern_atom_cookie_t cookies[std::size(names)];
  for (size_t i = 0; i < std::size(names); i++) {
    cookies[i] = xcb_intern_atom(conn, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
  }
  for (size_t i = 0; i < std::size(names); i++) {
    xcb_generic_error_t* e = nullptr;
    base::Error err;
    auto r = await(xcb_intern_atom_reply(conn, cookies[i], &e), e, "InternAtom", &err);
    *slots[i] = r ? r->atom : 0;
  }
  atoms.wmName = XCB_ATOM_WM_NAME;
}

base::Error x11Display::loadKeymap() {
  if (!conn) return errConnection;
  const xcb_setup_t* setup = xcb_get_setup(conn);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  base::Error err;
  xcb_generic_error_t* e = nullptr;
  auto km = await(xcb_get_keyboard_mapping_reply(
                      conn, xcb_get_keyboard_mapping(conn, setup->min_keycode, static_cast<uint8_t>(count)), &e),
                  e, "GetKeyboardMapping", &err);
  if (!km) return err;
  keymap = x11Keymap{};
  keymap.minKeycode = setup->min_keycode;
  keymap.perCode = km->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(km.get());
  keymap.syms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(km.get()));

  auto mm = await(xcb_get_modifier_mapping_reply(conn, xcb_get_modifier_mapping(conn), &e), e, "GetModifierMapping",
                  &err);
  if (!mm) return err;
  keymap.setModifiers(xcb_get_modifier_mapping_keycodes(mm.get()), mm->keycodes_per_modifier);
  return {};
}

x11Window* x11Display::find(xcb_window_t id) const {
  auto it = windows.find(id);
  return it == windows.end() ? nullptr : it->second;
}

// ---- x11Window ---------------------------------------------------------------

x11Window::x11Window(std::shared_ptr<x11Display> d_, Window* w_, xcb_window_t id) : d(std::move(d_)), w(w_), id_(id) {}

x11Window::~x11Window() {
  releaseFrame();
  auto it = d->windows.find(id_);
  if (it != d->windows.end() && it->second == this) d->windows.erase(it);
}

uint32_t x11Window::eventMask() const {
  if (passive) return 0;
  if (popup) return x11PopupEvents;
  return input != 0 ? x11BaseEvents | x11InputEvents : x11BaseEvents;
}

base::Error x11Window::childError(base::Error err) {
  if (isGoneError(err)) {
    dead = true;
    return ErrParentGone;
  }
  return err;
}

base::Error x11Window::setProperty(xcb_atom_t property, xcb_atom_t type, uint8_t format, uint32_t count,
                                   const void* data) {
  if (!passive) {
    xcb_change_property(d->conn, XCB_PROP_MODE_REPLACE, id_, property, type, format, count, data);
    return {};
  }
  base::Error err = d->check(
      xcb_change_property_checked(d->conn, XCB_PROP_MODE_REPLACE, id_, property, type, format, count, data),
      "ChangeProperty");
  return err ? childError(err) : err;
}

base::Error x11Window::makeGC() {
  const xcb_gcontext_t id = xcb_generate_id(d->conn);
  if (id == static_cast<xcb_gcontext_t>(-1)) return d->connectionError();
  gc = id;
  const uint32_t values[] = {0};
  return d->check(xcb_create_gc_checked(d->conn, gc, id_, XCB_GC_GRAPHICS_EXPOSURES, values), "CreateGC");
}

base::Error x11Window::present(const Image& img, std::span<const Rect> rects) {
  if (dead || !d->conn) return ErrParentGone;
  const int stride = d->visual.Stride(width);
  if (passive && d->maxRows < static_cast<uint32_t>(stride)) return errRowTooLong;
  const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
  if (frame.size() != size || frame.data() == nullptr) {
    allocateFrame(size);
    frameOK = false;
  }
  const Rect whole{0, 0, width, height};
  // Only rectangles of a frame that fits the window over a valid stored
  // frame are converted on their own; anything else converts everything.
  const bool partial = img.Width() == width && img.Height() == height && frameOK &&
                       !(rects.size() == 1 && rects[0] == img.Bounds);
  std::span<const Rect> todo(&whole, 1);
  // Rectangles in window coordinates, clipped to the window; kept between
  // frames so that presenting allocates nothing once it has seen the most.
  if (partial) {
    clipped.clear();
    for (const Rect& r : rects) {
      Rect c{std::clamp(r.X0 - img.Bounds.X0, 0, width), std::clamp(r.Y0 - img.Bounds.Y0, 0, height),
             std::clamp(r.X1 - img.Bounds.X0, 0, width), std::clamp(r.Y1 - img.Bounds.Y0, 0, height)};
      if (c.X0 < c.X1 && c.Y0 < c.Y1) clipped.push_back(c);
    }
    todo = clipped;
  }
  awaitShmRead();
  for (const Rect& r : todo) {
    if (base::Error err = d->visual.ConvertRect(frame, img, width, height, r)) return err;
  }
  if (passive) {
    base::Error err = presentBackground();
    frameOK = !err;
    return err;
  }
  frameOK = true;
  for (const Rect& r : todo) {
    uint32_t first = 0;
    if (base::Error err = putRect(id_, r, &first)) return err;
    if (!partial) wholeSequence = first;
  }
  // Sent without waiting, but sent now: the host's timer may not pump again
  // for a while.
  xcb_flush(d->conn);
  return {};
}

base::Error x11Window::put(xcb_drawable_t drawable, int y0, int y1) {
  base::Error err = putRect(drawable, Rect{0, y0, width, y1});
  if (!passive) xcb_flush(d->conn);
  return err;
}

base::Error x11Window::putRect(xcb_drawable_t drawable, Rect r, uint32_t* sequence) {
  const int stride = d->visual.Stride(width);
  if (stride <= 0 || r.X0 >= r.X1 || r.Y0 >= r.Y1) return {};
  if (shm.addr) {
    // One request for the whole rectangle: the server reads the pixels from
    // the segment, so the request size does not limit it.
    auto send = passive ? xcb_shm_put_image_checked : xcb_shm_put_image;
    const xcb_void_cookie_t ck =
        send(d->conn, drawable, gc, static_cast<uint16_t>(width), static_cast<uint16_t>(height),
             static_cast<uint16_t>(r.X0), static_cast<uint16_t>(r.Y0), static_cast<uint16_t>(r.Dx()),
             static_cast<uint16_t>(r.Dy()), static_cast<int16_t>(r.X0), static_cast<int16_t>(r.Y0), d->depth,
             XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shm.seg, 0);
    if (sequence) *sequence = ck.sequence;
    if (passive) return d->check(ck, "ShmPutImage");
    shmPutSequence = ck.sequence;
    shmPutPending = true;
    return {};
  }

  // Whole rows go straight from the frame; a narrower rectangle's rows are
  // packed into a band of their own first.
  const bool wholeRows = r.X0 == 0 && r.X1 == width;
  const int rowBytes = wholeRows ? stride : d->visual.Stride(r.Dx());
  const size_t skip = static_cast<size_t>(r.X0) * d->visual.BitsPerPixel / 8;
  const size_t copy = static_cast<size_t>(r.Dx()) * d->visual.BitsPerPixel / 8;
  const int rowsPerRequest = std::max(1, static_cast<int>(d->maxRows / static_cast<uint32_t>(rowBytes)));
  // Passive: send every band, then collect the answers in order.
  std::vector<xcb_void_cookie_t> cookies;
  for (int y = r.Y0; y < r.Y1; y += rowsPerRequest) {
    const int n = std::min(rowsPerRequest, r.Y1 - y);
    const uint8_t* data = frame.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
    if (!wholeRows) {
      band.resize(static_cast<size_t>(n) * static_cast<size_t>(rowBytes));
      for (int i = 0; i < n; i++) {
        std::memcpy(band.data() + static_cast<size_t>(i) * static_cast<size_t>(rowBytes),
                    data + static_cast<size_t>(i) * static_cast<size_t>(stride) + skip, copy);
      }
      data = band.data();
    }
    auto send = passive ? xcb_put_image_checked : xcb_put_image;
    const xcb_void_cookie_t ck =
        send(d->conn, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc, static_cast<uint16_t>(r.Dx()), static_cast<uint16_t>(n),
             static_cast<int16_t>(r.X0), static_cast<int16_t>(y), 0, d->depth,
             static_cast<uint32_t>(n) * static_cast<uint32_t>(rowBytes), data);
    if (sequence && y == r.Y0) *sequence = ck.sequence;
    if (passive) cookies.push_back(ck);
  }
  base::Error first;
  for (xcb_void_cookie_t ck : cookies) {
    base::Error err = d->check(ck, "PutImage");
    if (err && !first) first = err;
  }
  return first;
}

void x11Window::awaitShmRead() {
  if (!shmPutPending) return;
  shmPutPending = false;
  // Any answer to a later request means the server has handled the put. The
  // event pump's round trip of every tick usually provides one, so this
  // rarely waits.
  void* reply = nullptr;
  xcb_generic_error_t* e = nullptr;
  if (xcb_poll_for_reply(d->conn, shmPutSequence, &reply, &e)) {
    free(reply);
    free(e);
    return;
  }
  d->roundTrip();
}

void x11Window::allocateFrame(size_t size) {
  releaseFrame();
  if (d->shmUsable() && attachShm(size)) {
    frame = std::span<uint8_t>(shm.addr, size);
    return;
  }
  heapFrame.assign(size, 0);
  frame = heapFrame;
}

bool x11Window::attachShm(size_t size) {
  // A new segment reads as zeros, like a fresh heap frame.
  const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* addr = shmat(id, nullptr, 0);
  base::Error err;
  xcb_shm_seg_t seg = 0;
  if (addr == reinterpret_cast<void*>(-1)) {
    addr = nullptr;
    err = d->connectionError();
  } else {
    seg = xcb_generate_id(d->conn);
    err = seg == static_cast<xcb_shm_seg_t>(-1)
              ? d->connectionError()
              : d->check(xcb_shm_attach_checked(d->conn, seg, static_cast<uint32_t>(id), 1), "ShmAttach");
  }
  // Attached or not, the segment needs no name any more: it lives while
  // someone has it attached.
  shmctl(id, IPC_RMID, nullptr);
  if (err) {
    // A server that cannot attach (a remote one, another IPC namespace, a
    // refusal) will not do so for the next frame either.
    if (addr) shmdt(addr);
    d->shm = 0;
    return false;
  }
  shm = x11ShmSegment{seg, static_cast<uint8_t*>(addr), size};
  return true;
}

void x11Window::releaseFrame() {
  frame = {};
  heapFrame = std::vector<uint8_t>();
  shmPutPending = false;
  if (!shm.addr) return;
  if (d->conn && !xcb_connection_has_error(d->conn)) {
    xcb_shm_detach(d->conn, shm.seg);
    xcb_flush(d->conn);
  }
  shmdt(shm.addr);
  shm = x11ShmSegment{};
}

base::Error x11Window::presentBackground() {
  const xcb_pixmap_t pixmap = xcb_generate_id(d->conn);
  if (pixmap == static_cast<xcb_pixmap_t>(-1)) return d->connectionError();
  base::Error err = d->check(xcb_create_pixmap_checked(d->conn, d->depth, pixmap, id_, static_cast<uint16_t>(width),
                                                       static_cast<uint16_t>(height)),
                             "CreatePixmap");
  if (err) return childError(err);
  struct freePixmap {
    x11Display* d;
    xcb_pixmap_t p;
    ~freePixmap() { d->check(xcb_free_pixmap_checked(d->conn, p), "FreePixmap"); }
  } guard{d.get(), pixmap};

  if (base::Error e = put(pixmap, 0, height)) return e;
  const uint32_t back[] = {pixmap};
  err = d->check(xcb_change_window_attributes_checked(d->conn, id_, XCB_CW_BACK_PIXMAP, back),
                 "ChangeWindowAttributes");
  if (!err) {
    const uint32_t size[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    err = d->check(xcb_configure_window_checked(d->conn, id_, x11SizeMask, size), "ConfigureWindow");
  }
  if (!err) err = d->check(xcb_map_window_checked(d->conn, id_), "MapWindow");
  if (!err) err = d->check(xcb_clear_area_checked(d->conn, 0, id_, 0, 0, 0, 0), "ClearArea");
  return err ? childError(err) : err;
}

base::Error x11Window::resize(Size s) {
  if (dead || !d->conn) return ErrParentGone;
  if (passive) {
    xcb_generic_error_t* e = nullptr;
    base::Error err;
    auto r = d->await(xcb_get_window_attributes_reply(d->conn, xcb_get_window_attributes(d->conn, id_), &e), e,
                      "GetWindowAttributes", &err);
    if (!r) return childError(err);
  }
  if (s.Width != width || s.Height != height) {
    width = s.Width;
    height = s.Height;
    frameOK = false;
    if (!passive) {
      const uint32_t size[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
      xcb_configure_window(d->conn, id_, x11SizeMask, size);
      xcb_flush(d->conn);
    }
  }
  return {};
}

void x11Window::setInput(InputMask mask) {
  if (passive) return;
  input = mask;
  if (dead || !d->conn) return;
  const uint32_t values[] = {eventMask()};
  xcb_change_window_attributes(d->conn, id_, XCB_CW_EVENT_MASK, values);
  xcb_flush(d->conn);
}

bool x11Window::alive() {
  if (dead || !d->conn) return false;
  xcb_generic_error_t* e = nullptr;
  base::Error err;
  auto r = d->await(xcb_get_window_attributes_reply(d->conn, xcb_get_window_attributes(d->conn, id_), &e), e,
                    "GetWindowAttributes", &err);
  return r != nullptr;
}

void x11Window::close() {
  releaseFrame();
  if (popup) {
    closePopup();
    return;
  }
  // Popups go first: they hold grabs and share the connection.
  std::vector<std::shared_ptr<Window>> open = popups;
  for (const std::shared_ptr<Window>& p : open) {
    if (!p->closed_) {
      p->closed_ = true;
      p->backend_->close();
    }
  }
  popups.clear();
  if (!dead && d->conn) {
    if (passive) {
      d->check(xcb_destroy_window_checked(d->conn, id_), "DestroyWindow");
    } else {
      xcb_destroy_window(d->conn, id_);
      d->roundTrip();
    }
  }
  dead = true;
  d->windows.erase(id_);
  d->disconnect();
}

bool x11Window::capture() {
  if (passive || dead || !d->conn) return false;
  xcb_generic_error_t* e = nullptr;
  base::Error err;
  // A button pressed in this window makes the server hold the pointer for it
  // (pointer events and presses of other buttons included, as the window
  // selects them) until the last button is released, and the hold ends with
  // that release itself. A grab made now would instead last until this
  // window is pumped again, and whatever was pressed meanwhile (a click on
  // the host, or on a selector right after a drag) would come here or, with
  // the grab's mask, be dropped.
  auto p = d->await(xcb_query_pointer_reply(d->conn, xcb_query_pointer(d->conn, id_), &e), e, "QueryPointer", &err);
  if (!p) return false;
  constexpr uint16_t anyButton = XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 | XCB_BUTTON_MASK_4 |
                                 XCB_BUTTON_MASK_5;
  if (p->mask & anyButton) return true;
  auto r = d->await(
      xcb_grab_pointer_reply(d->conn,
                             xcb_grab_pointer(d->conn, 0, id_,
                                              XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                                  XCB_EVENT_MASK_BUTTON_MOTION,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                                              XCB_CURRENT_TIME),
                             &e),
      e, "GrabPointer", &err);
  grabbed = r && r->status == XCB_GRAB_STATUS_SUCCESS;
  return grabbed;
}

void x11Window::releaseCapture() {
  // Ending the server's hold of a press is never needed, and an ungrab could
  // end the hold of a newer press instead.
  if (!grabbed) return;
  grabbed = false;
  if (dead || !d->conn) return;
  xcb_ungrab_pointer(d->conn, XCB_CURRENT_TIME);
  xcb_flush(d->conn);
}

std::pair<Modifiers, uint32_t> x11Window::modifiers() {
  if (dead || !d->conn) return {0, 0};
  xcb_generic_error_t* e = nullptr;
  base::Error err;
  auto r = d->await(xcb_query_pointer_reply(d->conn, xcb_query_pointer(d->conn, id_), &e), e, "QueryPointer", &err);
  if (!r) return {0, 0};
  return {x11Modifiers(r->mask), r->mask};
}

}  // namespace tarvik::native
