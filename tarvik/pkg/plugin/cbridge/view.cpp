// Plug views and their timers: the C-layout objects the host holds for an
// editor, and the entries behind them.

#include <cstdlib>
#include <cstring>
#include <new>

#include "tarvik/pkg/plugin/cbridge/bridge.h"
#include "tarvik/pkg/plugin/cbridge/guard.h"
#include "tarvik/pkg/plugin/cbridge/host.h"
#include "tarvik/pkg/plugin/view.h"

namespace tarvik::cbridge {

namespace {

// Declared ahead because ViewScale points back to the view that contains it.
struct PlugView;

// The view's second face. The host gets the address of this member, not of the PlugView, so it
// needs a function table of its own and a pointer back to the view.
struct ViewScale {
  const abi::IPlugViewContentScaleSupportVtbl* lpVtbl;
  PlugView* view;
};

// The C-layout object behind an IPlugView. Both faces share the one reference count, and
// viewHandle is the key under which the plug-in side finds the editor bridge. lpVtbl must stay
// first, as viewOf and face cast between the two pointer types.
struct PlugView {
  const abi::IPlugViewVtbl* lpVtbl;  // the object is the FUnknown and IPlugView face
  ViewScale scale;
  std::atomic<uint32_t> references;
  uintptr_t viewHandle;
  abi::IEditController* owner;  // one reference for the view's lifetime
  abi::IPlugFrame* frame;       // one reference while set
  // Filled in by createViewBridge; viewQuery offers the content scale interface only when it is
  // set.
  bool scalable;
};

// The object a host run loop calls on each tick. startPlugViewTimer holds the first reference on
// behalf of the plug-in side until stopPlugViewTimer drops it; references the host takes are
// counted on top.
struct PlugViewTimer {
  const abi::ITimerHandlerVtbl* lpVtbl;
  abi::IRunLoop* loop;  // one reference until the timer stops
  std::atomic<uint32_t> references;
  std::atomic<uintptr_t> id;  // the tick handle; 0 once stopped
};

PlugView* viewOf(abi::IPlugView* v) { return reinterpret_cast<PlugView*>(v); }
abi::IPlugView* face(PlugView* v) { return reinterpret_cast<abi::IPlugView*>(v); }

// Runs body on the bridge behind the view's handle. The lookup happens inside the guard too, so an
// exception from it also becomes kResultFalse.
template <class F>
abi::tresult viewCall(const char* name, PlugView* v, F&& body) {
  return guarded(name, abi::kResultFalse, [&] { return body(*plugin::viewBridge(v->viewHandle)); });
}

// Timers -----------------------------------------------------------------------

uint32_t timerAddRef(PlugViewTimer* t) { return t->references.fetch_add(1) + 1; }

// Frees the timer at zero but does not release loop: whoever ends the timer has to take that
// reference out first, as stopPlugViewTimer and the failure path of startPlugViewTimer do.
uint32_t timerRelease(PlugViewTimer* t) {
  uint32_t n = t->references.fetch_sub(1) - 1;
  if (n == 0) {
    t->~PlugViewTimer();
    std::free(t);
  }
  return n;
}

abi::tresult timer_queryInterface(abi::ITimerHandler* self, const char* iid, void** obj) {
  if (iid == nullptr || obj == nullptr) return abi::kInvalidArgument;
  if (abi::SameIID(iid, abi::FUnknown_iid) || abi::SameIID(iid, abi::ITimerHandler_iid)) {
    timerAddRef(reinterpret_cast<PlugViewTimer*>(self));
    *obj = self;
    return abi::kResultOk;
  }
  *obj = nullptr;
  return abi::kNoInterface;
}
uint32_t timer_addRef(abi::ITimerHandler* self) { return timerAddRef(reinterpret_cast<PlugViewTimer*>(self)); }
uint32_t timer_release(abi::ITimerHandler* self) { return timerRelease(reinterpret_cast<PlugViewTimer*>(self)); }

void timer_tick(abi::ITimerHandler* self) {
  auto* t = reinterpret_cast<PlugViewTimer*>(self);
  // Read once, so the check and the tick use the same handle even if the timer is stopped in
  // between.
  const uintptr_t id = t->id.load();
  if (id == 0) return;  // stopped: a late tick does nothing
  // Our reference keeps the timer alive even when the tick stops it.
  timerAddRef(t);
  // The guard also makes sure that the release below is reached when the tick throws.
  guardedVoid("ITimerHandler.onTimer", [&] { plugin::tick(id); });
  timerRelease(t);
}

const abi::ITimerHandlerVtbl timer_vtable = {timer_queryInterface, timer_addRef, timer_release, timer_tick};

// Starts a timer on the run loop of the view's current frame. Answers null when there is no frame,
// the frame offers no run loop, memory runs out or the loop refuses; otherwise the result is to be
// handed to stopPlugViewTimer.
void* startPlugViewTimer(void* native, uintptr_t tickHandle, uint64_t milliseconds) {
  auto* v = static_cast<PlugView*>(native);
  if (v->frame == nullptr) return nullptr;
  auto* loop = static_cast<abi::IRunLoop*>(funknown_query(v->frame, abi::IRunLoop_iid));
  if (loop == nullptr) return nullptr;
  void* mem = std::calloc(1, sizeof(PlugViewTimer));
  if (mem == nullptr) {
    funknown_release(loop);
    return nullptr;
  }
  auto* t = new (mem) PlugViewTimer();
  t->lpVtbl = &timer_vtable;
  // The reference added by funknown_query passes to the timer here.
  t->loop = loop;
  t->references.store(1);
  // All fields are set before registerTimer, since the host may call into the timer from there on.
  t->id.store(tickHandle);
  abi::tresult r = abi::kResultFalse;
  if (loop->lpVtbl != nullptr && loop->lpVtbl->registerTimer != nullptr)
    r = loop->lpVtbl->registerTimer(loop, reinterpret_cast<abi::ITimerHandler*>(t), milliseconds);
  if (r != abi::kResultOk) {
    // A host that kept a reference despite refusing would still hold a live object, so its ticks
    // are silenced and its loop pointer cleared before our reference goes.
    t->id.store(0);
    t->loop = nullptr;
    timerRelease(t);
    funknown_release(loop);
    return nullptr;
  }
  return t;
}

// Ends a timer and gives up the plug-in side's reference, so it must be called once per started
// timer. When a tick stops its own timer, the references of start and timer_tick make 2; this
// drops one, and timer_tick drops the other after the tick returns.
void stopPlugViewTimer(void* timer) {
  auto* t = static_cast<PlugViewTimer*>(timer);
  // Cleared before unregistering, so a tick arriving meanwhile finds 0 and returns.
  t->id.store(0);
  abi::IRunLoop* loop = t->loop;
  t->loop = nullptr;
  if (loop != nullptr) {
    if (loop->lpVtbl != nullptr && loop->lpVtbl->unregisterTimer != nullptr)
      loop->lpVtbl->unregisterTimer(loop, reinterpret_cast<abi::ITimerHandler*>(t));
    funknown_release(loop);
  }
  timerRelease(t);
}

uint32_t viewRelease(PlugView* v);

abi::tresult requestPlugViewResize(void* native, abi::ViewRect* rect) {
  auto* v = static_cast<PlugView*>(native);
  abi::IPlugFrame* frame = v->frame;
  if (frame == nullptr || frame->lpVtbl == nullptr || frame->lpVtbl->resizeView == nullptr) return abi::kResultFalse;
  // The host may call back during resizeView, for example to set another frame or to release the
  // view. The extra references keep both objects alive until the call returns.
  funknown_addRef(frame);
  v->references.fetch_add(1);
  abi::tresult r = frame->lpVtbl->resizeView(frame, face(v), rect);
  funknown_release(frame);
  viewRelease(v);  // may be the last reference
  return r;
}

// The calls the plug-in side uses to reach the host; the native argument of the first two is the
// PlugView given to createViewBridge.
const plugin::viewHostCalls plugViewCalls = {requestPlugViewResize, startPlugViewTimer, stopPlugViewTimer};

// Views ------------------------------------------------------------------------

uint32_t viewAddRef(PlugView* v) { return v->references.fetch_add(1) + 1; }

// Drops one reference taken through either face. At zero the bridge is taken down first, while
// frame and owner are still held, and then those references and the memory go.
uint32_t viewRelease(PlugView* v) {
  uint32_t n = v->references.fetch_sub(1) - 1;
  if (n == 0) {
    const uintptr_t handle = v->viewHandle;
    guardedVoid("IPlugView final release", [&] {
      // Fetched before the removal, because afterwards the handle no longer leads to the bridge;
      // the local keeps it usable for destroy.
      auto bridge = plugin::handles().getAs<plugin::editorViewBridge>(handle);
      plugin::handles().remove(handle);
      if (bridge) bridge->destroy();
    });
    funknown_release(v->frame);
    funknown_release(v->owner);
    v->~PlugView();
    std::free(v);
  }
  return n;
}

// Shared by both faces, so a query through either one gives the same answers and the same FUnknown
// pointer, which is how a host can tell that they are one object.
abi::tresult viewQuery(PlugView* v, const char* iid, void** obj) {
  if (obj == nullptr) return abi::kInvalidArgument;
  *obj = nullptr;
  if (iid == nullptr) return abi::kInvalidArgument;
  if (abi::SameIID(iid, abi::FUnknown_iid) || abi::SameIID(iid, abi::IPlugView_iid)) {
    *obj = v;
  } else if (v->scalable && abi::SameIID(iid, abi::IPlugViewContentScaleSupport_iid)) {
    *obj = &v->scale;
  } else {
    return abi::kNoInterface;
  }
  viewAddRef(v);
  return abi::kResultOk;
}

abi::tresult view_queryInterface(abi::IPlugView* self, const char* iid, void** obj) {
  return viewQuery(viewOf(self), iid, obj);
}
uint32_t view_addRef(abi::IPlugView* self) { return viewAddRef(viewOf(self)); }
uint32_t view_release(abi::IPlugView* self) { return viewRelease(viewOf(self)); }

abi::tresult view_isPlatformTypeSupported(abi::IPlugView* self, const char* type) {
  return viewCall("IPlugView.isPlatformTypeSupported", viewOf(self),
                  [&](plugin::editorViewBridge& b) { return b.isPlatformTypeSupported(type); });
}
abi::tresult view_attached(abi::IPlugView* self, void* parent, const char* type) {
  // Refused here, so the bridge can count on a parent window and a type.
  if (parent == nullptr || type == nullptr) return abi::kInvalidArgument;
  return viewCall("IPlugView.attached", viewOf(self), [&](plugin::editorViewBridge& b) { return b.attached(parent, type); });
}
abi::tresult view_removed(abi::IPlugView* self) {
  return viewCall("IPlugView.removed", viewOf(self), [](plugin::editorViewBridge& b) { return b.removed(); });
}
abi::tresult view_onWheel(abi::IPlugView* self, float distance) {
  return viewCall("IPlugView.onWheel", viewOf(self), [&](plugin::editorViewBridge& b) { return b.onWheel(distance); });
}
abi::tresult view_onKeyDown(abi::IPlugView* self, char16_t key, int16_t code, int16_t modifiers) {
  // Key down and key up share onKey; the last argument is true for down and false for up.
  return viewCall("IPlugView.onKeyDown", viewOf(self),
                  [&](plugin::editorViewBridge& b) { return b.onKey(key, code, modifiers, true); });
}
abi::tresult view_onKeyUp(abi::IPlugView* self, char16_t key, int16_t code, int16_t modifiers) {
  return viewCall("IPlugView.onKeyUp", viewOf(self),
                  [&](plugin::editorViewBridge& b) { return b.onKey(key, code, modifiers, false); });
}
abi::tresult view_getSize(abi::IPlugView* self, abi::ViewRect* rect) {
  if (rect == nullptr) return abi::kInvalidArgument;
  return viewCall("IPlugView.getSize", viewOf(self), [&](plugin::editorViewBridge& b) { return b.getSize(rect); });
}
abi::tresult view_onSize(abi::IPlugView* self, abi::ViewRect* rect) {
  return viewCall("IPlugView.onSize", viewOf(self), [&](plugin::editorViewBridge& b) { return b.onSize(rect); });
}
abi::tresult view_onFocus(abi::IPlugView* self, abi::TBool state) {
  return viewCall("IPlugView.onFocus", viewOf(self), [&](plugin::editorViewBridge& b) { return b.onFocus(state != 0); });
}
// Swaps the frame, where null just clears it. The new frame gets its reference and is stored
// before the old one is released, so v->frame does not name a released frame if that release calls
// back.
abi::tresult view_setFrame(abi::IPlugView* self, abi::IPlugFrame* frame) {
  PlugView* v = viewOf(self);
  if (frame == v->frame) return abi::kResultOk;
  funknown_addRef(frame);
  abi::IPlugFrame* previous = v->frame;
  v->frame = frame;
  funknown_release(previous);
  return abi::kResultOk;
}
abi::tresult view_canResize(abi::IPlugView* self) {
  return viewCall("IPlugView.canResize", viewOf(self), [](plugin::editorViewBridge& b) { return b.canResize(); });
}
abi::tresult view_checkSizeConstraint(abi::IPlugView* self, abi::ViewRect* rect) {
  return viewCall("IPlugView.checkSizeConstraint", viewOf(self),
                  [&](plugin::editorViewBridge& b) { return b.checkSizeConstraint(rect); });
}

// Filled by position, so the order must follow the slots of IPlugViewVtbl.
const abi::IPlugViewVtbl view_vtable = {
    view_queryInterface, view_addRef,   view_release,  view_isPlatformTypeSupported,
    view_attached,       view_removed,  view_onWheel,  view_onKeyDown,
    view_onKeyUp,        view_getSize,  view_onSize,   view_onFocus,
    view_setFrame,       view_canResize, view_checkSizeConstraint,
};

// A scale pointer addresses the inner ViewScale, so the view is reached through the back pointer;
// a direct cast as in viewOf would give a wrong address.
PlugView* scaleOwner(abi::IPlugViewContentScaleSupport* s) { return reinterpret_cast<ViewScale*>(s)->view; }

abi::tresult scale_queryInterface(abi::IPlugViewContentScaleSupport* self, const char* iid, void** obj) {
  return viewQuery(scaleOwner(self), iid, obj);
}
uint32_t scale_addRef(abi::IPlugViewContentScaleSupport* self) { return viewAddRef(scaleOwner(self)); }
uint32_t scale_release(abi::IPlugViewContentScaleSupport* self) { return viewRelease(scaleOwner(self)); }
abi::tresult scale_setContentScaleFactor(abi::IPlugViewContentScaleSupport* self, float factor) {
  return viewCall("IPlugViewContentScaleSupport.setContentScaleFactor", scaleOwner(self),
                  [&](plugin::editorViewBridge& b) { return b.setContentScaleFactor(factor); });
}

const abi::IPlugViewContentScaleSupportVtbl view_scale_vtable = {scale_queryInterface, scale_addRef, scale_release,
                                                                 scale_setContentScaleFactor};

}  // namespace

namespace entry {

// Creates the view for the name kEditor and answers null for any other. The bridge is made first,
// since without a handle there is nothing to show.
abi::IPlugView* controllerCreateView(uintptr_t h, abi::IEditController* owner, const char* name) {
  if (name == nullptr || std::strcmp(name, abi::kEditor) != 0) return nullptr;
  void* mem = std::calloc(1, sizeof(PlugView));
  if (mem == nullptr) return nullptr;
  auto* v = new (mem) PlugView();
  // The view is still zeroed while this runs: with frame null, a resize requested now answers
  // kResultFalse and a timer start answers null.
  const uintptr_t handle = guarded("IEditController.createView", uintptr_t{0}, [&] {
    return plugin::createViewBridge(h, v, &v->scalable, &plugViewCalls);
  });
  // Zero covers both a refusal and an exception. No owner reference or handle is held yet, so the
  // memory is freed directly instead of through viewRelease.
  if (handle == 0) {
    v->~PlugView();
    std::free(v);
    return nullptr;
  }
  v->lpVtbl = &view_vtable;
  v->scale.lpVtbl = &view_scale_vtable;
  v->scale.view = v;
  v->viewHandle = handle;
  v->owner = owner;
  // Keeps the controller alive as long as the view; the final viewRelease gives this reference
  // back.
  funknown_addRef(owner);
  // This first reference goes to the caller with the returned pointer.
  v->references.store(1);
  return face(v);
}

}  // namespace entry
}  // namespace tarvik::cbridge
