// Cost of presenting editor frames: conversion into the server's layout and
// the PutImage requests, at the design size and at twice that size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "tarvik/pkg/ui/native/native.h"
#include "tests/support/xvfb/host.h"
#include "tests/support/xvfb/xvfb.h"

namespace {

using tarvik::native::Image;
using tarvik::native::Rect;

struct Display {
  std::unique_ptr<tests::xvfb::Server> server = tests::xvfb::Server::Must({2048, 1536, 24});
  std::unique_ptr<tests::xvfb::Host> host;
  Display() {
    setenv("DISPLAY", server->Display().c_str(), 1);
    host = std::make_unique<tests::xvfb::Host>(server->Display());
  }
};

Display& display() {
  static Display d;
  return d;
}

void BM_Present(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Display& d = display();
  xcb_window_t parent = d.host->CreateWindow(0, 0, w, h);
  auto win = tarvik::native::Open(tarvik::native::X11EmbedWindowID, parent, {{w, h}, "", 0, nullptr, false});
  if (!win) {
    state.SkipWithError(win.error().Text().c_str());
    return;
  }
  std::vector<uint8_t> pix(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < pix.size(); i++) pix[i] = static_cast<uint8_t>(i * 7);
  const Image img{pix, 4 * w, Rect{0, 0, w, h}};
  for (auto _ : state) {
    (*win)->Present(img);
    // Wait until the server has taken the frame, so the time includes it.
    (*win)->Pump(0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pix.size()));
  (*win)->Close();
  xcb_destroy_window(d.host->Conn(), parent);
  d.host->Sync();
}
BENCHMARK(BM_Present)->Args({476, 413})->Args({952, 826})->Unit(benchmark::kMicrosecond);

// The conversion alone (fast byte shuffle), without the server.
void BM_Convert(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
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
BENCHMARK(BM_Convert)->Args({476, 413})->Args({952, 826})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
