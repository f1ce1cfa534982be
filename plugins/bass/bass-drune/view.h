// The editor's view on Linux: what the plug view bridge drives when the host
// opens, sizes, scales, focuses and closes the editor.
//
// Attached, the view owns a panel window (an X11 child of the host's window)
// and a 40 ms timer on the host's run loop. Each tick takes up to 128 pending
// window events and hands them to the controls, steps the title glow and
// brings the picture up to date: a frame is rendered only when the panel model
// or the size changed, and then only what it repainted is presented. What the
// X server loses of the picture (an exposure) the window sends again from its
// own copy of the last frame, so exposures cost no present here.
//
// The panel is laid out at 476 x 413; the host may scale it by 0.5 to 8, and
// the view then accepts exactly the scaled size. Keys are never used: the
// window passes them on to the host's window, and the host's own key calls
// are not handled.
//
// What the editor allocates in large blocks while it works (frames, the
// backdrop, caption caches) has pages of its own, so that a closed editor
// leaves nothing behind in the host's heap (see tarvik/pkg/ui/pages).
//
// Calls out to the host (timer registration, resize requests, parameter
// edits) may call back into the view before they return, removing or even
// re-attaching it. After each such call the view checks that it is still in
// the same attachment and abandons the work otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/error.h"
#include "internal/orvpanel/window.h"
#include "plugins/bass/bass-drune/artwork.h"
#include "plugins/bass/bass-drune/controls.h"
#include "tarvik/pkg/plugin/editor.h"

namespace bassdrune {

class processor;

inline constexpr std::chrono::milliseconds editorTick{40};
inline constexpr int editorEventsPerTick = 128;

extern const base::Error ErrInvalidAttachment;          // "invalid Bass Drune X11 attachment"
extern const base::Error ErrOpenEditor;                 // "could not open Bass Drune X11 editor"
extern const base::Error ErrClosedDuringTimer;          // "Bass Drune X11 editor closed during timer registration"
extern const base::Error ErrClosedDuringAttachment;     // "Bass Drune X11 editor closed during attachment"
extern const base::Error ErrParentDestroyed;            // "Bass Drune X11 parent destroyed during attachment"
extern const base::Error ErrFixedSize;                  // "Bass Drune editor has a fixed logical size"
extern const base::Error ErrResizeEditor;               // "could not resize Bass Drune X11 editor"
extern const base::Error ErrInvalidScale;               // "invalid Bass Drune editor scale"

class druneX11 final : public tarvik::plugin::EditorView,
                       public tarvik::plugin::EditorInput,
                       public tarvik::plugin::ScalableEditor,
                       public tarvik::plugin::NativeWindowEditor,
                       public std::enable_shared_from_this<druneX11> {
 public:
  // A detached view. Make it with std::make_shared: the timer reaches the
  // view through a weak reference.
  druneX11(processor& p, tarvik::plugin::EditorContext context, std::unique_ptr<parameterEdits> edits);
  ~druneX11() override;

  // EditorView
  base::Error Attach(const tarvik::plugin::EditorPlatform& platform, uintptr_t parent) override;
  tarvik::plugin::EditorSize InitialSize() override { return controls.target; }
  void Remove() override;
  base::Error Resize(tarvik::plugin::EditorSize size) override;
  bool SupportsPlatform(const tarvik::plugin::EditorPlatform& platform) override;

  // EditorInput
  void OnFocus(bool focused) override;
  bool OnKey(tarvik::plugin::EditorKey, bool) override { return false; }
  bool OnWheel(float distance) override;

  // ScalableEditor
  base::Error SetScaleFactor(float factor) override;

  // NativeWindowEditor: the panel's X11 window while attached.
  uintptr_t NativeWindow() const override;

  // One timer tick.
  void run();
  // One step of the title glow at `now` (milliseconds of the view's clock).
  void stepGlow(uint64_t now);

  bool Attached() const { return window_ != nullptr; }
  // Frames rendered and presented so far (the cost of ticks).
  uint64_t Renders() const { return renders_; }
  uint64_t Presents() const { return presents_; }
  // The panel window while attached (tests and diagnostics).
  const orvpanel::Window* Window() const { return window_.get(); }

  druneControls controls;

 private:
  // Still attached, and in the attachment that started `session`.
  bool same(uint64_t session) const { return window_ && session_ == session; }
  void button(orvpanel::Window& w, const orvpanel::Event& ev, bool fine);
  void draw();
  void endPointer();
  void openMenu(orvpanel::Window& w, const selectorSpec& s, int index);

  std::shared_ptr<orvpanel::Window> window_;
  tarvik::plugin::StopTimerFunc stop_;
  uint64_t session_ = 0;  // changes with every attachment and removal
  std::chrono::steady_clock::time_point clock_{};
  bool captured_ = false;
  double x_ = -1, y_ = -1;
  const selectorSpec* menu_ = nullptr;
  uint64_t menuGen_ = 0;
  std::unique_ptr<druneRaster> raster_;
  editorPanel painted_;
  std::span<const uint8_t> pixels_;  // the raster's canvas, valid until it is released
  bool hasPixels_ = false;
  tarvik::plugin::EditorSize paintSize_{};
  std::vector<tarvik::native::Rect> changed_;  // of the last frame, for the present
  uint64_t renders_ = 0, presents_ = 0;
};

// The editor of a processor (what its CreateEditor answers).
std::shared_ptr<tarvik::plugin::EditorView> newDruneX11(processor& p, tarvik::plugin::EditorContext context);

}  // namespace bassdrune
