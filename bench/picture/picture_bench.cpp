// Rendering one editor frame at the scales the editor supports, and a frame in
// which only one dial moved since the last.
#include <benchmark/benchmark.h>

#include <cmath>

#include "plugins/bass/bass-drune/artwork.h"

namespace {

using namespace bassdrune;

editorPanel samplePanel() {
  editorPanel p;
  const char* captions[9] = {"0.0 dB", "120 Hz", "24 db/Oct (Linkw.-R.)", "Disabled ", "Perfect Harmony",
                             "10 ms", "-3.0 dB", "50 %", "0.0 dB"};
  for (int id = 0; id < 9; ++id) {
    p.captions[id] = captions[id];
    p.glyphs[id] = editorDials[id].exponent == 0 ? 0 : 20 + 10 * id;
  }
  return p;
}

druneLayout layoutAt(double scale) {
  return newDruneLayout(int(std::lround(476 * scale)), int(std::lround(413 * scale)));
}

// A full frame at the given scale (x 100): the canvas exists already, so this
// is what every repaint costs.
void BM_Frame(benchmark::State& state) {
  druneLayout l = layoutAt(state.range(0) / 100.0);
  druneRaster raster;
  editorPanel panel = samplePanel();
  raster.draw(l, panel);
  for (auto _ : state) {
    panel.glow = panel.glow == 30 ? 31 : 30;  // the title animates
    benchmark::DoNotOptimize(raster.draw(l, panel).data());
  }
  state.SetLabel(std::to_string(l.width) + "x" + std::to_string(l.height));
}
BENCHMARK(BM_Frame)->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond);

// A frame after one dial moved: what a drag costs.
void BM_OneDialChanged(benchmark::State& state) {
  druneLayout l = layoutAt(state.range(0) / 100.0);
  druneRaster raster;
  editorPanel panel = samplePanel();
  raster.draw(l, panel);
  int frame = 0;
  for (auto _ : state) {
    frame = (frame + 1) % 127;
    panel.glyphs[7] = frame;
    panel.captions[7] = std::to_string(frame) + " %";
    benchmark::DoNotOptimize(raster.draw(l, panel).data());
  }
}
BENCHMARK(BM_OneDialChanged)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// The first frame at a new size, backdrop included.
void BM_NewSize(benchmark::State& state) {
  druneLayout l = layoutAt(state.range(0) / 100.0);
  editorPanel panel = samplePanel();
  for (auto _ : state) {
    druneRaster raster;
    benchmark::DoNotOptimize(raster.draw(l, panel).data());
  }
}
BENCHMARK(BM_NewSize)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
