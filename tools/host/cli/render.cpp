// render: audio files through a plug-in, one file or several in parallel.
#include "tools/host/cli/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/format.h"
#include "tools/host/cli/progress.h"
#include "tools/host/media/audiofile.h"
#include "tools/host/media/termination.h"
#include "tools/host/vst/automation.h"
#include "tools/host/vst/module.h"
#include "tools/host/vst/render.h"

namespace tools::host {

namespace {

const std::vector<OptionSpec> kRenderOptions = WithOptions(
    {{"block", true, 0},
     {"rate", true, 0},
     {"automation", true, 'a'},
     {"format", true, 0},
     {"out-dir", true, 0},
     {"jobs", true, 'j'},
     {"progress", false, 0},
     {"no-progress", false, 0},
     {"quiet", false, 'q'}},
    SetupOptions());

std::string summary(const std::string& in, const std::string& outPath, const RenderStats& s) {
  // The length of the output at the rate it was processed: 441000 frames at 44100 Hz are 10 s, and
  // done in 0.5 s that is 20x real time. A measured time of 0 shows as 0x instead of dividing by
  // it.
  double audio = static_cast<double>(s.frames) / s.rate;
  std::string line = base::Format("%s -> %s: %.2f s at %d Hz in %.3f s (%.0fx real time)\n", in, outPath, audio, s.rate,
                                  s.seconds, s.seconds > 0 ? audio / s.seconds : 0.0);
  // For example, 480000 input frames at 48000 Hz hold 10 s; read at 96000 Hz they last 5 s.
  if (s.inputRate != s.rate) {
    // --rate relabels the samples: the same samples last longer or shorter.
    line += base::Format("  %s holds %.2f s at %d Hz; read at %d Hz without resampling, they last %.2f s\n", in,
                         static_cast<double>(s.inputFrames) / s.inputRate, s.inputRate, s.rate,
                         static_cast<double>(s.inputFrames) / s.rate);
  }
  return line;
}

// Works in stages: read the options, settle the pairs of input and output, load the module once,
// then let one or more threads take jobs from a shared queue. Mistakes in the paths are found
// before the first render starts. The status is 1 if at least one job failed, even when others
// succeeded.
int runRender(const std::vector<std::string>& argv) {
  auto a = ParseArgs(argv, kRenderOptions);
  if (!a) return Fail(a.error(), "render");
  const auto& pos = a->Positional();
  // The presence of --out-dir decides the mode, even for a single input: after the bundle the
  // positional arguments are then inputs, with no output among them.
  const bool multi = a->Has("out-dir");
  const char* usage = multi ? "render --out-dir takes a bundle and at least one input"
                            : "render takes a bundle, an input and an output";
  // With --out-dir further words are legitimate inputs, so a surplus can be told from the count in
  // the other mode alone. Runs before the count check so that the more precise message wins.
  if (base::Error err = SplitSettingError(argv, !multi && pos.size() > 3, usage)) return Fail(err, "render");
  if (multi ? pos.size() < 2 : pos.size() != 3) return Fail(base::Error::Wrap(usage, ErrUsage), "render");
  RenderOptions opts;
  auto setup = SetupFrom(*a);
  if (!setup) return Fail(setup.error(), "render");
  opts.setup = *setup;
  opts.className = a->Value("class").value_or("");
  if (auto v = a->Value("block")) {
    // Accepts 1 to 1048576 samples.
    auto n = ParseIntOption("block", *v, 1, 1 << 20);
    if (!n) return Fail(n.error(), "render");
    opts.block = *n;
  }
  if (auto v = a->Value("rate")) {
    auto n = ParseIntOption("rate", *v, 1, 100'000'000);
    if (!n) return Fail(n.error(), "render");
    opts.rate = *n;
  }
  if (auto v = a->Value("format")) {
    auto f = ParseSampleFormat(*v);
    if (!f) return Fail(base::Error::Wrap(f.error().Text(), ErrUsage), "render");
    opts.format = *f;
  }
  if (auto v = a->Value("automation")) {
    // Read and parsed once here, before the module is loaded; the jobs share the resulting points
    // through opts.
    auto text = ReadWholeFile(*v, kMaxAutomationFileBytes, "an automation file");
    if (!text) return Fail(text.error(), "render");
    auto points = ParseAutomation(*text, *v);
    if (!points) return Fail(points.error(), "render");
    opts.automation = std::move(*points);
    opts.automationSource = *v;
  }
  const bool quiet = a->Has("quiet");

  std::vector<std::pair<std::string, std::string>> jobs;  // input, output
  if (multi) {
    // The value is there because multi was derived from the same option. Trailing slashes go, so
    // "out//" becomes "out", but a lone "/" is kept.
    std::string dir = *a->Value("out-dir");
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) {
      return Fail(base::Errorf("the output directory %q does not exist", dir), "render");
    }
    if (!S_ISDIR(st.st_mode)) return Fail(base::Errorf("the output directory %q is not a directory", dir), "render");
    std::map<std::string, std::string> seen;
    for (size_t i = 1; i < pos.size(); ++i) {
      // Inputs keep their file name and lose their directory, so a/kick.wav and b/kick.wav would
      // meet in one output.
      std::string o = dir + "/" + BaseName(pos[i]);
      // The canonical path is the key, since two different names in DIR may be links to one file.
      std::string key = Canonical(o);
      if (seen.count(key)) {
        return Fail(base::Errorf("%q and %q would both be written to %q", seen[key], pos[i], o), "render");
      }
      seen[key] = pos[i];
      jobs.emplace_back(pos[i], o);
    }
  } else {
    jobs.emplace_back(pos[1], pos[2]);
  }
  // Canonical paths make "in.wav" and "./in.wav" equal. The whole list is checked before
  // rendering, so a bad pair late in it does not leave earlier outputs already written.
  for (const auto& [in, o] : jobs) {
    if (Canonical(in) == Canonical(o)) return Fail(base::Errorf("the output %q would replace its input", o), "render");
  }

  auto module = Module::Load(pos[0]);
  if (!module) return Fail(module.error(), "render");

  // Long renders on a terminal get a progress bar.
  Progress progress;
  // This pass just measures the inputs for the progress bar. One that cannot be opened is skipped
  // here without a message but stays in the queue, where its render is attempted like the others.
  // At 48000 Hz, 20 s are 960000 frames, and the total over the inputs has to exceed that for the
  // bar to appear by default.
  int64_t totalFrames = 0;
  int displayRate = 0;
  for (const auto& job : jobs) {
    if (auto r = AudioReader::Open(job.first)) {
      totalFrames += r->Info().frames;
      // The first readable input sets the rate for the display unless --rate was given, so with
      // inputs of mixed rates the seconds shown are approximate.
      if (!displayRate) displayRate = opts.rate ? opts.rate : r->Info().rate;
    }
  }
  // --progress draws it anywhere, for a log that keeps it.
  bool showProgress = !quiet && !a->Has("no-progress") &&
                      (a->Has("progress") ||
                       (ProgressBar::IsTerminal() && displayRate > 0 && totalFrames > int64_t{20} * displayRate));
  // Guards the messages and the storing of summaries; the job index and the failure count are
  // atomic instead.
  std::mutex printMu;
  std::atomic<size_t> next{0};
  std::atomic<int> failures{0};
  // One slot per job, so the summaries come out in the order of the command line, whichever render
  // finishes first.
  std::vector<std::string> lines(jobs.size());
  auto work = [&] {
    // A termination signal stops this thread before it removes the outputs
    // in progress.
    WorkerThread writer;
    // The atomic increment gives an index to one thread alone. A thread ends when the index it
    // draws is past the last job.
    for (size_t i = next++; i < jobs.size(); i = next++) {
      // A thread must not let anything escape: that would abort the program.
      std::expected<RenderStats, base::Error> stats;
      try {
        stats = RenderFile(*module, jobs[i].first, jobs[i].second, opts, &progress);
      } catch (...) {
        stats = std::unexpected(
            base::Errorf("cannot render %q: %s", jobs[i].first, DescribeException(std::current_exception())));
      }
      // Taken after the render, so the renders overlap and just the reporting is serialised.
      std::lock_guard lock(printMu);
      if (!stats) {
        // A failed job does not stop the queue. Its slot in lines stays empty and prints nothing
        // later.
        ++failures;
        Message(jobs.size() > 1 ? base::Format("%s: %s", jobs[i].first, stats.error().Text()) : stats.error().Text());
        continue;
      }
      for (const std::string& w : stats->warnings) Message("warning: " + w);
      lines[i] = summary(jobs[i].first, jobs[i].second, *stats);
    }
  };
  {
    // Lives in this inner block so that its destructor has finished the bar before the summaries
    // are printed.
    ProgressBar bar(progress, displayRate, showProgress);
    int threads = 1;
    if (multi) {
      // hardware_concurrency may answer 0 when the count is unknown, hence the floor of 1.
      threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
      if (auto v = a->Value("jobs")) {
        auto n = ParseIntOption("jobs", *v, 1, 1024);
        // This return comes before the pool exists, so no running thread is left behind. --jobs is
        // looked at in --out-dir mode alone.
        if (!n) return Fail(n.error(), "render");
        threads = *n;
      }
      // More threads than jobs would find the queue empty: three inputs on eight cores use three.
      threads = std::min<int>(threads, static_cast<int>(jobs.size()));
    }
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread works as well: for four threads, three are started
    // here.
    for (int t = 1; t < threads; ++t) {
      // Fewer threads than asked for (the system may refuse more) still
      // render every job: they share one queue.
      try {
        pool.emplace_back(work);
      } catch (const std::system_error&) {
        break;
      }
    }
    work();
    // Needed before lines is read without the lock, and before pool goes away, since destroying a
    // thread that is still joinable terminates the program.
    for (auto& t : pool) t.join();
  }
  if (!quiet) {
    for (const std::string& l : lines) Out(l);
  }
  // A single render has already reported its own failure, so the tally is kept for --out-dir.
  if (multi && failures > 0) {
    Message(base::Format("%d of %d renders failed", failures.load(), static_cast<int64_t>(jobs.size())));
  }
  return failures > 0 ? 1 : 0;
}

}  // namespace

extern const Command RenderCommand = {
    "render", "process audio files through a plug-in",
     "usage: tarvik-host render BUNDLE IN OUT [OPTIONS]\n"
     "       tarvik-host render BUNDLE --out-dir DIR IN... [OPTIONS]\n\n"
     "Processes IN through a new instance of the plug-in and writes OUT; the type of\n"
     "OUT follows its extension (.wav .flac .aiff .ogg .caf .w64 .rf64 .au). With\n"
     "--out-dir every IN is written to DIR under its own name, several at a time,\n"
     "each through its own instance.\n\n"
     "options:\n"
     "  --param NAME=VALUE    set a parameter first (repeatable). NAME is the title,\n"
     "                        short title or id; VALUE a text the plug-in accepts\n"
     "                        (\"80\", \"80 Hz\", an option name) or norm:X (0..1).\n"
     "                        Names ignore case and accents; a number outside the\n"
     "                        parameter's range is refused. Quote what has blanks:\n"
     "                        --param \"Bass Mix=75\"\n"
     "  --program N|NAME      select a factory program first, by its number or its\n"
     "                        name (case and accents do not matter)\n"
     "  --preset FILE         load a .vstpreset first (before --program and --param)\n"
     "  --automation FILE     apply parameter changes during the render (see below)\n"
     "  --block N             samples per process call (default 512)\n"
     "  --rate HZ             process at HZ instead of the file's rate (no resampling:\n"
     "                        the output plays longer or shorter, as it says)\n"
     "  --format F            output samples: auto (default: as the input where the\n"
     "                        type allows, else it says what they become), pcm16,\n"
     "                        pcm24, pcm32, float, double\n"
     "  --class NAME          the class to use (default: the first audio effect)\n"
     "  --jobs N              renders at a time with --out-dir (default: all cores)\n"
     "  --progress, --no-progress   draw the progress bar on standard error (also\n"
     "                        when it is no terminal), or never; by default it is\n"
     "                        drawn on a terminal for inputs longer than 20 s\n"
     "  --quiet               print nothing but errors\n\n"
     "automation file: one change per line, TIME [ramp] NAME=VALUE, where TIME is a\n"
     "sample frame (96000), seconds (2s, 1.5s) or milliseconds (250ms). A change\n"
     "takes effect at exactly that sample; with \"ramp\" the value glides there from\n"
     "the parameter's previous point (lists of options cannot ramp). \"#\" starts a\n"
     "comment. Changes past the end of the input are reported, not applied.\n\n"
     "Integer outputs clip at full scale; the render reports how many samples\n"
     "clipped, and warns about inputs shorter than their header says.\n",
    runRender};

}  // namespace tools::host
