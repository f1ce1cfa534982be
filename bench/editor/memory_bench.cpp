// Resident memory of a process that opens the editor: before the first
// opening, while open after a session of use, after closing, and after eight
// open/close cycles, at scales 1, 2, 4 and 8. Each scale runs in a process of
// its own (this program started again with --session), so that no scale
// inherits what another left in the allocator; they share one X server.
//
// Resources every editor shares (decoded images, fonts, menu pictures) are
// built by the first opening and kept for the life of the module, so "after
// closing" is measured against "before opening" plus those; what matters is
// that it does not grow with sessions, and that the frames, caches and
// buffers of a closed editor are given back to the system.
//
// The result column is the longest close (the view's removal) of the eight.
//
// The other way to give memory back, trimming the C allocator when the editor
// closes, is measured too, in a process whose heap looks like a host's: it
// costs a walk over the host's whole heap, under the allocator's locks.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/editor/editorhost.h"
#include "tarvik/pkg/ui/pages/pages.h"

extern char** environ;

namespace {

using namespace benchhost;

constexpr int sessions = 8;

struct figures {
  double before = 0, open = 0, closed = 0, cycled = 0;  // resident bytes
  double heapOpen = 0, heapClosed = 0;                  // C heap in use over before
  double pagesOpen = 0, pagesClosed = 0;                // the editor's own pages (large blocks)
  double slowestClose = 0;                              // seconds
};

// One process's sessions at the scale.
figures run(const std::string& display, double scale) {
  editorHost h(display);
  h.pointerAway();
  figures f;
  f.before = residentBytes();
  const double heapBefore = heapBytes();
  for (int i = 0; i < sessions; ++i) {
    h.open(scale);
    h.interact();
    if (i == 0) {
      f.open = residentBytes();
      f.heapOpen = heapBytes() - heapBefore;
      f.pagesOpen = double(tarvik::pages::Mapped().bytes);
    }
    const auto start = clock_type::now();
    h.view->Remove();
    f.slowestClose = std::max(f.slowestClose, std::chrono::duration<double>(clock_type::now() - start).count());
    h.close();
    if (i == 0) {
      f.closed = residentBytes();
      f.heapClosed = heapBytes() - heapBefore;
      f.pagesClosed = double(tarvik::pages::Mapped().bytes);
    }
  }
  f.cycled = residentBytes();
  return f;
}

std::string self;

// The output of this program started again with the arguments.
std::string inChild(std::vector<std::string> args) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  args.insert(args.begin(), self);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (err != 0) {
    close(out[0]);
    throw std::runtime_error(std::string("cannot start ") + self + ": " + std::strerror(err));
  }
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the child process failed: " + text);
  return text;
}

// The sessions in a fresh process.
figures inChild(const std::string& display, double scale) {
  const std::string text = inChild({"--session", display, std::to_string(scale)});
  figures f;
  if (std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf %lf", &f.before, &f.open, &f.closed, &f.cycled,
                  &f.heapOpen, &f.heapClosed, &f.pagesOpen, &f.pagesClosed, &f.slowestClose) != 9) {
    throw std::runtime_error("the session process printed " + text);
  }
  return f;
}

double inChildTrim(double megabytes) { return std::atof(inChild({"--trim", std::to_string(megabytes)}).c_str()); }

void BM_EditorResidentMemory(benchmark::State& state) {
  static tests::xvfb::Server* server = tests::xvfb::Server::Must({screenWidth, screenHeight, 24}).release();
  figures f;
  for (auto _ : state) {
    f = inChild(server->Display(), double(state.range(0)));
    state.SetIterationTime(f.slowestClose);
  }
  // The summary table reads the counters; the label says the same in words.
  state.counters["resident_before_MB"] = f.before / 1e6;
  state.counters["resident_open_MB"] = f.open / 1e6;
  state.counters["resident_closed_MB"] = f.closed / 1e6;
  state.counters["resident_cycled_MB"] = f.cycled / 1e6;
  state.counters["heap_open_MB"] = f.heapOpen / 1e6;
  state.counters["heap_closed_MB"] = f.heapClosed / 1e6;
  state.counters["pages_open_MB"] = f.pagesOpen / 1e6;
  state.counters["pages_closed_MB"] = f.pagesClosed / 1e6;
  char label[256];
  std::snprintf(label, sizeof label,
                "resident MB: before open %.1f, open %.1f, closed %.1f, after %d cycles %.1f; C heap MB over before: "
                "open %.1f, closed %.1f; own pages MB: open %.1f, closed %.1f",
                f.before / 1e6, f.open / 1e6, f.closed / 1e6, sessions, f.cycled / 1e6, f.heapOpen / 1e6,
                f.heapClosed / 1e6, f.pagesOpen / 1e6, f.pagesClosed / 1e6);
  state.SetLabel(label);
}
BENCHMARK(BM_EditorResidentMemory)->ArgName("scale")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)
    ->UseManualTime()->Unit(benchmark::kMillisecond);

// What malloc_trim(0) takes in a process holding `megabytes` of small blocks
// of which every other one is freed (a long-running host's heap), after 40 MB
// of freed editor-sized blocks: seconds.
double trimSeconds(double megabytes) {
  std::vector<void*> blocks(size_t(megabytes * 1e6 / 64));
  for (size_t i = 0; i < blocks.size(); ++i) {
    blocks[i] = std::malloc(48 + (i % 5) * 16);
    std::memset(blocks[i], 1, 48);
  }
  for (size_t i = 0; i < blocks.size(); i += 2) std::free(blocks[i]);
  std::vector<void*> editor;
  for (int i = 0; i < 40; ++i) {
    editor.push_back(std::malloc(1 << 20));
    std::memset(editor.back(), 2, 1 << 20);
  }
  for (void* p : editor) std::free(p);
  const auto start = clock_type::now();
  malloc_trim(0);
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

void BM_TrimOnCloseInAHostHeap(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    seconds = inChildTrim(double(state.range(0)));
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_TrimOnCloseInAHostHeap)->ArgName("heap_MB")->Arg(100)->Arg(400)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  self = "/proc/self/exe";
  if (argc == 4 && std::strcmp(argv[1], "--session") == 0) {
    const figures f = run(argv[2], std::atof(argv[3]));
    std::printf("%.0f %.0f %.0f %.0f %.0f %.0f %.0f %.0f %.6f\n", f.before, f.open, f.closed, f.cycled, f.heapOpen,
                f.heapClosed, f.pagesOpen, f.pagesClosed, f.slowestClose);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--trim") == 0) {
    std::printf("%.6f\n", trimSeconds(std::atof(argv[2])));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
