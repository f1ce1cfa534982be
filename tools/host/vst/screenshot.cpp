/*
 * Renders a plug-in's editor into a host-owned X11 window and saves its pixels as a PNG.
 * TakeScreenshot sizes the view, picks the running X server or starts a PrivateServer, creates the
 * host window and attaches the view with a Frame. Frame is both the plug-in's frame and its run
 * loop: the plug-in registers timers and descriptors there, and repeated RunOnce calls drive its
 * drawing. Between those calls the editor's child window is found and grabbed until it has the
 * expected size, shows content and has stopped changing. Teardown runs in the reverse order: view,
 * host window, connection, DISPLAY, then the server.
 */
#include "tools/host/vst/screenshot.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/format.h"
#include "tools/host/media/image.h"

namespace tools::host {

namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// A private X server for machines without a display.

class PrivateServer {
 public:
  // Forks and execs Xvfb, then waits for the display number it writes to the -displayfd pipe.
  // Letting the server choose the number avoids guessing one that is taken. The call blocks until
  // the number arrives, the server exits or 30 s pass.
  static std::expected<std::unique_ptr<PrivateServer>, base::Error> Start(int width, int height) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(base::Errorf("pipe: %s", std::strerror(errno)));
    std::string screen = base::Format("%dx%dx24", width, height);
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    // The argument array is built before the fork because the child may not allocate memory. The
    // pointers refer to the strings in args, which must not change from here on.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The child reports a failed exec through this pipe; a successful exec
    // closes it.
    int failure[2];
    if (pipe2(failure, O_CLOEXEC) != 0) {
      const int err = errno;
      close(fds[0]);
      close(fds[1]);
      if (devnull >= 0) close(devnull);
      return std::unexpected(base::Errorf("pipe: %s", std::strerror(err)));
    }
    // The server must not outlive the host, however the host ends (a signal,
    // SIGKILL included): the kernel sends it SIGTERM when the thread that
    // started it ends, and screenshots start it on the main thread, whose end
    // is the process's. Between fork and exec the child calls only
    // async-signal-safe functions.
    const pid_t parent = getpid();
    // All signals are blocked across the fork so that none of the host's handlers can run in the
    // child before it has reset them. The parent gets its old mask back right after the fork.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // If the parent died before prctl took effect, no death signal would ever come. A changed
      // parent id reveals that case.
      if (getppid() != parent) _exit(127);  // the host ended before the line above
      // Descriptor flags belong to each process, so the parent's copy of the write end stays
      // close-on-exec.
      fcntl(fds[1], F_SETFD, 0);            // keeps the write end across exec
      if (devnull >= 0) {
        dup2(devnull, 1);
        dup2(devnull, 2);
      }
      // Ignored signals and the signal mask both survive exec, so the server would otherwise start
      // with the host's ignored signals and with everything blocked, including the SIGTERM used to
      // stop it.
      for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execvp(argv[0], argv.data());
      const int err = errno;
      // Reached only when execvp returned, which means it failed. The parent reads this errno
      // value as the reason.
      ssize_t ignored = write(failure[1], &err, sizeof err);
      (void)ignored;
      _exit(127);
    }
    // Saved at once, since the calls that follow may overwrite errno.
    const int forkError = pid < 0 ? errno : 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (devnull >= 0) close(devnull);
    close(fds[1]);
    // The parent has to drop its own write end, or the read below would never see end of file
    // after a successful exec.
    close(failure[1]);
    int execError = 0;
    if (pid > 0) {
      ssize_t n;
      // Blocks until the child has either exec'd, which gives 0 bytes, or failed, which gives one
      // whole int.
      do n = read(failure[0], &execError, sizeof execError); while (n < 0 && errno == EINTR);
      if (n != static_cast<ssize_t>(sizeof execError)) execError = 0;
      // A child that failed to exec is exiting, so it is reaped here; no PrivateServer exists yet
      // to do it.
      if (execError != 0) waitpid(pid, nullptr, 0);
    }
    close(failure[0]);
    if (pid < 0 || execError != 0) {
      close(fds[0]);
      return std::unexpected(base::Errorf("no DISPLAY is set and Xvfb cannot be started: %s (install the xvfb package)",
                                          std::strerror(pid < 0 ? forkError : execError)));
    }
    // From here the object owns the process, so an early return stops the server through the
    // destructor.
    std::unique_ptr<PrivateServer> s(new PrivateServer(pid));
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // The newline marks the number as complete; a read may deliver only part of it. The 100 ms
    // poll slices let the loop notice a server that exits without writing.
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        // The process has just been reaped and its id may be reused, so the destructor must not
        // signal it.
        s->pid_ = -1;
        close(fds[0]);
        return std::unexpected(base::Errorf("Xvfb stopped before it accepted connections"));
      }
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[16];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n > 0) number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) return std::unexpected(base::Errorf("Xvfb did not start within 30 s"));
    // Takes the text before the newline: "99\n" becomes ":99".
    s->display_ = std::string(1, ':').append(number, 0, number.find('\n'));
    return s;
  }

  // Asks the server to end and gives it about 3 s (300 waits of 10 ms) before killing it. Each
  // path waits for the process, so no zombie is left.
  ~PrivateServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 300; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  const std::string& Display() const { return display_; }

 private:
  explicit PrivateServer(pid_t pid) : pid_(pid) {}
  // The server's process id, or -1 once it has been reaped.
  pid_t pid_;
  std::string display_;
};

// Sets DISPLAY for the plug-in (which connects on its own) and restores it.
class DisplayVariable {
 public:
  explicit DisplayVariable(const std::string& value) {
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("DISPLAY")) old_ = old;
    setenv("DISPLAY", value.c_str(), 1);
  }
  ~DisplayVariable() {
    if (old_) {
      setenv("DISPLAY", old_->c_str(), 1);
    } else {
      // An unset variable differs from an empty one, so it is removed again rather than set to "".
      unsetenv("DISPLAY");
    }
  }

 private:
  // Empty when DISPLAY was not set before.
  std::optional<std::string> old_;
};

// ---------------------------------------------------------------------------
// The host's frame and run loop.

class Frame {
 public:
  Frame(xcb_connection_t* c, xcb_window_t window, int width, int height)
      : width(width), height(height), conn_(c), window_(window) {}
  // The two interface faces hold a pointer to this object, and the plug-in holds pointers to the
  // faces, so a Frame must stay where it was built.
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  abi::IPlugFrame* Iface() { return &frame_.iface; }

  // Runs the timers and file-descriptor handlers that are due, waiting at
  // most `wait` for the next one.
  void RunOnce(std::chrono::milliseconds wait) {
    auto now = Clock::now();
    auto until = now + wait;
    // The wait ends at the earliest timer. If that is already overdue, the wait below is clamped
    // to 0.
    for (const Timer& t : timers_) until = std::min(until, t.due);
    // Handlers may register or remove handlers from inside their callback,
    // so poll a copy and call a handler only while it is still registered
    // for the descriptor it was polled for.
    const std::vector<Handler> polled = handlers_;
    std::vector<pollfd> fds;
    for (const Handler& h : polled) fds.push_back(pollfd{h.fd, POLLIN, 0});
    // Truncated to whole milliseconds, so the wait can end just before a timer is due; that timer
    // then runs in a later call.
    int ms = static_cast<int>(std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count()));
    if (!fds.empty()) {
      if (poll(fds.data(), fds.size(), ms) > 0) {
        for (size_t i = 0; i < fds.size(); ++i) {
          // Hang-ups and errors are passed on too, though only POLLIN was asked for, so that the
          // handler can find out that its descriptor is finished.
          if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          abi::IEventHandler* h = polled[i].handler;
          const bool stillRegistered = std::any_of(handlers_.begin(), handlers_.end(), [&](const Handler& r) {
            return r.handler == h && r.fd == polled[i].fd;
          });
          if (!stillRegistered) continue;
          // The extra reference keeps the handler alive if it unregisters itself inside the
          // callback, which drops the registration's reference.
          h->lpVtbl->addRef(h);
          h->lpVtbl->onFDIsSet(h, fds[i].fd);
          h->lpVtbl->release(h);
        }
      }
    } else if (ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    now = Clock::now();
    // A tick may register or remove timers, so walk a copy of the due ones.
    std::vector<abi::ITimerHandler*> due;
    for (Timer& t : timers_) {
      if (t.due <= now) {
        due.push_back(t.handler);
        // The next tick counts from now, not from the missed time. A 30 ms timer served 100 ms
        // late ticks once and is next due in 30 ms, without a burst to catch up.
        t.due = now + t.interval;
      }
    }
    for (abi::ITimerHandler* h : due) {
      // An earlier callback in this loop may have removed this timer and freed its handler, so the
      // pointer is compared with the current list before it is used.
      if (!hasTimer(h)) continue;
      h->lpVtbl->addRef(h);
      h->lpVtbl->onTimer(h);
      h->lpVtbl->release(h);
      ++ticks;
    }
  }

  bool HasTimers() const { return !timers_.empty(); }
  // Timer callbacks made so far, over all timers. TakeScreenshot uses it to measure whether the
  // editor has had a chance to draw.
  int ticks = 0;
  // The host window's size, and the tick count at its last change.
  int width, height;
  int resizedAtTick = 0;

  // Drops every registration the plug-in left behind.
  ~Frame() {
    // Each registration took one reference, so each remaining entry gives one back.
    for (Timer& t : timers_) t.handler->lpVtbl->release(t.handler);
    for (Handler& h : handlers_) h.handler->lpVtbl->release(h.handler);
  }

  abi::IPlugView* view = nullptr;

 private:
  struct Timer {
    abi::ITimerHandler* handler;
    std::chrono::milliseconds interval;
    Clock::time_point due;
  };
  struct Handler {
    abi::IEventHandler* handler;
    int fd;
  };

  // Compares pointers only, so it may be asked about a handler that no longer exists.
  bool hasTimer(abi::ITimerHandler* h) const {
    return std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.handler == h; });
  }

  template <class I>
  static Frame* of(I* self) {
    // The plug-in holds a pointer to the iface member. The cast back to the enclosing Face relies
    // on iface being at its start, and owner then leads to the Frame.
    return reinterpret_cast<Face<I, Frame>*>(self)->owner;
  }

  template <class I>
  static abi::tresult query(I* self, const char* iid, void** obj) {
    // Either interface can be reached from the other. A request for FUnknown gets the frame face
    // whichever face was asked, so the object has one identity.
    Frame* f = of(self);
    if (!obj) return abi::kInvalidArgument;
    *obj = nullptr;
    if (abi::SameIID(iid, abi::FUnknown_iid) || abi::SameIID(iid, abi::IPlugFrame_iid)) {
      *obj = &f->frame_.iface;
    } else if (abi::SameIID(iid, abi::IRunLoop_iid)) {
      *obj = &f->loop_.iface;
    } else {
      return abi::kNoInterface;
    }
    ++f->refs_;
    return abi::kResultOk;
  }
  template <class I>
  static abi::uint32 addRef(I* self) {
    return ++of(self)->refs_;
  }
  template <class I>
  static abi::uint32 release(I* self) {
    // Only counts: reaching 0 deletes nothing, because the Frame is a local variable of
    // TakeScreenshot and lives until that scope ends.
    return --of(self)->refs_;
  }

  // The plug-in's request for a new size. The host window is resized first, then the view is told
  // through onSize, whose answer is returned. An empty or inverted rectangle is refused before
  // anything changes.
  static abi::tresult resizeView(abi::IPlugFrame* self, abi::IPlugView* view, abi::ViewRect* r) {
    Frame* f = of(self);
    if (!view || !r) return abi::kInvalidArgument;
    int w = r->right - r->left, h = r->bottom - r->top;
    if (w <= 0 || h <= 0) return abi::kInvalidArgument;
    uint32_t values[] = {static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    xcb_configure_window(f->conn_, f->window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush(f->conn_);
    f->width = w;
    f->height = h;
    // Restarts the tick counting in TakeScreenshot, so that a picture from before the resize is
    // not accepted.
    f->resizedAtTick = f->ticks;
    return view->lpVtbl->onSize(view, r);
  }

  // One handler may be registered for several descriptors; each registration is a separate entry
  // with its own reference.
  static abi::tresult registerEventHandler(abi::IRunLoop* self, abi::IEventHandler* h, abi::FileDescriptor fd) {
    if (!h || fd < 0) return abi::kInvalidArgument;
    h->lpVtbl->addRef(h);
    of(self)->handlers_.push_back(Handler{h, fd});
    return abi::kResultOk;
  }
  // Removes the handler from every descriptor it was registered for. An unknown handler is not an
  // error.
  static abi::tresult unregisterEventHandler(abi::IRunLoop* self, abi::IEventHandler* h) {
    auto& list = of(self)->handlers_;
    for (auto it = list.begin(); it != list.end();) {
      if (it->handler == h) {
        h->lpVtbl->release(h);
        it = list.erase(it);
      } else {
        ++it;
      }
    }
    return abi::kResultOk;
  }
  static abi::tresult registerTimer(abi::IRunLoop* self, abi::ITimerHandler* h, abi::TimerInterval ms) {
    if (!h) return abi::kInvalidArgument;
    h->lpVtbl->addRef(h);
    // An interval of 0 becomes 1 ms; otherwise the timer would be due at each pass and RunOnce
    // would never wait.
    auto interval = std::chrono::milliseconds(std::max<abi::TimerInterval>(1, ms));
    of(self)->timers_.push_back(Timer{h, interval, Clock::now() + interval});
    return abi::kResultOk;
  }
  static abi::tresult unregisterTimer(abi::IRunLoop* self, abi::ITimerHandler* h) {
    auto& list = of(self)->timers_;
    for (auto it = list.begin(); it != list.end();) {
      if (it->handler == h) {
        it = list.erase(it);
        h->lpVtbl->release(h);
      } else {
        ++it;
      }
    }
    return abi::kResultOk;
  }

  // The three basic methods are instantiated once per interface because each table receives a
  // different self type, from which the owner is found.
  static constexpr abi::IPlugFrameVtbl frameVtbl{query<abi::IPlugFrame>, addRef<abi::IPlugFrame>,
                                                 release<abi::IPlugFrame>, resizeView};
  static constexpr abi::IRunLoopVtbl loopVtbl{query<abi::IRunLoop>,  addRef<abi::IRunLoop>,
                                              release<abi::IRunLoop>, registerEventHandler,
                                              unregisterEventHandler, registerTimer,
                                              unregisterTimer};

  xcb_connection_t* conn_;
  xcb_window_t window_;
  Face<abi::IPlugFrame, Frame> frame_{{&frameVtbl}, this};
  Face<abi::IRunLoop, Frame> loop_{{&loopVtbl}, this};
  std::atomic<uint32_t> refs_{1};
  std::vector<Timer> timers_;
  std::vector<Handler> handlers_;
};

// ---------------------------------------------------------------------------
// Reading a window's pixels.

struct Connection {
  xcb_connection_t* c = nullptr;
  // Points into the setup data held by the connection, so it must not be used after disconnecting.
  xcb_screen_t* screen = nullptr;
  ~Connection() {
    if (c) xcb_disconnect(c);
  }
};

// Searches the visuals of each depth on the screen. The result belongs to the connection's setup
// data and must not be freed; null means the id is not on this screen.
const xcb_visualtype_t* findVisual(const xcb_screen_t* screen, xcb_visualid_t id) {
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == id) return v.data;
    }
  }
  return nullptr;
}

// The position of the lowest set bit: 0xF800 gives 11. The test for 0 keeps an empty mask from
// looping forever.
int maskShift(uint32_t mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// Scales one colour field to 0..255 with rounding. With mask 0xF800 the field's maximum is 31, so
// a value of 16 gives (16 * 255 + 15) / 31 = 132.
uint8_t channel(uint32_t pixel, uint32_t mask) {
  if (!mask) return 0;
  uint32_t v = (pixel & mask) >> maskShift(mask);
  uint32_t max = mask >> maskShift(mask);
  return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

// The window's pixels as opaque RGBA, read in strips (large windows would
// otherwise need a single huge reply).
std::expected<PNGImage, base::Error> grab(Connection& conn, xcb_window_t w) {
  xcb_get_geometry_reply_t* geo = xcb_get_geometry_reply(conn.c, xcb_get_geometry(conn.c, w), nullptr);
  xcb_get_window_attributes_reply_t* attr =
      xcb_get_window_attributes_reply(conn.c, xcb_get_window_attributes(conn.c, w), nullptr);
  // Either reply may be null if the window is gone. Freeing a null pointer does nothing, so both
  // are freed without a check.
  if (!geo || !attr) {
    std::free(geo);
    std::free(attr);
    return std::unexpected(base::Errorf("the editor's window disappeared"));
  }
  const int width = geo->width, height = geo->height, depth = geo->depth;
  const xcb_visualid_t visualId = attr->visual;
  std::free(geo);
  std::free(attr);
  const xcb_visualtype_t* visual = findVisual(conn.screen, visualId);
  // Only these two visual classes describe a pixel by red, green and blue masks, which the
  // conversion below depends on.
  if (!visual || (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)) {
    return std::unexpected(base::Errorf("the editor's window does not use a true-colour visual"));
  }
  const xcb_setup_t* setup = xcb_get_setup(conn.c);
  int bpp = 0, pad = 32;
  // The window's depth does not tell how pixels are stored: depth 24 commonly takes 32 bits. The
  // server's format list gives the stored size and the row padding.
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
    if (f.data->depth == depth) {
      bpp = f.data->bits_per_pixel;
      pad = f.data->scanline_pad;
    }
  }
  if (bpp != 16 && bpp != 24 && bpp != 32) {
    return std::unexpected(base::Errorf("unsupported pixel format (%d bits per pixel)", bpp));
  }
  const bool msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  const int bytes = bpp / 8;
  // Rows are padded to a multiple of pad bits. Five pixels of 24 bits with a pad of 32 take 120
  // bits, rounded up to 128, so the stride is 16 bytes.
  const int stride = ((width * bpp + pad - 1) / pad) * pad / 8;

  PNGImage img;
  img.width = width;
  img.height = height;
  img.rgba.resize(static_cast<size_t>(width) * height * 4);
  // About 4 MiB per request and at least one row. A stride of 4096 bytes gives strips of 1024
  // rows.
  const int strip = std::max(1, (1 << 22) / std::max(1, stride));
  for (int y0 = 0; y0 < height; y0 += strip) {
    int rows = std::min(strip, height - y0);
    xcb_generic_error_t* err = nullptr;
    xcb_get_image_reply_t* r = xcb_get_image_reply(
        conn.c,
        xcb_get_image(conn.c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, static_cast<int16_t>(y0), static_cast<uint16_t>(width),
                      static_cast<uint16_t>(rows), ~0u),
        &err);
    if (!r) {
      int code = err ? err->error_code : 0;
      std::free(err);
      return std::unexpected(
          base::Errorf("cannot read the editor's pixels (X error %d; the window must be fully on screen)", code));
    }
    const uint8_t* data = xcb_get_image_data(r);
    const int len = xcb_get_image_data_length(r);
    // Checked before the copy so that the loops below cannot read past the end of the reply.
    if (len < stride * rows) {
      std::free(r);
      return std::unexpected(base::Errorf("short image reply from the X server"));
    }
    for (int y = 0; y < rows; ++y) {
      const uint8_t* row = data + static_cast<size_t>(y) * stride;
      uint8_t* dst = &img.rgba[(static_cast<size_t>(y0 + y) * width) * 4];
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = row + static_cast<size_t>(x) * bytes;
        uint32_t pixel = 0;
        for (int b = 0; b < bytes; ++b) {
          // Assembles the pixel value in the server's byte order, whatever the host's is. The
          // bytes 10 20 30 00 (hex), least significant first, give 0x00302010, whose red under
          // mask 0xFF0000 is 0x30.
          pixel |= static_cast<uint32_t>(msbFirst ? p[bytes - 1 - b] : p[b]) << (8 * b);
        }
        dst[4 * x] = channel(pixel, visual->red_mask);
        dst[4 * x + 1] = channel(pixel, visual->green_mask);
        dst[4 * x + 2] = channel(pixel, visual->blue_mask);
        dst[4 * x + 3] = 255;
      }
    }
    std::free(r);
  }
  return img;
}

// The first viewable child of the host window: the editor's own window.
std::optional<xcb_window_t> editorWindow(Connection& conn, xcb_window_t parent) {
  // The X server lists children from bottom to top, so with several viewable ones the lowest is
  // taken.
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn.c, xcb_query_tree(conn.c, parent), nullptr);
  if (!tree) return std::nullopt;
  std::optional<xcb_window_t> found;
  const xcb_window_t* kids = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(conn.c, xcb_get_window_attributes(conn.c, kids[i]), nullptr);
    if (a && a->map_state == XCB_MAP_STATE_VIEWABLE) found = kids[i];
    std::free(a);
  }
  std::free(tree);
  return found;
}

// Compares each pixel's colour with the first pixel's. Alpha is left out because grab sets it to
// 255 everywhere.
bool uniform(const PNGImage& img) {
  for (size_t i = 4; i < img.rgba.size(); i += 4) {
    if (std::memcmp(&img.rgba[i], &img.rgba[0], 3) != 0) return false;
  }
  return true;
}

// Releases an interface if there is one and clears the caller's pointer, so a second call does
// nothing.
template <class T>
void releaseIface(T*& p) {
  if (p) p->lpVtbl->release(p);
  p = nullptr;
}

}  // namespace

base::Error TakeScreenshot(Plugin& plugin, const std::string& pngPath, const ScreenshotOptions& opts) {
  abi::IEditController* ctl = plugin.Controller();
  if (!ctl) return base::Errorf("%q has no edit controller, so it has no editor", plugin.Class().name);

  abi::IPlugView* view = ctl->lpVtbl->createView(ctl, abi::kEditor);
  if (!view) return base::Errorf("%q has no editor (createView(\"editor\") gave none)", plugin.Class().name);
  struct ViewRef {
    abi::IPlugView*& v;
    // Releases the view on each early return. It refers to the variable itself, so after the
    // explicit release at the end it finds null and does nothing.
    ~ViewRef() { releaseIface(v); }
  } viewRef{view};

  if (view->lpVtbl->isPlatformTypeSupported(view, abi::kPlatformTypeX11EmbedWindowID) != abi::kResultTrue) {
    return base::Errorf("the editor of %q does not embed into X11 windows", plugin.Class().name);
  }
  // The size before any scale, to tell whether the view applies a scale
  // before it is attached.
  abi::ViewRect unscaled{};
  const bool haveUnscaled = view->lpVtbl->getSize(view, &unscaled) == abi::kResultOk;
  if (opts.scale != 1.0) {
    void* obj = nullptr;
    if (view->lpVtbl->queryInterface(view, abi::IPlugViewContentScaleSupport_iid.data(), &obj) != abi::kResultOk ||
        !obj) {
      return base::Errorf("the editor of %q cannot be scaled", plugin.Class().name);
    }
    auto* scale = static_cast<abi::IPlugViewContentScaleSupport*>(obj);
    abi::tresult r = scale->lpVtbl->setContentScaleFactor(scale, static_cast<float>(opts.scale));
    scale->lpVtbl->release(scale);
    if (r != abi::kResultOk) return base::Errorf("the editor of %q refused the scale %g", plugin.Class().name, opts.scale);
  }
  abi::ViewRect rect{};
  if (view->lpVtbl->getSize(view, &rect) != abi::kResultOk) return base::Errorf("the editor did not report its size");
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  // The upper limit also keeps the sizes within the 16-bit fields of the X requests below.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    return base::Errorf("the editor reports an unusable size of %dx%d", width, height);
  }
  // A view that answers the scaled size at once has applied the scale; one
  // that still answers its unscaled size may apply it only once attached
  // (asking the frame for the new size then), so the screen must hold the
  // scaled size.
  const bool scaledAlready = !haveUnscaled || unscaled.right - unscaled.left != width ||
                             unscaled.bottom - unscaled.top != height;
  // A view of 400x300 at scale 1.5 that still answers 400x300 needs room for 600x450. Scales below
  // 1 do not shrink the room.
  const double grow = scaledAlready ? 1.0 : std::max(1.0, opts.scale);
  const int fitWidth = static_cast<int>(std::ceil(width * grow));
  const int fitHeight = static_cast<int>(std::ceil(height * grow));

  // The running X server when there is one and the editor fits on its screen;
  // otherwise a private one.
  std::unique_ptr<PrivateServer> server;
  std::optional<DisplayVariable> display;
  // Declared after the server and the DISPLAY guard, so it is destroyed first: the connection
  // closes before the variable is restored and the server stopped.
  Connection conn;
  const char* env = std::getenv("DISPLAY");
  // An empty DISPLAY counts as none. One that is set but cannot be reached is reported as an error
  // instead of falling back to a private server.
  if (env && *env) {
    int screenNum = 0;
    conn.c = xcb_connect(nullptr, &screenNum);
    if (xcb_connection_has_error(conn.c)) {
      return base::Errorf("cannot connect to the X server at DISPLAY=%s", env);
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn.c));
    // Steps to the screen named in DISPLAY; ":0.1" selects the second one.
    for (int i = 0; i < screenNum && it.rem; ++i) xcb_screen_next(&it);
    conn.screen = it.data;
    if (conn.screen->width_in_pixels < fitWidth || conn.screen->height_in_pixels < fitHeight) {
      xcb_disconnect(conn.c);
      // Cleared so that the private server is used next and the destructor does not disconnect
      // twice.
      conn.c = nullptr;
    }
  }
  if (!conn.c) {
    // The 64 extra pixels leave a margin around the editor; small editors get a screen of at least
    // 1024x768.
    auto s = PrivateServer::Start(std::max(1024, fitWidth + 64), std::max(768, fitHeight + 64));
    if (!s) return s.error();
    server = std::move(*s);
    // Set before the view is attached, so that the plug-in's own connection reaches the same
    // server as the host window.
    display.emplace(server->Display());
    int screenNum = 0;
    conn.c = xcb_connect(server->Display().c_str(), &screenNum);
    if (xcb_connection_has_error(conn.c)) return base::Errorf("cannot connect to the private X server");
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn.c));
    conn.screen = it.data;
  }

  // The host window: top-level, unmanaged (so no window manager moves or
  // decorates it), at the screen's corner.
  xcb_window_t window = xcb_generate_id(conn.c);
  // The values must stand in the order of their mask bits: background, override-redirect, event
  // mask.
  uint32_t values[] = {conn.screen->black_pixel, 1, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(conn.c, XCB_COPY_FROM_PARENT, window, conn.screen->root, 0, 0, static_cast<uint16_t>(width),
                    static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, conn.screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(conn.c, window);
  // Waiting for a reply ensures the server has created the window before the plug-in names it from
  // another connection, since requests on different connections have no fixed order.
  std::free(xcb_get_input_focus_reply(conn.c, xcb_get_input_focus(conn.c), nullptr));  // round trip

  Frame frame(conn.c, window, width, height);
  frame.view = view;
  // The view gets its frame before it is attached, because it may ask for the run loop or a resize
  // while opening.
  view->lpVtbl->setFrame(view, frame.Iface());
  abi::tresult r = view->lpVtbl->attached(view, reinterpret_cast<void*>(static_cast<uintptr_t>(window)),
                                          abi::kPlatformTypeX11EmbedWindowID);
  if (r != abi::kResultTrue) {
    view->lpVtbl->setFrame(view, nullptr);
    return base::Errorf("the editor of %q refused to open (attached answered %d)", plugin.Class().name, r);
  }

  // Tick until the editor's window has drawn at the host window's size, then
  // let the X server catch up with the last frame without drawing another.
  // An editor that paints one flat colour is taken as it is after some ticks.
  base::Error result;
  std::optional<PNGImage> shot;
  bool sawWindow = false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(opts.timeoutSeconds * 1000));
  while (!shot && Clock::now() < deadline) {
    frame.RunOnce(std::chrono::milliseconds(20));
    // At least one timer callback must have been counted since the start or the last resize; until
    // then the window may hold nothing drawn at this size.
    if (frame.ticks <= frame.resizedAtTick) continue;
    std::optional<xcb_window_t> child = editorWindow(conn, window);
    if (!child) continue;
    sawWindow = true;
    auto img = grab(conn, *child);
    if (!img) {
      result = img.error();
      break;
    }
    // After a resize the child may still have its old size, so the loop waits until it matches
    // what the frame recorded.
    if (img->width != frame.width || img->height != frame.height) continue;
    // One flat colour usually means a background not yet painted over, so it is accepted only from
    // the tenth tick after the last resize.
    if (uniform(*img) && frame.ticks < frame.resizedAtTick + 10) continue;
    // RunOnce is not called here, so the editor's timers stand still. Grabs 25 ms apart are
    // compared until two are equal; after 20 rounds, or if a grab fails, the newest picture is
    // kept.
    for (int settle = 0; settle < 20; ++settle) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      auto again = grab(conn, *child);
      if (!again) break;
      bool same = again->rgba == img->rgba;
      img = std::move(again);
      if (same) break;
    }
    shot = std::move(*img);
  }
  // Reached without a picture or an earlier error only by timing out. The three messages tell how
  // far the editor got.
  if (!shot && !result) {
    if (!frame.HasTimers() && frame.ticks == 0) {
      result = base::Errorf("the editor started no timer, so it never drew (waited %g s)", opts.timeoutSeconds);
    } else if (!sawWindow) {
      result = base::Errorf("the editor opened no window inside the host's window (waited %g s)", opts.timeoutSeconds);
    } else {
      result = base::Errorf("the editor did not draw at its size within %g s", opts.timeoutSeconds);
    }
  }

  // The view is detached and released while its parent window still exists. This also runs after a
  // failure, so the error is returned only after the cleanup.
  view->lpVtbl->removed(view);
  view->lpVtbl->setFrame(view, nullptr);
  releaseIface(view);
  xcb_destroy_window(conn.c, window);
  xcb_flush(conn.c);
  if (result) return result;
  // A picture exists here, because each way of ending the loop without one has set result.
  return WritePNG(pngPath, shot->width, shot->height, shot->rgba);
}

}  // namespace tools::host
