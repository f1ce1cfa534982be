// Rendering the bass editor's panel, without an X server, at the scales users
// set: the frames of the title glowing, of a dial dragged and of a value the
// host automates, and the first frame at a size. Each frame is timed on its
// own; the label gives the median and the 99th percentile (the result column
// is the mean). Nothing here asserts a time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/percentiles.h"
#include "plugins/bass/bass-drune/artwork.h"
#include "plugins/bass/bass-drune/params.h"

namespace {

using namespace bassdrune;
using clock_type = std::chrono::steady_clock;

// The panel the editor shows for these plain values.
class panelMaker {
 public:
  panelMaker() : params_(newControls()) {
    for (int id = 0; id < 9; ++id) plain[id] = params_[id]->GetPlain();
  }
  editorPanel panel() const {
    editorPanel p;
    p.glow = glow;
    for (int id = 0; id < 9; ++id) {
      const dialSpec& d = editorDials[id];
      if (d.exponent == 0) continue;
      p.glyphs[id] = d.glyph(plain[id]);
      p.captions[id] = d.caption(*params_[id], plain[id]);
    }
    for (const selectorSpec& s : editorSelectors) p.captions[s.id] = std::string(s.items[size_t(plain[s.id])]);
    return p;
  }

  std::array<double, 9> plain{};
  int glow = 30;

 private:
  std::array<tarvik::param::ParameterPtr, controlsCount> params_;
};

druneLayout layoutAt(const benchmark::State& state) {
  const double scale = double(state.range(0));
  return newDruneLayout(int(std::lround(editorWidth * scale)), int(std::lround(editorHeight * scale)));
}

// Times draw for each panel the step function makes, on a raster that has
// drawn the first panel already.
template <class Step>
void frames(benchmark::State& state, panelMaker& m, Step step) {
  const druneLayout l = layoutAt(state);
  druneRaster raster;
  benchmark::DoNotOptimize(raster.draw(l, m.panel()).data());
  std::vector<double> times;
  int i = 0;
  for (auto _ : state) {
    step(m, i++);
    const editorPanel p = m.panel();
    const auto start = clock_type::now();
    benchmark::DoNotOptimize(raster.draw(l, p).data());
    const double t = std::chrono::duration<double>(clock_type::now() - start).count();
    state.SetIterationTime(t);
    times.push_back(t);
  }
  bench::ReportPercentiles(state, times);
}

// The title glow from rest through three cycles 30 -> 101 -> 30, one step per
// frame, as the editor steps it.
void BM_PanelGlowCycle(benchmark::State& state) {
  panelMaker m;
  bool growing = false;
  frames(state, m, [&](panelMaker& p, int) {
    if (growing) {
      if (++p.glow > 100) growing = false;
    } else if (--p.glow <= 30) {
      growing = true;
    }
  });
}
BENCHMARK(BM_PanelGlowCycle)->ArgName("scale")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(428)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Bass Mix dragged between 10 and 90 % in steps of half a percent: a new dial
// frame or a new value caption on every frame.
void BM_PanelDialDrag(benchmark::State& state) {
  panelMaker m;
  frames(state, m, [](panelMaker& p, int i) {
    const int phase = (i + 1) % 320;
    const int up = phase < 80 ? phase : phase < 240 ? 160 - phase : phase - 320;
    p.plain[bassMixID] = 50 + 0.5 * up;
  });
}
BENCHMARK(BM_PanelDialDrag)->ArgName("scale")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(320)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The host automating Frequency over its range and back.
void BM_PanelAutomation(benchmark::State& state) {
  panelMaker m;
  frames(state, m, [](panelMaker& p, int i) {
    const int phase = (i + 1) % 200;
    const double t = (phase < 100 ? phase : 200 - phase) / 100.0;
    p.plain[frequencyID] = 30 * std::pow(10.0, t);
  });
}
BENCHMARK(BM_PanelAutomation)->ArgName("scale")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(200)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The first frame at a size: backdrop, boxes, dials and every caption.
void BM_PanelFirstFrame(benchmark::State& state) {
  const druneLayout l = layoutAt(state);
  panelMaker m;
  const editorPanel p = m.panel();
  std::vector<double> times;
  for (auto _ : state) {
    druneRaster raster;
    const auto start = clock_type::now();
    benchmark::DoNotOptimize(raster.draw(l, p).data());
    const double t = std::chrono::duration<double>(clock_type::now() - start).count();
    state.SetIterationTime(t);
    times.push_back(t);
  }
  bench::ReportPercentiles(state, times);
}
BENCHMARK(BM_PanelFirstFrame)->ArgName("scale")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(10)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
