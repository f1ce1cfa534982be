/*
 * Implements the function tables behind the two fakes that a view and a controller call into. Each
 * constructor points its faces at a static table; the table functions recover the owning C++
 * object from the face pointer, write what was asked into its public vectors and counters, and may
 * run a test's hook before they answer. Timers do not run on their own: registering one only
 * stores the handler, and Fire calls what is stored. Reference counts are there for a test to
 * read, and reaching zero frees nothing.
 */
#include "tests/editor/viewhost.h"

#include <algorithm>

namespace tests::editor {

struct PlugFrameCalls {
  // The cast holds because iface is the first member of each face, so face and interface share one
  // address. With another member in front of it, every call through the tables would read a wrong
  // owner.
  static PlugFrame* of(abi::IPlugFrame* f) { return reinterpret_cast<PlugFrame::FrameFace*>(f)->owner; }
  static PlugFrame* of(abi::IRunLoop* l) { return reinterpret_cast<PlugFrame::LoopFace*>(l)->owner; }

  // Shared by both faces, so either can be reached from the other. FUnknown yields the frame face
  // even when asked through the run loop, which gives the object a single identity.
  static abi::tresult query(PlugFrame* p, const char* iid, void** obj) {
    if (obj == nullptr) return abi::kInvalidArgument;
    if (abi::SameIID(iid, abi::FUnknown_iid) || abi::SameIID(iid, abi::IPlugFrame_iid)) {
      *obj = &p->frame_;
    } else if (abi::SameIID(iid, abi::IRunLoop_iid)) {
      *obj = &p->loop_;
    } else {
      *obj = nullptr;
      return abi::kNoInterface;
    }
    // Counted only on success: a failed query hands out nothing to release.
    ++p->refs;
    return abi::kResultOk;
  }

  static abi::tresult frameQuery(abi::IPlugFrame* f, const char* iid, void** obj) { return query(of(f), iid, obj); }
  static uint32_t frameAddRef(abi::IPlugFrame* f) { return static_cast<uint32_t>(++of(f)->refs); }
  static uint32_t frameRelease(abi::IPlugFrame* f) { return static_cast<uint32_t>(--of(f)->refs); }
  static abi::tresult resizeView(abi::IPlugFrame* f, abi::IPlugView* view, abi::ViewRect* r) {
    PlugFrame* p = of(f);
    if (view == nullptr || r == nullptr) return abi::kInvalidArgument;
    // Logged before the hook and before a refusal, so resizes also holds rejected requests.
    // acceptResize is read after the hook, which can therefore still decide the answer to this
    // very request.
    p->resizes.push_back(*r);
    if (p->duringResize) p->duringResize();
    if (!p->acceptResize) return abi::kResultFalse;
    // The view gets a copy, so the caller's rectangle keeps its values whatever onSize writes.
    abi::ViewRect given = *r;
    return view->lpVtbl->onSize(view, &given) == abi::kResultOk ? abi::kResultOk : abi::kResultFalse;
  }

  static abi::tresult loopQuery(abi::IRunLoop* l, const char* iid, void** obj) { return query(of(l), iid, obj); }
  static uint32_t loopAddRef(abi::IRunLoop* l) { return static_cast<uint32_t>(++of(l)->refs); }
  static uint32_t loopRelease(abi::IRunLoop* l) { return static_cast<uint32_t>(--of(l)->refs); }
  static abi::tresult registerEventHandler(abi::IRunLoop*, abi::IEventHandler*, abi::FileDescriptor) {
    return abi::kNotImplemented;
  }
  static abi::tresult unregisterEventHandler(abi::IRunLoop*, abi::IEventHandler*) { return abi::kNotImplemented; }
  static abi::tresult registerTimer(abi::IRunLoop* l, abi::ITimerHandler* h, abi::TimerInterval ms) {
    PlugFrame* p = of(l);
    if (h == nullptr || ms == 0) return abi::kInvalidArgument;
    p->intervals.push_back(static_cast<uint32_t>(ms));
    h->lpVtbl->addRef(h);  // held until the timer is unregistered
    p->timers_.push_back({h, static_cast<uint32_t>(ms)});
    return abi::kResultOk;
  }
  // Removes one entry, the oldest for this handler, and drops the one reference taken for it. A
  // handler registered twice needs two calls; one that is not stored is an invalid argument.
  static abi::tresult unregisterTimer(abi::IRunLoop* l, abi::ITimerHandler* h) {
    PlugFrame* p = of(l);
    auto it = std::find_if(p->timers_.begin(), p->timers_.end(), [h](const auto& t) { return t.handler == h; });
    if (it == p->timers_.end()) return abi::kInvalidArgument;
    // The entry goes before the release, which may destroy the handler, so timers_ is not left
    // with a dangling pointer.
    p->timers_.erase(it);
    h->lpVtbl->release(h);
    return abi::kResultOk;
  }

  static const abi::IPlugFrameVtbl frameVtbl;
  static const abi::IRunLoopVtbl loopVtbl;
};

const abi::IPlugFrameVtbl PlugFrameCalls::frameVtbl = {frameQuery, frameAddRef, frameRelease, resizeView};
const abi::IRunLoopVtbl PlugFrameCalls::loopVtbl = {loopQuery,     loopAddRef,    loopRelease,
                                                    registerEventHandler, unregisterEventHandler,
                                                    registerTimer, unregisterTimer};

PlugFrame::PlugFrame() {
  frame_.iface.lpVtbl = &PlugFrameCalls::frameVtbl;
  frame_.owner = this;
  loop_.iface.lpVtbl = &PlugFrameCalls::loopVtbl;
  loop_.owner = this;
}

void PlugFrame::Fire() {
  // Walking a copy lets onTimer change timers_ without invalidating the loop. With A and B stored,
  // a C registered by A is not in this round and waits for the next Fire.
  const std::vector<timer> round = timers_;
  for (const timer& t : round) {
    // a timer stopped by an earlier one in this round is gone (and may be freed)
    auto still = std::find_if(timers_.begin(), timers_.end(), [&](const timer& u) { return u.handler == t.handler; });
    if (still == timers_.end()) continue;
    abi::ITimerHandler* h = t.handler;
    // onTimer may unregister its own handler and so drop the stored reference; this one keeps h
    // alive until the call returns.
    h->lpVtbl->addRef(h);
    h->lpVtbl->onTimer(h);
    h->lpVtbl->release(h);
  }
}

struct HandlerCalls {
  static ComponentHandler* of(abi::IComponentHandler* h) { return reinterpret_cast<ComponentHandler::Face*>(h)->owner; }
  static abi::tresult query(abi::IComponentHandler* h, const char* iid, void** obj) {
    if (obj == nullptr) return abi::kInvalidArgument;
    if (abi::SameIID(iid, abi::FUnknown_iid) || abi::SameIID(iid, abi::IComponentHandler_iid)) {
      *obj = h;
      ++of(h)->refs;
      return abi::kResultOk;
    }
    *obj = nullptr;
    return abi::kNoInterface;
  }
  static uint32_t addRef(abi::IComponentHandler* h) { return static_cast<uint32_t>(++of(h)->refs); }
  static uint32_t release(abi::IComponentHandler* h) { return static_cast<uint32_t>(--of(h)->refs); }
  // The notifications all end here. A call is logged before the hook runs, so nested calls follow
  // the one that caused them. c is a separate copy, so the hook's argument stays valid when a
  // nested call makes the vector reallocate.
  static abi::tresult record(abi::IComponentHandler* h, ComponentHandler::Call c) {
    ComponentHandler* o = of(h);
    o->calls.push_back(c);
    // A beginEdit whose hook causes another notification takes depth from 1 to 2; once both have
    // returned depth is 0 again, while deepest stays 2.
    o->deepest = std::max(o->deepest, ++o->depth);
    if (o->during) o->during(c);
    --o->depth;
    return abi::kResultOk;
  }
  static abi::tresult begin(abi::IComponentHandler* h, uint32_t id) { return record(h, {"beginEdit", id, 0}); }
  static abi::tresult perform(abi::IComponentHandler* h, uint32_t id, double v) {
    return record(h, {"performEdit", id, v});
  }
  static abi::tresult end(abi::IComponentHandler* h, uint32_t id) { return record(h, {"endEdit", id, 0}); }
  static abi::tresult restart(abi::IComponentHandler* h, int32_t flags) {
    // The flags travel in the value field; a double holds every int32_t exactly.
    return record(h, {"restartComponent", 0, static_cast<double>(flags)});
  }
  static const abi::IComponentHandlerVtbl vtbl;
};

const abi::IComponentHandlerVtbl HandlerCalls::vtbl = {HandlerCalls::query,   HandlerCalls::addRef,
                                                       HandlerCalls::release, HandlerCalls::begin,
                                                       HandlerCalls::perform, HandlerCalls::end,
                                                       HandlerCalls::restart};

ComponentHandler::ComponentHandler() {
  face_.iface.lpVtbl = &HandlerCalls::vtbl;
  face_.owner = this;
}

std::string ComponentHandler::Log() const {
  std::string s;
  for (const Call& c : calls) {
    // Restarts are left out, so the text shows the edit gestures alone; they can still be found in
    // calls.
    if (c.method == "restartComponent") continue;
    s += (s.empty() ? "" : ", ") + c.method + " " + std::to_string(c.id);
  }
  return s;
}

std::vector<double> ComponentHandler::Performed(uint32_t id) const {
  std::vector<double> v;
  for (const Call& c : calls) {
    if (c.method == "performEdit" && c.id == id) v.push_back(c.value);
  }
  return v;
}

}  // namespace tests::editor
