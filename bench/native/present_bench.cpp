// Cost of presenting editor frames: conversion into the server's layout and
// the requests that carry it, at the editor's scales (476x413 times 1, 2, 4
// and 8), through shared memory and through plain PutImage, for whole frames
// and for the rectangles a tick redraws.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tarvik/pkg/ui/native/native.h"
#include "tests/support/xvfb/host.h"
#include "tests/support/xvfb/xvfb.h"

namespace {

using tarvik::native::Image;
using tarvik::native::Rect;

// One X server offering MIT-SHM and one without it, each with a screen that
// shows the whole 8x frame.
struct Display {
  std::unique_ptr<tests::xvfb::Server> server;
  std::unique_ptr<tests::xvfb::Host> host;
  explicit Display(bool shm) {
    std::vector<std::string> extra;
    if (!shm) extra = {"-extension", "MIT-SHM"};
    server = tests::xvfb::Server::Must({3840, 3400, 24}, extra);
    host = std::make_unique<tests::xvfb::Host>(server->Display());
  }
};

Display& display(bool shm) {
  static Display with(true), without(false);
  return shm ? with : without;
}

constexpr int kWidth = 476, kHeight = 413;

// What one tick of the editor redraws, at scale 1: the title strip while the
// title glows, and one dial with its caption while it is dragged.
constexpr Rect kTitle{0, 0, 476, 56};
constexpr Rect kDial{40, 150, 130, 262};

Rect scaled(Rect r, int s) { return Rect{r.X0 * s, r.Y0 * s, r.X1 * s, r.Y1 * s}; }

// Arguments: whether the server offers shared memory, the scale, and what is
// presented (0 the whole frame, 1 the title strip, 2 the title strip and a
// dial).
void BM_PresentToServer(benchmark::State& state) {
  const bool shm = state.range(0) != 0;
  const int scale = static_cast<int>(state.range(1));
  const int what = static_cast<int>(state.range(2));
  const int w = kWidth * scale, h = kHeight * scale;
  Display& d = display(shm);
  setenv("DISPLAY", d.server->Display().c_str(), 1);
  xcb_window_t parent = d.host->CreateWindow(0, 0, w, h);
  auto win = tarvik::native::Open(tarvik::native::X11EmbedWindowID, parent, {{w, h}, "", 0, nullptr, false});
  if (!win) {
    state.SkipWithError(win.error().Text().c_str());
    return;
  }
  std::vector<uint8_t> pix(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < pix.size(); i++) pix[i] = static_cast<uint8_t>(i * 7);
  const Image img{pix, 4 * w, Rect{0, 0, w, h}};
  const Rect rects[] = {scaled(kTitle, scale), scaled(kDial, scale)};
  (*win)->Present(img);  // the first frame is always whole
  (*win)->Pump(0);
  int64_t pixels = 0;
  for (auto _ : state) {
    if (what == 0) {
      (*win)->Present(img);
    } else {
      (*win)->PresentRects(img, std::span<const Rect>(rects, static_cast<size_t>(what)));
    }
    // Wait until the server has taken the frame, so the time includes it.
    (*win)->Pump(0);
  }
  for (int i = 0; i < (what == 0 ? 1 : what); i++) {
    const Rect r = what == 0 ? img.Bounds : rects[i];
    pixels += static_cast<int64_t>(r.Dx()) * r.Dy();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pixels);
  state.SetLabel(std::string(shm ? "shm " : "putimage ") + (what == 0 ? "frame" : what == 1 ? "title" : "title+dial"));
  (*win)->Close();
  xcb_destroy_window(d.host->Conn(), parent);
  d.host->Sync();
}
BENCHMARK(BM_PresentToServer)
    ->ArgNames({"shm", "scale", "rects"})
    ->ArgsProduct({{1, 0}, {1, 2, 4, 8}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

// The conversion alone (fast byte shuffle), without the server.
void BM_ConvertPixels(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  const int w = kWidth * scale, h = kHeight * scale;
  const tarvik::native::internal::pixfmt::Visual v{24, 32, 32, false, 0xFF0000, 0xFF00, 0xFF};
  std::vector<uint8_t> pix(static_cast<size_t>(w) * h * 4, 0x5A);
  std::vector<uint8_t> out(static_cast<size_t>(v.Stride(w)) * h);
  const Image img{pix, 4 * w, Rect{0, 0, w, h}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(v.Convert(out, img, w, h, 0, h));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pix.size()));
}
BENCHMARK(BM_ConvertPixels)->ArgName("scale")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
