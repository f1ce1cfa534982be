// The editor's timer tick as a host drives it, in a private X server, at the
// scales users set: the work of one tick (events, controls, render, present)
// while the title glows, while a dial is dragged and while the host automates
// a value; opening and resizing the editor; the first glow step, and the
// first that changes the glow's radius, after the panel was painted anew; and
// what the first tick and an exposure draw. (Memory: memory_bench.cpp.)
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

#include "bench/percentiles.h"
#include "bench/editor/editorhost.h"
#include "tests/support/xvfb/damage.h"
#include "tests/support/xvfb/host.h"
#include "tests/support/xvfb/xvfb.h"

namespace {

using namespace benchhost;

// What the server drew for the ticks measured: frames (pixels drawn over
// the window's area) and drawing requests, per tick.
std::string drawnLabel(const tests::xvfb::DamageWatch::Drawn& d, int64_t area, size_t ticks) {
  char text[96];
  std::snprintf(text, sizeof text, "; draws %.3g frames, %.3g requests",
                double(d.pixels) / double(area) / double(ticks), double(d.operations()) / double(ticks));
  return text;
}

editorHost& host() {
  static editorHost h;
  return h;
}

double scaleOf(const benchmark::State& state) { return double(state.range(0)); }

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

// The first tick after the editor opened: the server's exposure of the newly
// mapped window arrives with it. What the tick draws is counted apart from
// the first frame, which the opening itself presents.
void BM_EditorFirstTick(benchmark::State& state) {
  editorHost& h = host();
  std::vector<double> times;
  tests::xvfb::DamageWatch::Drawn drawn;
  int64_t area = 0;
  for (auto _ : state) {
    h.open(scaleOf(state));
    h.viewRoundTrip();
    tests::xvfb::DamageWatch watch(h.server->Display(), h.parent);
    const double t = h.timedTick();
    h.viewRoundTrip();
    const auto d = watch.Take();
    drawn.rects.insert(drawn.rects.end(), d.rects.begin(), d.rects.end());
    drawn.pixels += d.pixels;
    area = h.area();
    state.SetIterationTime(t);
    times.push_back(t);
    h.close();
  }
  state.SetLabel(bench::PercentileLabel(times) + drawnLabel(drawn, area, times.size()));
}
BENCHMARK(BM_EditorFirstTick)->ArgName("scale")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(10)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The tick after the host's window lost the whole editor's picture (another
// window moved away from it): the server asks the editor for all of it.
void BM_EditorExposure(benchmark::State& state) {
  editorHost& h = host();
  h.open(scaleOf(state));
  h.settle();
  tests::xvfb::DamageWatch watch(h.server->Display(), h.parent);
  const xcb_window_t child = h.x->Children(h.parent).at(0);
  std::vector<double> times;
  tests::xvfb::DamageWatch::Drawn drawn;
  for (auto _ : state) {
    xcb_clear_area(h.x->Conn(), 1, child, 0, 0, 0, 0);
    h.x->Sync();
    watch.Take();  // the server painting the background
    const double t = h.timedTick();
    h.viewRoundTrip();
    const auto d = watch.Take();
    drawn.rects.insert(drawn.rects.end(), d.rects.begin(), d.rects.end());
    drawn.pixels += d.pixels;
    state.SetIterationTime(t);
    times.push_back(t);
  }
  state.SetLabel(bench::PercentileLabel(times) + drawnLabel(drawn, h.area(), times.size()));
  h.close();
}
BENCHMARK(BM_EditorExposure)->ArgName("scale")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(20)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
