// The contract between a plug-in's editor and the plug view bridge.
//
// The host creates a view through createView("editor"); the bridge asks the
// processor (an EditorProvider) for an EditorView and hands it an
// EditorContext: parameter edits that reach the host, resize requests, timers
// on the host's run loop and dirty marking. All view calls, timer ticks and
// context calls happen on the host's UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/error.h"

namespace tarvik::plugin {

// The host's platform type name ("X11EmbedWindowID" on Linux).
using EditorPlatform = std::string;

struct EditorSize {
  int32_t Width = 0;
  int32_t Height = 0;
  bool operator==(const EditorSize&) const = default;
};

struct EditorKey {
  char16_t Character = 0;  // UTF-16 unit, 0 when the key has none
  int16_t Code = 0;        // virtual key code as the host sends it
  int16_t Modifiers = 0;   // modifier bits as the host sends them
};

class EditorView {
 public:
  virtual ~EditorView() = default;
  // Embeds the editor into the host window `parent` (an X11 window id on
  // Linux). Timers may be started from here.
  virtual base::Error Attach(const EditorPlatform& platform, uintptr_t parent) = 0;
  // The size the editor wants to have. Asked when the view is created, and
  // again after a content scale set while the view is detached, since hosts
  // size their window from the view before they attach it.
  virtual EditorSize InitialSize() = 0;
  virtual void Remove() = 0;
  // The host gave the view this size.
  virtual base::Error Resize(EditorSize size) = 0;
  virtual bool SupportsPlatform(const EditorPlatform& platform) = 0;
};

// Optional: keyboard, wheel and focus from the host.
class EditorInput {
 public:
  virtual ~EditorInput() = default;
  virtual void OnFocus(bool focused) = 0;
  // True only when the editor used the key.
  virtual bool OnKey(EditorKey key, bool down) = 0;
  virtual bool OnWheel(float distance) = 0;
};

// Optional: the user may resize the view; the editor picks the nearest size.
class ResizableEditor {
 public:
  virtual ~ResizableEditor() = default;
  virtual EditorSize ConstrainSize(EditorSize size) = 0;
};

// Optional: the host tells the view its content scale.
class ScalableEditor {
 public:
  virtual ~ScalableEditor() = default;
  virtual base::Error SetScaleFactor(float factor) = 0;
};

// Optional: the platform window the attached view made inside the host's
// window (an X11 window id), for hosts that embed the editor by that id; 0
// while detached.
class NativeWindowEditor {
 public:
  virtual ~NativeWindowEditor() = default;
  virtual uintptr_t NativeWindow() const = 0;
};

// Where the editor's edit gestures go when the host is not reached through
// the instance's component handler (a host of another plug-in format).
class EditNotifier {
 public:
  virtual ~EditNotifier() = default;
  virtual void BeginEdit(uint32_t id) = 0;
  // The value is already set on the instance and clamped to 0..1.
  virtual void PerformEdit(uint32_t id, double normalized) = 0;
  virtual void EndEdit(uint32_t id) = 0;
};

class componentWrapper;

// Parameter edits from the editor: the value is set, the processor is told
// and the host hears begin, perform and end.
class EditorParameters {
 public:
  EditorParameters() = default;
  explicit EditorParameters(std::shared_ptr<componentWrapper> wrapper) : wrapper(std::move(wrapper)) {}
  // Edits of the instance told to `notifier` instead of its component
  // handler.
  EditorParameters(std::shared_ptr<componentWrapper> wrapper, std::shared_ptr<EditNotifier> notifier)
      : wrapper(std::move(wrapper)), notifier(std::move(notifier)) {}

  // The parameter's current normalized value and whether the id exists.
  std::pair<double, bool> Normalized(uint32_t id) const;
  // "invalid argument" for an unknown id.
  base::Error BeginEdit(uint32_t id) const;
  // "invalid argument" for an unknown id, NaN or infinity; clamps to 0..1.
  base::Error PerformEdit(uint32_t id, double normalized) const;
  base::Error EndEdit(uint32_t id) const;

 private:
  std::shared_ptr<componentWrapper> wrapper;
  std::shared_ptr<EditNotifier> notifier;
};

// Stops a timer; calling it again does nothing.
using StopTimerFunc = std::function<void()>;

class EditorContext {
 public:
  using ResizeFunc = std::function<base::Error(EditorSize)>;
  using StartTimerFunc =
      std::function<std::expected<StopTimerFunc, base::Error>(std::chrono::nanoseconds, std::function<void()>)>;
  using MarkDirtyFunc = std::function<base::Error()>;

  EditorContext() = default;
  EditorContext(EditorParameters parameters, ResizeFunc resize, StartTimerFunc startTimer, MarkDirtyFunc markDirty)
      : Parameters(std::move(parameters)),
        resize(std::move(resize)),
        startTimer(std::move(startTimer)),
        markDirty(std::move(markDirty)) {}

  EditorParameters Parameters;

  // Asks the host to give the view this size; the host answers through
  // EditorView::Resize. "not implemented" when there is no host to ask.
  base::Error RequestResize(EditorSize size) const;
  // Calls `tick` every `interval` (rounded up to whole milliseconds) from the
  // host's run loop while the view is attached. "invalid argument" for a
  // non-positive interval or no tick; "not implemented" without a run loop or
  // before Attach.
  std::expected<StopTimerFunc, base::Error> StartTimer(std::chrono::nanoseconds interval, std::function<void()> tick) const;
  // Tells the host the editor's state changed ("not implemented" when the host
  // cannot be told).
  base::Error MarkDirty() const;

 private:
  ResizeFunc resize;
  StartTimerFunc startTimer;
  MarkDirtyFunc markDirty;
};

}  // namespace tarvik::plugin
