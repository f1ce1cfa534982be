// Opening the editor for the first time in a process, at the scales users
// set: each iteration starts this program anew as a child, which connects to
// the shared private X server, makes a processor and a host window, and then
// times the first open alone (the window, the timer, the shared resources the
// editor builds on first use, the first frame rendered and presented), in
// wall-clock and in CPU time of the whole process. The label gives the median
// and the 99th percentile of the wall-clock times, the cpu_ms counter the
// median CPU time.
// Nothing here asserts a time.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/percentiles.h"
#include "plugins/bass/bass-drune/processor.h"
#include "plugins/bass/bass-drune/view.h"
#include "tests/support/xvfb/host.h"
#include "tests/support/xvfb/xvfb.h"

extern char** environ;

namespace {

using namespace bassdrune;

constexpr const char* childFlag = "--first-open-child";

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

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

// The child: one first open at the scale, on the server of DISPLAY; prints
// the wall-clock and CPU seconds it took.
int child(double scale) {
  const char* display = std::getenv("DISPLAY");
  if (!display) return 2;
  tests::xvfb::Host x(display);
  const xcb_window_t parent = x.CreateWindow(0, 0, 3840, 3320);
  x.Sync();
  std::shared_ptr<processor> proc = newProcessor();
  std::shared_ptr<druneX11> view;
  std::function<void()> tick;
  tarvik::plugin::EditorContext ctx(
      {}, [&](tarvik::plugin::EditorSize s) { return view->Resize(s); },
      [&](std::chrono::nanoseconds, std::function<void()> t)
          -> std::expected<tarvik::plugin::StopTimerFunc, base::Error> {
        tick = std::move(t);
        return [&] { tick = nullptr; };
      },
      nullptr);
  view = std::make_shared<druneX11>(*proc, std::move(ctx), std::make_unique<quietEdits>(*proc));

  const double cpu0 = cpuSeconds();
  const auto wall0 = std::chrono::steady_clock::now();
  if (base::Error err = view->SetScaleFactor(float(scale))) return 3;
  if (base::Error err = view->Attach("X11EmbedWindowID", parent)) return 4;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double cpu = cpuSeconds() - cpu0;

  view->Remove();
  x.Sync();
  std::printf("%.9f %.9f\n", wall, cpu);
  return 0;
}

tests::xvfb::Server& server() {
  static std::unique_ptr<tests::xvfb::Server> s = tests::xvfb::Server::Must({3840, 3320, 24});
  return *s;
}

// Runs the child for the scale and reads its two times.
std::pair<double, double> firstOpen(double scale) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string s = std::to_string(scale);
  std::string self = "/proc/self/exe";
  char* argv[] = {self.data(), const_cast<char*>(childFlag), s.data(), nullptr};
  pid_t pid = 0;
  const int err = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (err != 0) {
    close(out[0]);
    throw std::runtime_error(std::string("cannot start the child: ") + std::strerror(err));
  }
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  double wall = 0, cpu = 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(text.c_str(), "%lf %lf", &wall, &cpu) != 2) {
    throw std::runtime_error("the child failed: " + text);
  }
  return {wall, cpu};
}

void BM_EditorFirstOpen(benchmark::State& state) {
  setenv("DISPLAY", server().Display().c_str(), 1);
  std::vector<double> walls, cpus;
  for (auto _ : state) {
    auto [wall, cpu] = firstOpen(double(state.range(0)));
    state.SetIterationTime(wall);
    walls.push_back(wall);
    cpus.push_back(cpu);
  }
  bench::ReportPercentiles(state, walls);
  std::sort(cpus.begin(), cpus.end());
  state.counters["cpu_ms"] = cpus[cpus.size() / 2] * 1e3;
}
BENCHMARK(BM_EditorFirstOpen)->ArgName("scale")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(10)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], childFlag) == 0) return child(std::atof(argv[2]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
