/*
 * Runs a plug-in view inside real GTK widgets, with the default GLib main context as the only
 * source of progress. Frame turns each registration into a GLib source whose callback data is a
 * heap record owned by the Frame, and the callbacks forward to the plug-in's handler. Nothing
 * fires unless someone iterates the context, which RunUntil and RunFor do. Window builds the
 * toplevel and socket, and its socket has to be given to Frame separately for resizes to reach it.
 * GTK must be initialised first.
 */
#include "tests/gtkhost/gtkhost.h"

#include <glib-unix.h>
#include <gtk/gtkx.h>

#include <algorithm>
#include <thread>

namespace tests::gtkhost {

bool InitGtk() {
  // The static keeps the first answer, so changing DISPLAY afterwards and calling again has no
  // effect.
  static const bool ok = gtk_init_check(nullptr, nullptr);
  return ok;
}

bool RunUntil(const std::function<bool()>& cond, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Drains whatever is ready before the condition is looked at, so cond sees the effects of
    // pending events.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // Tested before the deadline: cond runs at least once even with a timeout of 0, and a success
    // in the last pass still counts.
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The short sleep keeps the wait from spinning, at the price of up to about a millisecond more
    // latency per event.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void RunFor(int ms) {
  RunUntil([] { return false; }, ms);
}

struct FrameCalls {
  // Valid only while iface stays the first member of the face structs, since the interface pointer
  // is reinterpreted as the whole face.
  static Frame* of(abi::IPlugFrame* f) { return reinterpret_cast<Frame::FrameFace*>(f)->owner; }
  static Frame* of(abi::IRunLoop* l) { return reinterpret_cast<Frame::LoopFace*>(l)->owner; }

  static abi::tresult query(Frame* p, const char* iid, void** obj) {
    if (obj == nullptr) return abi::kInvalidArgument;
    // A null iid is tested before any comparison and falls through to kNoInterface, with *obj
    // cleared.
    if (iid != nullptr && (abi::SameIID(iid, abi::FUnknown_iid) || abi::SameIID(iid, abi::IPlugFrame_iid))) {
      *obj = &p->frame_;
    } else if (iid != nullptr && abi::SameIID(iid, abi::IRunLoop_iid)) {
      *obj = &p->loop_;
    } else {
      *obj = nullptr;
      return abi::kNoInterface;
    }
    ++p->refs;
    return abi::kResultOk;
  }
  static abi::tresult frameQuery(abi::IPlugFrame* f, const char* iid, void** obj) { return query(of(f), iid, obj); }
  static uint32_t frameAddRef(abi::IPlugFrame* f) { return static_cast<uint32_t>(++of(f)->refs); }
  static uint32_t frameRelease(abi::IPlugFrame* f) { return static_cast<uint32_t>(--of(f)->refs); }

  static abi::tresult resizeView(abi::IPlugFrame* f, abi::IPlugView* view, abi::ViewRect* r) {
    Frame* p = of(f);
    if (view == nullptr || r == nullptr) return abi::kInvalidArgument;
    p->resizes.push_back(*r);
    // The rectangle holds edges, not a size: left 10, top 20, right 410, bottom 320 asks for 400
    // by 300. This only sets a request; GTK lays the socket out later, when the main loop runs.
    // Without a socket the view is still told.
    if (p->socket != nullptr) gtk_widget_set_size_request(p->socket, r->right - r->left, r->bottom - r->top);
    abi::ViewRect given = *r;
    return view->lpVtbl->onSize(view, &given);
  }

  static abi::tresult loopQuery(abi::IRunLoop* l, const char* iid, void** obj) { return query(of(l), iid, obj); }
  static uint32_t loopAddRef(abi::IRunLoop* l) { return static_cast<uint32_t>(++of(l)->refs); }
  static uint32_t loopRelease(abi::IRunLoop* l) { return static_cast<uint32_t>(--of(l)->refs); }

  // Runs from the main loop for each tick. The handler pointer is copied out first, and t is not
  // touched after onTimer.
  static gboolean onTimeout(gpointer data) {
    auto* t = static_cast<Frame::timer*>(data);
    abi::ITimerHandler* h = t->handler;
    // The tick may unregister this very timer, which frees its record.
    h->lpVtbl->addRef(h);
    ++t->owner->ticks_;
    h->lpVtbl->onTimer(h);
    h->lpVtbl->release(h);
    // Harmless when the tick unregistered its timer: GLib does not revive a source that was
    // already removed.
    return G_SOURCE_CONTINUE;
  }
  static gboolean onReadable(gint fd, GIOCondition, gpointer data) {
    auto* e = static_cast<Frame::handler*>(data);
    abi::IEventHandler* h = e->handler;
    // As with timers, the callback may unregister the handler, which frees e and drops the stored
    // reference; h and this extra reference outlast that.
    h->lpVtbl->addRef(h);
    h->lpVtbl->onFDIsSet(h, fd);
    h->lpVtbl->release(h);
    return G_SOURCE_CONTINUE;
  }

  static abi::tresult registerEventHandler(abi::IRunLoop* l, abi::IEventHandler* h, abi::FileDescriptor fd) {
    Frame* p = of(l);
    if (h == nullptr || fd < 0) return abi::kInvalidArgument;
    // The record sits on the heap because GLib keeps its raw address; growth of handlers_ moves
    // only the owning pointers. The source id starts as 0 and is filled in once GLib has assigned
    // one.
    auto rec = std::make_unique<Frame::handler>(Frame::handler{p, h, fd, 0});
    h->lpVtbl->addRef(h);
    rec->source = g_unix_fd_add(fd, G_IO_IN, onReadable, rec.get());
    p->handlers_.push_back(std::move(rec));
    return abi::kResultOk;
  }
  static abi::tresult unregisterEventHandler(abi::IRunLoop* l, abi::IEventHandler* h) {
    Frame* p = of(l);
    bool found = false;
    // One handler may watch several descriptors: all of them go.
    for (auto it = p->handlers_.begin(); it != p->handlers_.end();) {
      if ((*it)->handler != h) {
        ++it;
        continue;
      }
      // The source goes before its record is erased, otherwise GLib could call back with a freed
      // pointer. Each record took its own reference, so one is released per match: a handler
      // watching three descriptors gets three releases.
      g_source_remove((*it)->source);
      h->lpVtbl->release(h);
      it = p->handlers_.erase(it);
      found = true;
    }
    return found ? abi::kResultOk : abi::kInvalidArgument;
  }
  static abi::tresult registerTimer(abi::IRunLoop* l, abi::ITimerHandler* h, abi::TimerInterval ms) {
    Frame* p = of(l);
    if (h == nullptr || ms == 0) return abi::kInvalidArgument;
    auto rec = std::make_unique<Frame::timer>(Frame::timer{p, h, 0});
    h->lpVtbl->addRef(h);
    rec->source = g_timeout_add(static_cast<guint>(ms), onTimeout, rec.get());
    p->timers_.push_back(std::move(rec));
    return abi::kResultOk;
  }
  // Unlike event handlers, only the first matching timer is removed, so a handler registered twice
  // needs two calls.
  static abi::tresult unregisterTimer(abi::IRunLoop* l, abi::ITimerHandler* h) {
    Frame* p = of(l);
    auto it = std::find_if(p->timers_.begin(), p->timers_.end(), [h](const auto& t) { return t->handler == h; });
    if (it == p->timers_.end()) return abi::kInvalidArgument;
    g_source_remove((*it)->source);
    p->timers_.erase(it);
    // Released last, as this may destroy the handler.
    h->lpVtbl->release(h);
    return abi::kResultOk;
  }

  static const abi::IPlugFrameVtbl frameVtbl;
  static const abi::IRunLoopVtbl loopVtbl;
};

const abi::IPlugFrameVtbl FrameCalls::frameVtbl = {FrameCalls::frameQuery, FrameCalls::frameAddRef,
                                                   FrameCalls::frameRelease, FrameCalls::resizeView};
const abi::IRunLoopVtbl FrameCalls::loopVtbl = {FrameCalls::loopQuery,
                                                FrameCalls::loopAddRef,
                                                FrameCalls::loopRelease,
                                                FrameCalls::registerEventHandler,
                                                FrameCalls::unregisterEventHandler,
                                                FrameCalls::registerTimer,
                                                FrameCalls::unregisterTimer};

Frame::Frame() {
  frame_.iface.lpVtbl = &FrameCalls::frameVtbl;
  frame_.owner = this;
  loop_.iface.lpVtbl = &FrameCalls::loopVtbl;
  loop_.owner = this;
}

Frame::~Frame() {
  for (auto& t : timers_) {
    // Sources are removed before their references are dropped, so no callback can reach a released
    // handler. The records themselves are freed afterwards with the vectors.
    g_source_remove(t->source);
    t->handler->lpVtbl->release(t->handler);
  }
  for (auto& h : handlers_) {
    g_source_remove(h->source);
    h->handler->lpVtbl->release(h->handler);
  }
}

namespace {

// Connected to the toplevel, this runs before GTK's own key handling, so a key is noted whether or
// not the socket then forwards it.
gboolean onKeyPress(GtkWidget*, GdkEventKey* ev, gpointer data) {
  static_cast<Window*>(data)->keyPresses.push_back(ev->hardware_keycode);
  return FALSE;  // GTK goes on as usual: the socket passes the key to its plug
}

// Without a TRUE answer GTK's default handling destroys the socket, and Window::socket would
// dangle.
gboolean onPlugRemoved(GtkSocket*, gpointer) {
  return TRUE;  // keep the socket for the next plug
}

}  // namespace

Window::Window(int width, int height) {
  toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(toplevel), "GTK test host");
  gtk_window_move(GTK_WINDOW(toplevel), 0, 0);
  gtk_window_set_default_size(GTK_WINDOW(toplevel), width, height);
  socket = gtk_socket_new();
  // A socket must be focusable for a later focus grab on it to work, and GTK forwards keys only to
  // a focused one.
  gtk_widget_set_can_focus(socket, TRUE);
  gtk_container_add(GTK_CONTAINER(toplevel), socket);
  g_signal_connect(toplevel, "key-press-event", G_CALLBACK(onKeyPress), this);
  g_signal_connect(socket, "plug-removed", G_CALLBACK(onPlugRemoved), nullptr);
  gtk_widget_show_all(toplevel);
  // Showing is asynchronous, so this waits for the socket to be mapped with a window of its own.
  // The wait ends after the default timeout even if that has not happened.
  RunUntil([&] { return gtk_widget_get_mapped(socket) && gtk_widget_get_window(socket) != nullptr; });
}

Window::~Window() {
  // Destroying the toplevel takes the socket and the signal connections holding this with it. The
  // short run afterwards lets the loop handle the events this causes.
  gtk_widget_destroy(toplevel);
  RunFor(20);
}

// GTK requires the socket to be inside a toplevel before its id is asked for, which the
// constructor has arranged.
uintptr_t Window::SocketID() const { return gtk_socket_get_id(GTK_SOCKET(socket)); }

uint32_t Window::ToplevelID() const {
  // The GdkWindow exists only once the widget is realized; before that the answer is 0.
  GdkWindow* w = gtk_widget_get_window(toplevel);
  return w ? static_cast<uint32_t>(gdk_x11_window_get_xid(w)) : 0;
}

uint32_t Window::PlugID() const {
  GdkWindow* w = gtk_socket_get_plug_window(GTK_SOCKET(socket));
  return w ? static_cast<uint32_t>(gdk_x11_window_get_xid(w)) : 0;
}

}  // namespace tests::gtkhost
