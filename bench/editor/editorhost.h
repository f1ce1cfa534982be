// The host the editor benchmarks play: a private X server (or one named by
// the caller) with a window large enough for the editor at 8x, a processor,
// and a view of it driven tick by tick.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include "plugins/bass/bass-drune/processor.h"
#include "plugins/bass/bass-drune/view.h"
#include "tests/support/xvfb/host.h"
#include "tests/support/xvfb/xvfb.h"

namespace benchhost {

using namespace bassdrune;
using clock_type = std::chrono::steady_clock;

// Edits as the edit controller applies them, with a host that only listens.
class quietEdits final : public parameterEdits {
 public:
  explicit quietEdits(processor& p) : p_(p) {}
  std::pair<double, bool> Normalized(uint32_t id) override { return {p_.Controls().at(id)->GetNormalized(), true}; }
  base::Error BeginEdit(uint32_t) override { return {}; }
  base::Error PerformEdit(uint32_t id, double v) override {
    p_.Controls().at(id)->SetNormalized(v);
    p_.ControllerParameterChanged(id, v);
    return {};
  }
  base::Error EndEdit(uint32_t) override { return {}; }

 private:
  processor& p_;
};

// Resident memory of this process in bytes.
inline double residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Heap bytes in use: allocated chunks and mapped blocks.
inline double heapBytes() {
  struct mallinfo2 m = mallinfo2();
  return double(m.uordblks) + double(m.hblkhd);
}

inline constexpr int screenWidth = 3840, screenHeight = 3320;

// A host whose window accepts every size the editor asks for.
struct editorHost {
  std::unique_ptr<tests::xvfb::Server> server;
  std::string display;
  std::unique_ptr<tests::xvfb::Host> x;
  std::shared_ptr<processor> proc = newProcessor();
  std::function<void()> tick;
  std::shared_ptr<druneX11> view;
  xcb_window_t parent = 0;

  // On a server of its own, or on the one named.
  explicit editorHost(std::string on = "") : display(std::move(on)) {
    if (display.empty()) {
      server = tests::xvfb::Server::Must({screenWidth, screenHeight, 24});
      display = server->Display();
    }
    setenv("DISPLAY", display.c_str(), 1);
    x = std::make_unique<tests::xvfb::Host>(display);
    parent = x->CreateWindow(0, 0, screenWidth, screenHeight);
  }

  // A new view at the scale, attached: the host answers the view's resize
  // request at once, so the first frame is drawn at the scaled size.
  void open(double scale) {
    tarvik::plugin::EditorContext ctx(
        {}, [this](tarvik::plugin::EditorSize s) { return view->Resize(s); },
        [this](std::chrono::nanoseconds, std::function<void()> t)
            -> std::expected<tarvik::plugin::StopTimerFunc, base::Error> {
          tick = std::move(t);
          return [this] { tick = nullptr; };
        },
        nullptr);
    view = std::make_shared<druneX11>(*proc, std::move(ctx), std::make_unique<quietEdits>(*proc));
    if (base::Error err = view->SetScaleFactor(float(scale))) throw std::runtime_error(err.Text());
    if (base::Error err = view->Attach("X11EmbedWindowID", parent)) throw std::runtime_error(err.Text());
  }
  void close() {
    if (view) view->Remove();
    view.reset();
    x->Sync();
  }
  // Ticks until the view has taken what the server sent so far, and the
  // server has drawn what the view sent.
  void settle() {
    x->Sync();
    for (int i = 0; i < 3; ++i) tick();
    x->Sync();
  }
  // One tick, timed.
  double timedTick() {
    const auto start = clock_type::now();
    tick();
    return std::chrono::duration<double>(clock_type::now() - start).count();
  }
  ipoint centre(irect r) const { return {(r.Min.X + r.Max.X) / 2, (r.Min.Y + r.Max.Y) / 2}; }
  // Waits until the server has done everything the view sent so far: a
  // request on the view's own connection whose answer comes after it.
  void viewRoundTrip() { const_cast<orvpanel::Window*>(view->Window())->Alive(); }
  int64_t area() const { return int64_t{view->controls.size.Width} * view->controls.size.Height; }
  // Moves the pointer off the editor (so the next one opens without hover).
  void pointerAway() { x->MovePointer(0, screenHeight - 1); }

  // What a user does in a session: the title glows through a whole cycle
  // (one step per tick), the Bass Mix dial is dragged 60 pixels, and the host
  // automates Frequency across its range.
  void interact() {
    const ipoint title = centre(view->controls.layout().rect(druneTitle));
    x->MovePointer(title.X, title.Y);
    settle();
    for (int i = 0; i < 144; ++i) {
      view->controls.nextGlow = 1;
      tick();
      x->Sync();
    }
    const ipoint dial = centre(view->controls.layout().dialBounds(bassMixID));
    x->MovePointer(dial.X, dial.Y);
    x->Button(1, true);
    settle();
    for (int i = 0; i < 60; ++i) {
      x->MovePointer(dial.X, dial.Y - i);
      x->Sync();
      tick();
    }
    x->Button(1, false);
    settle();
    const auto& frequency = proc->Controls().at(frequencyID);
    for (int i = 0; i <= 50; ++i) {
      frequency->SetNormalized(i / 50.0);
      tick();
      x->Sync();
    }
    pointerAway();
  }
};

}  // namespace benchhost
