// The state behind the editor's dials and selectors.
//
// The view hands the controls pointer presses, drags, wheel turns and menu
// choices; they turn them into parameter edits that reach the host as edit
// gestures (one begin, one or more performs, one end), and they produce the
// panel model the artwork paints.
//
// Two dials do not match their parameters: Input and Output Level turn up to
// +6 dB while their parameters stop at +1 dB (the dial remembers the overflow
// while the parameter sits at its maximum), and the Response dial covers only
// 0.1 to 100 ms of the parameter's 0.001 to 1000 ms (a value outside found
// when the view opens is shown clamped, without touching the parameter, until
// anything writes Response).
//
// Calls toward the host may call back into the editor before they return.
// `notifying` is set for the length of every such call: edits asked for
// meanwhile are dropped and gesture ends are deferred until the call returns.
// `generation` grows with every finished gesture, so that a caller can tell
// that the gesture it was working on ended while it was calling out.
//
// Everything runs on the host's UI thread; there is no lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "base/error.h"
#include "plugins/bass/bass-drune/layout.h"
#include "plugins/bass/bass-drune/panel.h"
#include "plugins/bass/bass-drune/params.h"
#include "tarvik/pkg/plugin/editor.h"

namespace bassdrune {

class processor;

// Pointer results of pressDial.
inline constexpr int pointerIgnored = 0;
inline constexpr int pointerHandled = 1;
inline constexpr int pointerTrack = 2;  // the caller grabs the pointer for a drag

// Milliseconds between steps of the title glow, and from the pointer entering
// the title to the first step.
inline constexpr uint64_t glowInterval = 200;

// The host's side of parameter edits. The editor's context provides them;
// tests substitute their own.
class parameterEdits {
 public:
  virtual ~parameterEdits() = default;
  // The current normalized value and whether the id exists.
  virtual std::pair<double, bool> Normalized(uint32_t id) = 0;
  virtual base::Error BeginEdit(uint32_t id) = 0;
  // Sets the parameter (its observers run) and tells the host.
  virtual base::Error PerformEdit(uint32_t id, double normalized) = 0;
  virtual base::Error EndEdit(uint32_t id) = 0;
};

// The edits of an editor context.
std::unique_ptr<parameterEdits> contextEdits(tarvik::plugin::EditorParameters parameters);

// The Response dial's range.
double clampDialResponse(double value);

class druneControls {
 public:
  // The processor must outlive the controls (the view holds a reference on
  // its instance for as long as it exists).
  druneControls(processor& p, tarvik::plugin::EditorContext context, std::unique_ptr<parameterEdits> edits);
  druneControls(const druneControls&) = delete;
  druneControls& operator=(const druneControls&) = delete;

  // The view was opened or removed.
  void openControls();
  void closeControls();

  // The layout for the current size.
  druneLayout layout() const { return newDruneLayout(size.Width, size.Height); }
  // What the panel shows now.
  editorPanel panel();
  // The item a selector shows.
  int selection(int id);
  // A selector item was picked.
  void choose(const selectorSpec& selector, int index);
  // A button went down at (x, y); answers pointerTrack when a drag starts.
  int pressDial(const druneLayout& l, bool right, bool control, double x, double y);
  // The pointer moved; left tells whether a drag may continue. now is in
  // milliseconds of the view's clock.
  void move(const druneLayout& l, bool left, bool fine, uint64_t now, double x, double y);
  // A wheel turn over (x, y); true when a dial took it.
  bool wheel(const druneLayout& l, bool fine, double x, double y, double distance);

  // The plain value a dial shows.
  double dialPlain(int id);
  // Moves a dial to a plain value; discrete edits finish their gesture.
  void setDial(int id, bool force, bool discrete, double plain);

  // The gesture machinery.
  void edit(int id, bool force, double normalized);
  void finish();
  void endEdit(int id);

  processor& proc;
  tarvik::plugin::EditorContext context;
  tarvik::plugin::EditorSize size{editorWidth, editorHeight};
  tarvik::plugin::EditorSize target{editorWidth, editorHeight};
  bool attached = false;
  int dragID = -1;
  double lastY = 0;
  int editID = -1;
  uint64_t generation = 0;
  bool notifying = false;
  int pendingEnd = -1;
  int algorithmItem = 0;
  int lastAlgorithm = 0;
  std::array<double, controlsCount> dialOverflow{};
  double responseOnOpen = 0;
  uint64_t responseWritesOnOpen = 0;
  bool titleHovered = false;
  bool glowGrowing = false;
  int glow = 30;
  uint64_t nextGlow = 0;

 private:
  const tarvik::param::Parameter& param(int id) const;
  // Ends a host call: clears notifying and sends a deferred end.
  void leaveNotify();

  std::unique_ptr<parameterEdits> edits_;
};

}  // namespace bassdrune
