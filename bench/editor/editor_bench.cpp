// The editor's timer tick: its cost while nothing happens (one poll of the
// window, one model comparison) and while a dial is dragged (a motion event,
// a parameter edit, a rendered and presented frame per tick). Each is
// repeated so that the median is reported.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "plugins/bass/bass-drune/processor.h"
#include "plugins/bass/bass-drune/view.h"
#include "tests/support/xvfb/host.h"
#include "tests/support/xvfb/xvfb.h"

namespace {

using namespace bassdrune;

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

struct editorFixture {
  std::unique_ptr<tests::xvfb::Server> server = tests::xvfb::Server::Must({1024, 768, 24});
  std::unique_ptr<tests::xvfb::Host> host;
  std::shared_ptr<processor> proc = newProcessor();
  std::function<void()> tick;
  std::shared_ptr<druneX11> view;

  editorFixture() {
    setenv("DISPLAY", server->Display().c_str(), 1);
    host = std::make_unique<tests::xvfb::Host>(server->Display());
    tarvik::plugin::EditorContext ctx(
        {}, nullptr,
        [this](std::chrono::nanoseconds, std::function<void()> t)
            -> std::expected<tarvik::plugin::StopTimerFunc, base::Error> {
          tick = std::move(t);
          return [this] { tick = nullptr; };
        },
        nullptr);
    view = std::make_shared<druneX11>(*proc, std::move(ctx), std::make_unique<quietEdits>(*proc));
    const xcb_window_t parent = host->CreateWindow(0, 0, 600, 500);
    if (base::Error err = view->Attach("X11EmbedWindowID", parent)) throw std::runtime_error(err.Text());
    for (int i = 0; i < 10; ++i) tick();
  }
};

editorFixture& fixture() {
  static editorFixture f;
  return f;
}

void BM_TickIdle(benchmark::State& state) {
  editorFixture& f = fixture();
  const uint64_t renders = f.view->Renders();
  for (auto _ : state) f.tick();
  state.counters["renders"] = static_cast<double>(f.view->Renders() - renders);
}
BENCHMARK(BM_TickIdle)->Repetitions(5)->DisplayAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_TickDragging(benchmark::State& state) {
  editorFixture& f = fixture();
  const irect dial = f.view->controls.layout().dialBounds(frequencyID);
  const int x = (dial.Min.X + dial.Max.X) / 2, y = (dial.Min.Y + dial.Max.Y) / 2;
  f.host->MovePointer(x, y);
  f.host->Button(1, true);
  for (int i = 0; i < 5; ++i) f.tick();
  const uint64_t renders = f.view->Renders();
  int step = 0;
  for (auto _ : state) {
    // The pointer moves up and down by a pixel; the server has the motion
    // before the tick starts.
    state.PauseTiming();
    f.host->MovePointer(x, y - (++step & 1));
    state.ResumeTiming();
    f.tick();
  }
  state.counters["renders"] = benchmark::Counter(static_cast<double>(f.view->Renders() - renders),
                                                 benchmark::Counter::kAvgIterations);
  f.host->Button(1, false);
  for (int i = 0; i < 5; ++i) f.tick();
}
BENCHMARK(BM_TickDragging)->Repetitions(5)->DisplayAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace
