// The host's side of a plug-in's editor, for the editor tests: the frame a
// view is embedded in (IPlugFrame, which also answers IRunLoop with timers the
// test fires by hand) and a component handler that can call back into the
// module from inside a notification, as some hosts do.
//
// Like the shared test host, these are C-layout faces owned by C++ objects;
// nothing here includes module code.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tarvik/pkg/vst3/abi/abi.h"

namespace tests::editor {

namespace abi = tarvik::vst3::abi;

class PlugFrame {
 public:
  PlugFrame();
  PlugFrame(const PlugFrame&) = delete;
  PlugFrame& operator=(const PlugFrame&) = delete;

  abi::IPlugFrame* get() { return &frame_.iface; }

  // Fires every registered timer once (timers registered or stopped during
  // the round take effect for the next one).
  void Fire();
  size_t Timers() const { return timers_.size(); }

  // What resizeView does: with acceptResize the host calls the view's onSize
  // with the new rectangle and answers its result, otherwise kResultFalse.
  bool acceptResize = true;
  std::vector<abi::ViewRect> resizes;
  std::vector<uint32_t> intervals;  // of every registerTimer
  std::atomic<int32_t> refs{1};     // both faces
  std::function<void()> duringResize;

 private:
  struct FrameFace {
    abi::IPlugFrame iface;
    PlugFrame* owner;
  } frame_;
  struct LoopFace {
    abi::IRunLoop iface;
    PlugFrame* owner;
  } loop_;
  struct timer {
    abi::ITimerHandler* handler;
    uint32_t ms;
  };
  std::vector<timer> timers_;
  friend struct PlugFrameCalls;
};

class ComponentHandler {
 public:
  struct Call {
    std::string method;  // "beginEdit", "performEdit", "endEdit", "restartComponent"
    uint32_t id = 0;
    double value = 0;
  };

  ComponentHandler();
  ComponentHandler(const ComponentHandler&) = delete;
  ComponentHandler& operator=(const ComponentHandler&) = delete;

  abi::IComponentHandler* get() { return &face_.iface; }

  // "beginEdit 1, performEdit 1, endEdit 1"
  std::string Log() const;
  // The values of the performEdit calls for id.
  std::vector<double> Performed(uint32_t id) const;

  std::vector<Call> calls;
  int depth = 0, deepest = 0;  // nesting of the calls
  // Runs inside each call, after it is recorded.
  std::function<void(const Call&)> during;
  std::atomic<int32_t> refs{1};

 private:
  struct Face {
    abi::IComponentHandler iface;
    ComponentHandler* owner;
  } face_;
  friend struct HandlerCalls;
};

}  // namespace tests::editor
