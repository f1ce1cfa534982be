// The editor's timer tick as a host drives it, in a private X server, at the
// scales users set: the work of one tick (events, controls, render, present)
// while the title glows, while a dial is dragged and while the host automates
// a value; opening and resizing the editor; the first glow step, and the
// first that changes the glow's radius, after the panel was painted anew; and
// the memory one open editor holds.
//
// Every benchmark runs a fixed number of ticks at every scale, times each
// tick on its own and reports the median and the 99th percentile in its
// label (the result column is the mean). Nothing here asserts a time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "bench/percentiles.h"
#include "plugins/bass/bass-drune/processor.h"
#include "plugins/bass/bass-drune/view.h"
#include "tests/support/xvfb/host.h"
#include "tests/support/xvfb/xvfb.h"

namespace {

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
double residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// A host with a screen large enough for the editor at 8x, whose window
// accepts every size the editor asks for.
struct editorHost {
  std::unique_ptr<tests::xvfb::Server> server = tests::xvfb::Server::Must({3840, 3320, 24});
  std::unique_ptr<tests::xvfb::Host> x;
  std::shared_ptr<processor> proc = newProcessor();
  std::function<void()> tick;
  std::shared_ptr<druneX11> view;
  xcb_window_t parent = 0;

  editorHost() {
    setenv("DISPLAY", server->Display().c_str(), 1);
    x = std::make_unique<tests::xvfb::Host>(server->Display());
    parent = x->CreateWindow(0, 0, 3840, 3320);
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
};

// Heap bytes in use: allocated chunks and mapped blocks.
double heapBytes() {
  struct mallinfo2 m = mallinfo2();
  return double(m.uordblks) + double(m.hblkhd);
}

editorHost& host() {
  static editorHost h;
  return h;
}

double scaleOf(const benchmark::State& state) { return double(state.range(0)); }

// Memory of one open editor after a glow cycle, a drag and automation, and
// what is left after it closed, over the process before it opened: resident
// memory, and the heap in use (every live allocation by its capacity). The
// resources all editors share are built by an editor opened before. It runs
// first, before other benchmarks have used the heap. The result column is the
// time of the whole exercise.
void BM_EditorMemory(benchmark::State& state) {
  editorHost& h = host();
  static const bool shared = [&] {
    h.open(1);
    h.settle();
    h.close();
    return true;
  }();
  (void)shared;
  double open = 0, closed = 0, heapOpen = 0, heapClosed = 0;
  for (auto _ : state) {
    const double before = residentBytes(), heapBefore = heapBytes();
    h.open(scaleOf(state));
    const ipoint title = h.centre(h.view->controls.layout().rect(druneTitle));
    h.x->MovePointer(title.X, title.Y);
    h.settle();
    for (int i = 0; i < 144; ++i) {
      h.view->controls.nextGlow = 1;
      h.tick();
      h.x->Sync();
    }
    const ipoint dial = h.centre(h.view->controls.layout().dialBounds(bassMixID));
    h.x->MovePointer(dial.X, dial.Y);
    h.x->Button(1, true);
    h.settle();
    for (int i = 0; i < 60; ++i) {
      h.x->MovePointer(dial.X, dial.Y - i);
      h.x->Sync();
      h.tick();
    }
    h.x->Button(1, false);
    h.settle();
    const auto& frequency = h.proc->Controls().at(frequencyID);
    for (int i = 0; i <= 50; ++i) {
      frequency->SetNormalized(i / 50.0);
      h.tick();
      h.x->Sync();
    }
    open = residentBytes() - before;
    heapOpen = heapBytes() - heapBefore;
    h.x->MovePointer(0, 3319);
    h.close();
    closed = residentBytes() - before;
    heapClosed = heapBytes() - heapBefore;
  }
  char label[128];
  std::snprintf(label, sizeof label, "resident open %.0f MB, closed %.0f MB; heap open %.0f MB, closed %.0f MB",
                open / 1e6, closed / 1e6, heapOpen / 1e6, heapClosed / 1e6);
  state.SetLabel(label);
}
BENCHMARK(BM_EditorMemory)->ArgName("scale")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The title glowing from rest through three whole cycles 30 -> 101 -> 30, one
// step per tick (a user's glow steps every fifth tick; every tick here), so
// the blur radius changes every two or three steps.
void BM_EditorGlowCycle(benchmark::State& state) {
  editorHost& h = host();
  h.open(scaleOf(state));
  const ipoint title = h.centre(h.view->controls.layout().rect(druneTitle));
  h.x->MovePointer(title.X, title.Y);
  h.settle();
  std::vector<double> times;
  for (auto _ : state) {
    h.view->controls.nextGlow = 1;  // due now
    const double t = h.timedTick();
    state.SetIterationTime(t);
    times.push_back(t);
    h.x->Sync();
  }
  bench::ReportPercentiles(state, times);
  h.x->MovePointer(0, 3319);
  h.close();
}
BENCHMARK(BM_EditorGlowCycle)->ArgName("scale")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(428)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The Bass Mix dial dragged up and down between 10 and 90 %, one pixel per
// tick, so that its frame and value caption change on every tick.
void BM_EditorDialDrag(benchmark::State& state) {
  editorHost& h = host();
  h.open(scaleOf(state));
  const ipoint dial = h.centre(h.view->controls.layout().dialBounds(bassMixID));
  h.x->MovePointer(dial.X, dial.Y);
  h.x->Button(1, true);
  h.settle();
  std::vector<double> times;
  int step = 0;
  for (auto _ : state) {
    const int phase = ++step % 320;
    const int up = phase < 80 ? phase : phase < 240 ? 160 - phase : phase - 320;
    h.x->MovePointer(dial.X, dial.Y - up);
    h.x->Sync();
    const double t = h.timedTick();
    state.SetIterationTime(t);
    times.push_back(t);
    h.x->Sync();
  }
  bench::ReportPercentiles(state, times);
  h.x->Button(1, false);
  h.settle();
  h.close();
}
BENCHMARK(BM_EditorDialDrag)->ArgName("scale")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(320)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The host automating the Frequency parameter: a new value before each tick.
void BM_EditorAutomation(benchmark::State& state) {
  editorHost& h = host();
  h.open(scaleOf(state));
  h.settle();
  const auto& frequency = h.proc->Controls().at(frequencyID);
  std::vector<double> times;
  int step = 0;
  for (auto _ : state) {
    const int phase = step++ % 200;
    frequency->SetNormalized((phase < 100 ? phase : 200 - phase) / 100.0);
    const double t = h.timedTick();
    state.SetIterationTime(t);
    times.push_back(t);
    h.x->Sync();
  }
  bench::ReportPercentiles(state, times);
  frequency->SetNormalized(frequency->Normalize(120));
  h.close();
}
BENCHMARK(BM_EditorAutomation)->ArgName("scale")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(200)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Opening the editor at the scale: the window, the timer and the first frame,
// rendered and presented.
void BM_EditorOpen(benchmark::State& state) {
  editorHost& h = host();
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = clock_type::now();
    h.open(scaleOf(state));
    const double t = std::chrono::duration<double>(clock_type::now() - start).count();
    state.SetIterationTime(t);
    times.push_back(t);
    h.close();
  }
  bench::ReportPercentiles(state, times);
}
BENCHMARK(BM_EditorOpen)->ArgName("scale")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(10)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Resizing an open editor from 1x to the scale (the host asks, the view takes
// the size, the next tick draws it); it goes back to 1x between iterations.
void BM_EditorResize(benchmark::State& state) {
  editorHost& h = host();
  h.open(1);
  h.settle();
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = clock_type::now();
    if (base::Error err = h.view->SetScaleFactor(float(scaleOf(state)))) throw std::runtime_error(err.Text());
    h.tick();
    const double t = std::chrono::duration<double>(clock_type::now() - start).count();
    state.SetIterationTime(t);
    times.push_back(t);
    h.x->Sync();
    (void)h.view->SetScaleFactor(1);
    h.settle();
  }
  bench::ReportPercentiles(state, times);
  h.close();
}
BENCHMARK(BM_EditorResize)->ArgName("scale")->Arg(2)->Arg(4)->Arg(8)->Iterations(10)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The first glow step after the editor opened: the pointer enters the title
// and the glow takes its first step from rest.
void BM_EditorFirstGlowStep(benchmark::State& state) {
  editorHost& h = host();
  std::vector<double> times;
  for (auto _ : state) {
    h.open(scaleOf(state));
    const ipoint title = h.centre(h.view->controls.layout().rect(druneTitle));
    h.x->MovePointer(title.X, title.Y);
    h.settle();
    h.view->controls.nextGlow = 1;
    const double t = h.timedTick();
    state.SetIterationTime(t);
    times.push_back(t);
    h.x->MovePointer(0, 3319);
    h.close();
  }
  bench::ReportPercentiles(state, times);
}
BENCHMARK(BM_EditorFirstGlowStep)->ArgName("scale")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(10)
    ->UseManualTime()->Unit(benchmark::kMillisecond);

// The first glow step after the editor opened that blurs the title anew: from
// rest the glow goes 29, 30, 31 (the radius of 30) and then 32.
void BM_EditorFirstGlowRadius(benchmark::State& state) {
  editorHost& h = host();
  std::vector<double> times;
  for (auto _ : state) {
    h.open(scaleOf(state));
    const ipoint title = h.centre(h.view->controls.layout().rect(druneTitle));
    h.x->MovePointer(title.X, title.Y);
    h.settle();
    for (int i = 0; i < 3; ++i) {
      h.view->controls.nextGlow = 1;
      h.tick();
      h.x->Sync();
    }
    h.view->controls.nextGlow = 1;
    const double t = h.timedTick();
    state.SetIterationTime(t);
    times.push_back(t);
    h.x->MovePointer(0, 3319);
    h.close();
  }
  bench::ReportPercentiles(state, times);
}
BENCHMARK(BM_EditorFirstGlowRadius)->ArgName("scale")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(10)
    ->UseManualTime()->Unit(benchmark::kMillisecond);

// A tick with nothing to do: one poll of the window, one model comparison.
void BM_TickIdle(benchmark::State& state) {
  editorHost& h = host();
  h.open(1);
  h.settle();
  const uint64_t renders = h.view->Renders();
  for (auto _ : state) h.tick();
  state.counters["renders"] = static_cast<double>(h.view->Renders() - renders);
  h.close();
}
BENCHMARK(BM_TickIdle)->Repetitions(5)->DisplayAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace
