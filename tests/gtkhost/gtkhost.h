// A GTK 3 host for a plug-in's editor: a GtkWindow holding a GtkSocket, into
// which a view is embedded with the socket's X window id, as GTK-based DAWs do.
// The frame answers IRunLoop with timers and file-descriptor handlers on the
// GLib main loop, so the editor is driven by the same loop that runs GTK.
//
// Like the shared test host, the host objects are C-layout faces owned by C++
// objects; nothing here includes module code.
#pragma once

// Only GTK itself: the X11 part of GDK brings Xlib macros (None, Bool) that
// clash with other headers of a test.
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tarvik/pkg/vst3/abi/abi.h"

namespace tests::gtkhost {

namespace abi = tarvik::vst3::abi;

// gtk_init_check on the current DISPLAY (once per process); false when GTK
// cannot open it.
bool InitGtk();

// Runs the GLib main loop (without blocking for longer than a millisecond at
// a time) until cond holds or timeoutMs passes; returns cond's last answer.
bool RunUntil(const std::function<bool()>& cond, int timeoutMs = 5000);
// Runs the GLib main loop for ms milliseconds.
void RunFor(int ms);

// IPlugFrame and IRunLoop of the GTK host.
class Frame {
 public:
  Frame();
  // Removes what is still registered from the main loop (and drops the
  // references held for it).
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  abi::IPlugFrame* get() { return &frame_.iface; }

  // Registered timers and handlers.
  size_t Timers() const { return timers_.size(); }
  size_t Handlers() const { return handlers_.size(); }
  // onTimer calls made so far.
  int Ticks() const { return ticks_; }

  // resizeView: the socket is given the new size, then the view's onSize is
  // called with the rectangle and its answer returned.
  GtkWidget* socket = nullptr;
  std::vector<abi::ViewRect> resizes;
  std::atomic<int32_t> refs{1};  // both faces

 private:
  struct FrameFace {
    abi::IPlugFrame iface;
    Frame* owner;
  } frame_;
  struct LoopFace {
    abi::IRunLoop iface;
    Frame* owner;
  } loop_;
  struct timer {
    Frame* owner;
    abi::ITimerHandler* handler;
    guint source;
  };
  struct handler {
    Frame* owner;
    abi::IEventHandler* handler;
    int fd;
    guint source;
  };
  // Owned here; GLib's sources point at them.
  std::vector<std::unique_ptr<timer>> timers_;
  std::vector<std::unique_ptr<handler>> handlers_;
  int ticks_ = 0;
  friend struct FrameCalls;
};

// The host's window: a top-level GtkWindow at the screen's origin with one
// GtkSocket filling it. The socket stays when its plug goes, so a view may be
// attached to it again.
class Window {
 public:
  Window(int width, int height);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  GtkWidget* toplevel = nullptr;
  GtkWidget* socket = nullptr;

  // The socket's X window: what the view is attached to.
  uintptr_t SocketID() const;
  // The toplevel's X window.
  uint32_t ToplevelID() const;
  // The embedded client window, 0 until the socket has taken one.
  uint32_t PlugID() const;

  // key-press-event signals the toplevel received (GTK routes every key of
  // the window through it), by hardware keycode.
  std::vector<uint16_t> keyPresses;
};

}  // namespace tests::gtkhost
