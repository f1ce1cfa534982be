// The plug-in side of one plug view: turns the host's view calls into editor
// calls, guards the attach/remove sequence and runs the editor's timers on the
// host's run loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <vector>

#include "base/error.h"
#include "tarvik/pkg/plugin/editor.h"
#include "tarvik/pkg/plugin/registry.h"
#include "tarvik/pkg/vst3/abi/abi.h"

namespace tarvik::plugin {

namespace abi = tarvik::vst3::abi;

class componentImpl;
class componentWrapper;

enum editorAttachment : int32_t {
  editorDetached = 0,
  editorAttaching = 1,
  editorAttached = 2,
  editorRemoving = 3,
};

// What the view bridge asks of the host-side view object (the C-layout view
// that the host holds). `native` is that object.
struct viewHostCalls {
  // Asks the host's frame to resize the view; kResultFalse without a frame.
  abi::tresult (*requestResize)(void* native, abi::ViewRect* rect);
  // Registers a timer for the tick handle on the frame's run loop; null when
  // there is no frame or run loop, or the loop refused.
  void* (*startTimer)(void* native, uintptr_t tickHandle, uint64_t milliseconds);
  void (*stopTimer)(void* timer);
};

// A running timer of a view.
struct editorTimer {
  std::function<void()> stop;
};

// The tick function a timer handle stands for.
class tickHolder final : public handleObject {
 public:
  explicit tickHolder(std::function<void()> tick) : tick(std::move(tick)) {}
  std::function<void()> tick;
};

class editorViewBridge final : public handleObject, public std::enable_shared_from_this<editorViewBridge> {
 public:
  std::shared_ptr<EditorView> view;
  std::shared_ptr<componentWrapper> owner;  // keeps the instance's plug-in side alive
  componentImpl* component = nullptr;
  void* native = nullptr;
  const viewHostCalls* host = nullptr;
  abi::ViewRect rect{};
  // rect holds the size the editor asked for after a content scale set while
  // detached, which the host has not confirmed with onSize yet.
  bool scaledRect = false;
  editorAttachment attachment = editorDetached;
  std::vector<std::shared_ptr<editorTimer>> timers;

  EditorInput* input = nullptr;
  ResizableEditor* resizable = nullptr;
  ScalableEditor* scalable = nullptr;

  // The editor's requests.
  base::Error requestResize(EditorSize size);
  std::expected<StopTimerFunc, base::Error> startTimer(std::chrono::nanoseconds interval, std::function<void()> tick);
  void stopTimers();

  // The host's view calls.
  abi::tresult isPlatformTypeSupported(const char* type);
  abi::tresult attached(void* parent, const char* type);
  abi::tresult removed();
  abi::tresult onWheel(float distance);
  abi::tresult onKey(char16_t key, int16_t keyCode, int16_t modifiers, bool down);
  abi::tresult onFocus(bool focused);
  abi::tresult getSize(abi::ViewRect* out);
  abi::tresult onSize(const abi::ViewRect* size);
  abi::tresult canResize();
  abi::tresult checkSizeConstraint(abi::ViewRect* rect);
  abi::tresult setContentScaleFactor(float factor);
  // The host released the view for the last time.
  void destroy();

 private:
  void removeSteps();
  // rect takes the size the editor wants now (at rect's corner); false when
  // that size is unusable.
  bool takeWantedSize();
};

// Creates the view of an instance for its host-side object `native`; answers
// the view handle, or 0 for no view. `scalable` tells whether the editor takes
// a content scale.
uintptr_t createViewBridge(uintptr_t instance, void* native, bool* scalable, const viewHostCalls* host);

// The bridge of a view handle; an unknown handle is a fault.
std::shared_ptr<editorViewBridge> viewBridge(uintptr_t handle);

// Runs the tick function of a timer handle (nothing when it is gone).
void tick(uintptr_t tickHandle);

}  // namespace tarvik::plugin
