// Drawing speed of the image path the editor uses, in destination pixels per
// second.
#include <malloc.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "gfx/gfx.h"
#include "gfx/internal/buffer/buffer.h"
#include "gfx/internal/image/image.h"
#include "gfx/internal/simd/simd.h"
#include "gfx/internal/span/span.h"
#include "gfx/internal/transform/transform.h"

namespace {

std::vector<uint8_t> Pattern(int w, int h) {
  std::vector<uint8_t> px(4 * static_cast<size_t>(w) * static_cast<size_t>(h));
  for (size_t i = 0; i < px.size(); i += 4) {
    const auto a = static_cast<uint8_t>(128 + (i / 4) % 128);
    px[i] = static_cast<uint8_t>((i / 4) % a);
    px[i + 1] = static_cast<uint8_t>((i / 8) % a);
    px[i + 2] = static_cast<uint8_t>((i / 16) % a);
    px[i + 3] = a;
  }
  return px;
}

// A 50x50 image into an NxN rectangle.
void BM_TransformImageSimple(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<uint8_t> px = Pattern(50, 50);
  const gfx::Image img = gfx::NewImage(px, 50, 50, 200);
  gfx::Context ctx = gfx::NewContext(n, n);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ctx.GetGfx2D().TransformImageSimple(img, 0, 0, n, n));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n * n);
  state.SetLabel("items = destination pixels");
}
BENCHMARK(BM_TransformImageSimple)->Arg(50)->Arg(100)->Arg(400);

// The dial: a strip of 127 frames of 50x50 drawn at twice the size, with a
// clip box that shows one 100x100 frame.
void BM_ClipBoxedStripFrame(benchmark::State& state) {
  const int frames = 127, w = 50, scale = 2, frame = 63;
  std::vector<uint8_t> px = Pattern(w, w * frames);
  const gfx::Image strip = gfx::NewImage(px, w, w * frames, 4 * w);
  gfx::Context ctx = gfx::NewContext(400, 400);
  gfx::Gfx2D& g = ctx.GetGfx2D();
  const int x = 150, y = 150, size = w * scale;
  for (auto _ : state) {
    g.ClipBox(x, y, x + size - 1, y + size - 1);
    const double top = y - frame * size;
    benchmark::DoNotOptimize(g.TransformImageSimple(strip, x, top, x + size, top + frames * size));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * size * size);
  state.SetLabel("items = pixels inside the clip box");
}
BENCHMARK(BM_ClipBoxedStripFrame);

// A single frame image drawn into a clip box smaller than its rectangle.
void BM_ClipBoxedDraw(benchmark::State& state) {
  std::vector<uint8_t> px = Pattern(50, 50);
  const gfx::Image img = gfx::NewImage(px, 50, 50, 200);
  gfx::Context ctx = gfx::NewContext(400, 400);
  gfx::Gfx2D& g = ctx.GetGfx2D();
  for (auto _ : state) {
    g.ClipBox(100, 100, 299, 299);
    benchmark::DoNotOptimize(g.TransformImageSimple(img, 0, 0, 400, 400));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 200 * 200);
  state.SetLabel("items = pixels inside the clip box");
}
BENCHMARK(BM_ClipBoxedDraw);

// Heap bytes in use (small blocks and mapped ones).
int64_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<int64_t>(m.uordblks + m.hblkhd);
}

// Outlines far larger than any canvas: the whole draw on a 476x413 canvas,
// and the heap a first such draw leaves held by a fresh context (what the
// pipeline's arrays grow to).
void BM_HugeOutline(benchmark::State& state) {
  struct Case {
    const char* name;
    double x1, y1, x2, y2;
  };
  static const Case cases[] = {
      {"canvas", 0, 0, 476, 413},
      {"wide 1e12 x 400", -1e12, 0, 1e12, 400},
      {"tall 400 x 1e12", 0, -1e12, 400, 1e12},
      {"square 1e7", -1e7, -1e7, 1e7, 1e7},
      {"square 1e5", -1e5, -1e5, 1e5, 1e5},
  };
  const Case& c = cases[state.range(0)];
  std::vector<uint8_t> px = Pattern(50, 50);
  const gfx::Image img = gfx::NewImage(px, 50, 50, 200);
  int64_t firstBytes = 0;
  {
    gfx::Context fresh = gfx::NewContext(476, 413);
    const int64_t before = heapInUse();
    benchmark::DoNotOptimize(fresh.GetGfx2D().TransformImageSimple(img, c.x1, c.y1, c.x2, c.y2));
    firstBytes = heapInUse() - before;
  }
  gfx::Context ctx = gfx::NewContext(476, 413);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ctx.GetGfx2D().TransformImageSimple(img, c.x1, c.y1, c.x2, c.y2));
    benchmark::ClobberMemory();
  }
  state.counters["held_MiB"] = static_cast<double>(firstBytes) / (1 << 20);
  state.SetLabel(c.name);
}
BENCHMARK(BM_HugeOutline)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

namespace simd = gfx::internal::simd;

// The first argument of the kernel benchmarks: 0 runs the generic (scalar)
// kernels, 1 the set chosen for this processor.
struct KernelChoice {
  explicit KernelChoice(benchmark::State& state) {
    if (state.range(0) == 0) simd::ForceFeatures(simd::Features{});
    state.SetLabel(std::string(simd::Current().Name));
  }
  ~KernelChoice() { simd::ForceFeatures(std::nullopt); }
};

// The bilinear sampler alone: every row of a 476x413 image scaled up by the
// second argument (the editor's scales), as spans of the whole width.
void BM_BilinearSpan(benchmark::State& state) {
  KernelChoice kernels(state);
  const int scale = static_cast<int>(state.range(1));
  const int w = 476, h = 413, dw = w * scale, dh = h * scale;
  std::vector<uint8_t> px = Pattern(w, h);
  gfx::internal::buffer::RenderingBuffer rb(px, w, h, 4 * w);
  gfx::internal::image::PixelSource src(&rb);
  const auto m = gfx::internal::transform::NewTransAffineScaling(1.0 / scale, 1.0 / scale);
  gfx::internal::span::SpanInterpolatorLinear li(&m);
  gfx::internal::span::SpanImageFilterRGBABilinear sampler(&src, &li);
  std::vector<gfx::internal::color::RGBA8> row(static_cast<size_t>(dw));
  for (auto _ : state) {
    for (int y = 0; y < dh; ++y) {
      sampler.Generate(row, 0, y);
      benchmark::DoNotOptimize(row.data());
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * dw * dh);
}
BENCHMARK(BM_BilinearSpan)
    ->ArgNames({"simd", "scale"})
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond);

// The whole image path at the editor's scales: a 476x413 picture drawn over
// a 476x413 canvas times the scale (sampling, coverage and blending).
void BM_DrawScaled(benchmark::State& state) {
  KernelChoice kernels(state);
  const int scale = static_cast<int>(state.range(1));
  const int w = 476, h = 413, dw = w * scale, dh = h * scale;
  std::vector<uint8_t> px = Pattern(w, h);
  const gfx::Image img = gfx::NewImage(px, w, h, 4 * w);
  gfx::Context ctx = gfx::NewContext(dw, dh);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ctx.GetGfx2D().TransformImageSimple(img, 0, 0, dw, dh));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * dw * dh);
}
BENCHMARK(BM_DrawScaled)
    ->ArgNames({"simd", "scale"})
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
