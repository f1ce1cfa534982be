/*
 * Implements the command line of a VST 3 host: the first argument picks an entry from a table of
 * commands, and that entry's function receives the rest. A command parses and checks its
 * arguments, loads the bundle if it needs one, does its work and returns the exit status: 0 for
 * success, 1 for a failure, 2 for wrong usage. Results go to stdout, errors and warnings to
 * stderr. Saving a preset and taking a screenshot both parse the setup options, open an instance,
 * apply the setup and only then read from it, while render hands the parsed setup to RenderFile.
 */
#include "tools/host/commands.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "base/format.h"
#include "base/log.h"
#include "tools/host/args.h"
#include "tools/host/audiofile.h"
#include "tools/host/automation.h"
#include "tools/host/image.h"
#include "tools/host/json.h"
#include "tools/host/module.h"
#include "tools/host/moduleinfo.h"
#include "tools/host/outputfile.h"
#include "tools/host/plot.h"
#include "tools/host/plugin.h"
#include "tools/host/preset.h"
#include "tools/host/progress.h"
#include "tools/host/render.h"
#include "tools/host/screenshot.h"
#include "tools/host/spectrum.h"
#include "tools/host/synth.h"
#include "tools/host/table.h"

namespace tools::host {

namespace {

// Used for messages and the overview. The usage texts in kCommands spell the program name out, so
// a rename has to change both.
constexpr const char* kProgram = "tarvik-host";

// ---------------------------------------------------------------------------
// Output helpers

void out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// The line is put together first and written with one call, prefix and newline included, so
// callers pass the bare text.
void message(std::string_view text) { base::WriteStderr(std::string(kProgram) + ": " + std::string(text) + "\n"); }

// Turns an error into the exit status of a command. An error that wraps ErrUsage gives 2 and a
// hint at the help text; others give 1. That is why callers wrap plain parse errors in ErrUsage
// again: without it, a mistyped option would count as a failure of the work itself.
int fail(const base::Error& err, std::string_view command) {
  message(err.Text());
  if (base::Is(err, ErrUsage)) {
    base::WriteStderr(base::Format("run \"%s help %s\" for the usage\n", kProgram, command));
    return 2;
  }
  return 1;
}

// Takes what follows the last slash: "in/kick.wav" gives "kick.wav", a path without a slash comes
// back whole, and one ending in a slash gives an empty string.
std::string baseName(const std::string& p) {
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Drops only the last extension, so "in/a.tar.gz" gives "a.tar". A dot in first place does not
// start an extension: ".wav" stays ".wav" rather than becoming empty.
std::string stem(const std::string& p) {
  std::string b = baseName(p);
  size_t dot = b.rfind('.');
  return dot == std::string::npos || dot == 0 ? b : b.substr(0, dot);
}

// The canonical path a file has or would have (its directory resolved).
std::string canonical(const std::string& p) {
  char buf[PATH_MAX];
  // Succeeds only for a path that exists, and then follows symbolic links, so two spellings of one
  // file compare equal. An output not yet written takes the second way: its directory is resolved
  // and the file name put back. If the directory cannot be resolved either, the text is returned
  // unchanged.
  if (realpath(p.c_str(), buf)) return buf;
  size_t slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  if (realpath(dir.c_str(), buf)) return std::string(buf) + "/" + baseName(p);
  return p;
}

// Joins the names of the set bits in table order, so kIsList with kCanAutomate gives
// "automate,list". Bits without an entry are left out, and "-" keeps the table cell from being
// blank when no name applies.
std::string flagNames(int32_t flags) {
  struct F {
    int32_t bit;
    const char* name;
  };
  static constexpr F names[] = {{abi::kCanAutomate, "automate"},   {abi::kIsReadOnly, "read-only"},
                                {abi::kIsWrapAround, "wrap-around"}, {abi::kIsList, "list"},
                                {abi::kIsHidden, "hidden"},         {abi::kIsProgramChange, "program-change"},
                                {abi::kIsBypass, "bypass"}};
  std::string s;
  for (const F& f : names) {
    if (!(flags & f.bit)) continue;
    if (!s.empty()) s += ",";
    s += f.name;
  }
  return s.empty() ? "-" : s;
}

// ---------------------------------------------------------------------------
// Shared option handling

const std::vector<OptionSpec> kSetupOptions = {
    {"param", true, 'p'}, {"program", true, 0}, {"preset", true, 0}, {"class", true, 0}};

// Only parses: no plug-in is needed, so callers run it before loading one. Absent options leave
// the InstanceSetup defaults as they are. The first bad value ends the parsing, and nothing of the
// partial setup is returned.
std::expected<InstanceSetup, base::Error> setupFrom(const Args& a) {
  InstanceSetup s;
  if (auto p = a.Value("preset")) s.presetPath = *p;
  if (auto p = a.Value("program")) {
    auto n = ParseIntOption("program", *p, 0, 1 << 30);
    if (!n) return std::unexpected(n.error());
    s.program = *n;
  }
  for (const std::string& text : a.Values("param")) {
    auto setting = ParseSetting(text);
    // Keeps the parser's text but marks the error as wrong usage, which makes fail return 2
    // instead of 1.
    if (!setting) return std::unexpected(base::Error::Wrap(setting.error().Text(), ErrUsage));
    s.settings.push_back(*setting);
  }
  return s;
}

// Works on its own copy of the first list, so neither argument changes. It also runs during static
// initialization to build kRenderOptions, which reads kSetupOptions; objects in one source file
// are initialized from top to bottom, so kSetupOptions has to stay above it.
std::vector<OptionSpec> with(std::vector<OptionSpec> a, const std::vector<OptionSpec>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Loads the bundle, picks the class named by --class and creates one instance, stopping at the
// first error. The module is returned along with the plug-in because the plug-in's code lives in
// it. Pair members are destroyed in reverse order, so the Plugin goes before this reference to its
// Module; swapping the two would turn that around.
std::expected<std::pair<std::shared_ptr<Module>, std::unique_ptr<Plugin>>, base::Error> openInstance(
    const std::string& bundle, const Args& a) {
  auto module = Module::Load(bundle);
  if (!module) return std::unexpected(module.error());
  auto cls = (*module)->FindClass(a.Value("class").value_or(""));
  if (!cls) return std::unexpected(cls.error());
  auto plugin = Plugin::Create(*module, *cls);
  if (!plugin) return std::unexpected(plugin.error());
  return std::make_pair(*module, std::move(*plugin));
}

// ---------------------------------------------------------------------------
// help

struct Command {
  // Compared for exact equality with the first argument, so abbreviations and other letter cases
  // are not recognized.
  const char* name;
  const char* summary;
  const char* usage;
  // Gets the arguments after the command name, and its return value becomes the result of
  // RunCommandLine.
  int (*run)(const std::vector<std::string>&);
};

// Declared ahead because of a circle: overview and runHelp read the table, while the table holds a
// pointer to runHelp and must come after it. The array's size is unknown up to its definition, so
// the code in between loops with kCommandCount instead of a range-for.
extern const Command kCommands[];
extern const size_t kCommandCount;

// Builds the list from kCommands, so a new entry shows up without a change here. It returns the
// text instead of printing it because callers send it to stdout when help is asked for and to
// stderr after an unknown command.
std::string overview() {
  std::string s = base::Format(
      "usage: %s COMMAND [ARGUMENTS]\n\n"
      "Loads VST 3 bundles through their exports, as a DAW does, and drives them from\n"
      "the command line.\n\ncommands:\n",
      kProgram);
  Table t;
  for (size_t i = 0; i < kCommandCount; ++i) t.Row({kCommands[i].name, kCommands[i].summary});
  s += t.Render("  ");
  s += base::Format("\nRun \"%s help COMMAND\" for a command's arguments.\n", kProgram);
  return s;
}

// Looks at the first argument only. A known command's usage goes to stdout with status 0; an
// unknown name gets a message and the overview on stderr with status 2, the same outcome as an
// unknown command in RunCommandLine.
int runHelp(const std::vector<std::string>& args) {
  if (args.empty()) {
    out(overview());
    return 0;
  }
  for (size_t i = 0; i < kCommandCount; ++i) {
    if (args[0] == kCommands[i].name) {
      out(kCommands[i].usage);
      return 0;
    }
  }
  message(base::Format("unknown command %q", args[0]));
  base::WriteStderr(overview());
  return 2;
}

// ---------------------------------------------------------------------------
// info

int runInfo(const std::vector<std::string>& argv) {
  auto a = ParseArgs(argv, {{"class", true, 0}});
  if (!a) return fail(a.error(), "info");
  if (a->Positional().size() != 1) return fail(base::Error::Wrap("info takes one bundle", ErrUsage), "info");
  auto module = Module::Load(a->Positional()[0]);
  if (!module) return fail(module.error(), "info");
  const Module& m = **module;
  // Factory data and the class list are both fetched before anything is printed, so a failure here
  // leaves stdout empty.
  auto finfo = m.Info();
  if (!finfo) return fail(finfo.error(), "info");
  auto classes = m.Classes();
  if (!classes) return fail(classes.error(), "info");

  // Each name brings its own leading space, so the text can follow the hexadecimal value directly
  // and adds nothing when no known bit is set.
  std::string flags;
  if (finfo->flags & abi::kUnicode) flags += " Unicode";
  if (finfo->flags & abi::kClassesDiscardable) flags += " classes-discardable";
  if (finfo->flags & abi::kComponentNonDiscardable) flags += " component-non-discardable";
  Table head;
  head.Row({"bundle", m.BundlePath()});
  head.Row({"module", m.LibraryPath()});
  head.Row({"vendor", finfo->vendor});
  head.Row({"url", finfo->url});
  head.Row({"e-mail", finfo->email.empty() ? "-" : finfo->email});
  head.Row({"flags", base::Format("0x%X%s", static_cast<uint32_t>(finfo->flags), flags)});
  std::string infoPath = ModuleInfoPath(m);
  struct stat st {};
  // The moduleinfo row appears only for a path that ends in .vst3. It has up to four outcomes: no
  // file, unreadable, matching or differing.
  if (m.BundlePath().ends_with(".vst3")) {
    // Tested apart from reading, so that a bundle without the file shows "none" and not a read
    // error.
    if (stat(infoPath.c_str(), &st) != 0) {
      head.Row({"moduleinfo", "none"});
    } else {
      auto text = ReadWholeFile(infoPath);
      // A read error is carried over into doc, so that failing to read and failing to parse end in
      // the same "unreadable" row.
      auto doc = text ? ParseJSON(*text) : std::unexpected(text.error());
      auto want = BuildModuleInfo(m, "");
      // A problem with this file only fills a row and does not end the command. If the module's
      // own description cannot be built, the row is left out.
      if (!doc) {
        head.Row({"moduleinfo", "unreadable: " + doc.error().Text()});
      } else if (want) {
        auto diffs = CompareModuleInfo(*doc, *want);
        head.Row({"moduleinfo", diffs.empty() ? "matches the module"
                                              : base::Format("DIFFERS from the module (%d differences; see "
                                                             "\"%s moduleinfo --check\")",
                                                             static_cast<int64_t>(diffs.size()), kProgram)});
      }
    }
  }
  head.Row({"classes", std::to_string(classes->size())});
  out(head.Render(""));

  const std::string wanted = a->Value("class").value_or("");
  for (size_t i = 0; i < classes->size(); ++i) {
    const ClassInfo& c = (*classes)[i];
    // The name or the hexadecimal class ID must match exactly. The index printed below is the
    // position in the factory's full list, so it stays the same with or without the filter.
    if (!wanted.empty() && c.name != wanted && ClassIDHex(c.cid) != wanted) continue;
    out(base::Format("\nclass %d: %q\n", static_cast<int64_t>(i), c.name));
    Table t;
    t.Row({"cid", ClassIDHex(c.cid)});
    t.Row({"category", c.category});
    t.Row({"cardinality", c.cardinality == abi::kManyInstances ? std::string("many instances")
                                                               : std::to_string(c.cardinality)});
    // The code below needs a component and a processor, so other classes, such as separate
    // controllers, stop at their three factory rows.
    if (c.category != abi::kVstAudioEffectClass) {
      out(t.Render("  "));
      continue;
    }
    auto plugin = Plugin::Create(*module, c);
    // An instance that cannot be created becomes a row of its own table, and the loop goes on, so
    // one failing class does not hide the others.
    if (!plugin) {
      t.Row({"instance", "cannot be created: " + plugin.error().Text()});
      out(t.Render("  "));
      continue;
    }
    Plugin& p = **plugin;
    std::string faces = "IComponent, IAudioProcessor";
    if (p.Controller()) {
      faces += ", IEditController";
      void* obj = nullptr;
      // Only the presence of IMidiMapping matters here. A successful queryInterface hands over a
      // reference, as usual for COM-style interfaces, so it is released at once; without that the
      // controller's count would stay one too high.
      if (p.Controller()->lpVtbl->queryInterface(p.Controller(), abi::IMidiMapping_iid.data(), &obj) ==
              abi::kResultOk &&
          obj) {
        faces += ", IMidiMapping";
        static_cast<abi::IMidiMapping*>(obj)->lpVtbl->release(static_cast<abi::IMidiMapping*>(obj));
      }
      if (p.UnitInfo()) faces += ", IUnitInfo";
    } else {
      faces += " (no edit controller on the component)";
    }
    t.Row({"interfaces", faces});
    // Interfaces are called through their C function tables: the object pointer is used to find
    // the function and must be passed again as its first argument.
    t.Row({"latency", base::Format("%d samples", p.Processor()->lpVtbl->getLatencySamples(p.Processor()))});
    uint32_t tail = p.Processor()->lpVtbl->getTailSamples(p.Processor());
    // The infinite tail is a marker value, not a length, so it has to be tested before the number
    // is formatted as samples.
    t.Row({"tail", tail == abi::kInfiniteTail ? std::string("infinite") : base::Format("%d samples", tail)});
    t.Row({"32-bit float", p.Processor()->lpVtbl->canProcessSampleSize(p.Processor(), abi::kSample32) ==
                                   abi::kResultTrue
                               ? "yes"
                               : "no"});
    t.Row({"64-bit float", p.Processor()->lpVtbl->canProcessSampleSize(p.Processor(), abi::kSample64) ==
                                   abi::kResultTrue
                               ? "yes"
                               : "no"});
    out(t.Render("  "));

    Table buses;
    buses.Row({"kind", "dir", "#", "name", "channels", "type", "flags"});
    // Counts the data rows, because the table already holds its heading row and would not render
    // as empty. With no buses, "none" is printed instead.
    int busCount = 0;
    for (int32_t type : {abi::kAudio, abi::kEvent}) {
      for (int32_t dir : {abi::kInput, abi::kOutput}) {
        std::vector<BusDescription> list = p.Buses(type, dir);
        for (size_t k = 0; k < list.size(); ++k) {
          const BusDescription& b = list[k];
          // The number is the index within one kind and direction, so it starts again at 0 for
          // each of the four groups.
          buses.Row({type == abi::kAudio ? "audio" : "event", dir == abi::kInput ? "in" : "out", std::to_string(k),
                     b.name, std::to_string(b.channels), b.busType == abi::kMain ? "main" : "aux",
                     (b.flags & abi::kDefaultActive) ? "default-active" : "-"});
          ++busCount;
        }
      }
    }
    out("\n  buses\n");
    out(busCount ? buses.Render("    ") : "    none\n");

    std::vector<ParameterDescription> params = p.Parameters();
    out(base::Format("\n  parameters (%d)\n", static_cast<int64_t>(params.size())));
    if (!params.empty()) {
      Table pt;
      pt.Row({"id", "name", "short", "unit", "min", "max", "default", "plain range", "steps", "flags"});
      // ValueText is given normalized values, so 0 and 1 yield the texts for the ends of the range
      // and defaultNormalized the one for the default. The plain range column converts the same
      // two ends to numbers. A step count of 0 means a continuous parameter in VST 3 and is shown
      // as "-".
      for (const ParameterDescription& d : params) {
        pt.Row({std::to_string(d.id), d.title, d.shortTitle, d.units.empty() ? "-" : d.units, p.ValueText(d.id, 0),
                p.ValueText(d.id, 1), p.ValueText(d.id, d.defaultNormalized),
                base::Format("%.6g..%.6g", p.ToPlain(d.id, 0), p.ToPlain(d.id, 1)),
                d.stepCount == 0 ? std::string("-") : std::to_string(d.stepCount), flagNames(d.flags)});
      }
      out(pt.Render("    "));
    }

    std::vector<ProgramListDescription> lists = p.ProgramLists();
    out("\n  programs\n");
    if (lists.empty()) out("    none\n");
    for (const ProgramListDescription& l : lists) {
      std::string param;
      for (const ParameterDescription& d : params) {
        if (d.flags & abi::kIsProgramChange) param = base::Format(", selected by parameter %d %q", d.id, d.title);
      }
      out(base::Format("    list %d %q%s\n", l.id, l.name, param));
      Table pr;
      for (size_t k = 0; k < l.programs.size(); ++k) pr.Row({std::to_string(k), l.programs[k]});
      out(pr.Render("      "));
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// render

const std::vector<OptionSpec> kRenderOptions = with(
    {{"block", true, 0},
     {"rate", true, 0},
     {"automation", true, 'a'},
     {"format", true, 0},
     {"out-dir", true, 0},
     {"jobs", true, 'j'},
     {"progress", false, 0},
     {"no-progress", false, 0},
     {"quiet", false, 'q'}},
    kSetupOptions);

// Speed is audio length over time spent: 480000 frames at 48000 Hz are 10.00 s, and done in 0.5 s
// that is 20x real time. A measured time of zero prints 0x instead of dividing by it.
std::string summary(const std::string& in, const std::string& outPath, const RenderStats& s) {
  double audio = static_cast<double>(s.frames) / s.rate;
  return base::Format("%s -> %s: %.2f s at %d Hz in %.3f s (%.0fx real time)\n", in, outPath, audio, s.rate, s.seconds,
                      s.seconds > 0 ? audio / s.seconds : 0.0);
}

// Handles one file or many through the same job list. Options and paths are checked first, then
// the module is loaded once, and the workers take jobs from the list until it is used up. A job
// that fails does not stop the others.
int runRender(const std::vector<std::string>& argv) {
  auto a = ParseArgs(argv, kRenderOptions);
  if (!a) return fail(a.error(), "render");
  const auto& pos = a->Positional();
  const bool multi = a->Has("out-dir");
  // With --out-dir the bundle and at least one input are needed. Without it the count must be
  // exactly three, since the last argument is the output that gets written.
  if (multi ? pos.size() < 2 : pos.size() != 3) {
    return fail(base::Error::Wrap(multi ? "render --out-dir takes a bundle and at least one input"
                                        : "render takes a bundle, an input and an output",
                                  ErrUsage),
                "render");
  }
  RenderOptions opts;
  auto setup = setupFrom(*a);
  if (!setup) return fail(setup.error(), "render");
  // From here on opts collects what applies to the whole run. It is complete before a worker
  // starts, and all jobs share the one object.
  opts.setup = *setup;
  opts.className = a->Value("class").value_or("");
  if (auto v = a->Value("block")) {
    auto n = ParseIntOption("block", *v, 1, 1 << 20);
    if (!n) return fail(n.error(), "render");
    opts.block = *n;
  }
  if (auto v = a->Value("rate")) {
    auto n = ParseIntOption("rate", *v, 1, 100'000'000);
    if (!n) return fail(n.error(), "render");
    opts.rate = *n;
  }
  if (auto v = a->Value("format")) {
    auto f = ParseSampleFormat(*v);
    if (!f) return fail(base::Error::Wrap(f.error().Text(), ErrUsage), "render");
    opts.format = *f;
  }
  // The file is read and parsed once, before the module is loaded, so a mistake in it is reported
  // before rendering starts. The path is passed to the parser and kept beside the points as their
  // source.
  if (auto v = a->Value("automation")) {
    auto text = ReadWholeFile(*v);
    if (!text) return fail(text.error(), "render");
    auto points = ParseAutomation(*text, *v);
    if (!points) return fail(points.error(), "render");
    opts.automation = std::move(*points);
    opts.automationSource = *v;
  }
  const bool quiet = a->Has("quiet");

  std::vector<std::pair<std::string, std::string>> jobs;  // input, output
  if (multi) {
    // Trailing slashes are removed before the file names are joined on: "out//" becomes "out",
    // while "/" keeps its one character.
    std::string dir = *a->Value("out-dir");
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    struct stat st {};
    // The directory has to exist already; it is not created here. Checking now gives one clear
    // error instead of one for each job.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return fail(base::Errorf("the output directory %q does not exist", dir), "render");
    }
    // Maps each canonical output path to the input that claimed it, which lets the error below
    // name both inputs.
    std::map<std::string, std::string> seen;
    for (size_t i = 1; i < pos.size(); ++i) {
      // Only the file name is kept, so a/kick.wav and b/kick.wav both lead to DIR/kick.wav. The
      // second finds the key taken and the command stops before writing anything; otherwise two
      // workers could write the same file at once.
      std::string o = dir + "/" + baseName(pos[i]);
      std::string key = canonical(o);
      if (seen.count(key)) {
        return fail(base::Errorf("%q and %q would both be written to %q", seen[key], pos[i], o), "render");
      }
      seen[key] = pos[i];
      jobs.emplace_back(pos[i], o);
    }
  } else {
    jobs.emplace_back(pos[1], pos[2]);
  }
  for (const auto& [in, o] : jobs) {
    // Compares canonical paths, so "./a.wav" and "a.wav" count as the same file, as does an input
    // that already lies in the --out-dir directory. All jobs are checked before the first render,
    // so a refusal leaves no outputs behind.
    if (canonical(in) == canonical(o)) return fail(base::Errorf("the output %q would replace its input", o), "render");
  }

  // Loaded once and passed to each RenderFile call, so the jobs share the module.
  auto module = Module::Load(pos[0]);
  if (!module) return fail(module.error(), "render");

  // Long renders on a terminal get a progress bar.
  Progress progress;
  int64_t totalFrames = 0;
  int displayRate = 0;
  // A first pass over the inputs only to decide about the bar. Files that do not open are passed
  // over without a message. The rate is the --rate value or, without one, that of the first input
  // that opens.
  for (const auto& job : jobs) {
    if (auto r = AudioReader::Open(job.first)) {
      totalFrames += r->Info().frames;
      if (!displayRate) displayRate = opts.rate ? opts.rate : r->Info().rate;
    }
  }
  // --progress lifts only the length condition; --quiet, --no-progress or output that is no
  // terminal still keep the bar away. Otherwise the summed length has to exceed 20 s: at 48000 Hz
  // that means more than 960000 frames.
  bool showProgress = !quiet && !a->Has("no-progress") && ProgressBar::IsTerminal() &&
                      (a->Has("progress") || (displayRate > 0 && totalFrames > int64_t{20} * displayRate));
  std::mutex printMu;
  // The next job to hand out. The atomic increment returns the old value, so no two workers get
  // the same index. With 3 jobs and 2 workers, indexes 0 to 2 are rendered, then each worker draws
  // one past the end and stops, leaving the counter at 5.
  std::atomic<size_t> next{0};
  std::atomic<int> failures{0};
  // One slot per job, so the summaries come out in input order no matter which render ends first.
  // A failed job leaves its slot empty, which prints nothing.
  std::vector<std::string> lines(jobs.size());
  auto work = [&] {
    for (size_t i = next++; i < jobs.size(); i = next++) {
      // Runs without the lock, so renders overlap. The mutex is taken only afterwards, to keep the
      // messages of one job together; taking it earlier would make the workers wait for each
      // other.
      auto stats = RenderFile(*module, jobs[i].first, jobs[i].second, opts, &progress);
      std::lock_guard lock(printMu);
      if (!stats) {
        ++failures;
        // The input is named only when there are several jobs, where the error alone would not
        // tell which one failed.
        message(jobs.size() > 1 ? base::Format("%s: %s", jobs[i].first, stats.error().Text()) : stats.error().Text());
        continue;
      }
      for (const std::string& w : stats->warnings) message("warning: " + w);
      lines[i] = summary(jobs[i].first, jobs[i].second, *stats);
    }
  };
  {
    // The enclosing block ends the bar's life once all workers have joined and before the
    // summaries are printed.
    ProgressBar bar(progress, displayRate, showProgress);
    int threads = 1;
    if (multi) {
      threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
      if (auto v = a->Value("jobs")) {
        auto n = ParseIntOption("jobs", *v, 1, 1024);
        // Returning here is possible because no thread has been started yet. Once the pool holds
        // running threads, leaving without join would end the program in std::terminate.
        if (!n) return fail(n.error(), "render");
        threads = *n;
      }
      // More threads than jobs would find nothing to do: with 3 files and 8 cores, 3 are used.
      threads = std::min<int>(threads, static_cast<int>(jobs.size()));
    }
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread is a worker too. With 3 threads the pool gets 2,
    // and a single render starts none.
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    // All workers must be done before lines and failures are read below, and before the locals
    // they hold by reference go away.
    for (auto& t : pool) t.join();
  }
  if (!quiet) {
    for (const std::string& l : lines) out(l);
  }
  // A single render has already printed its one error, so the total appears only with --out-dir.
  // One failed job is enough for status 1, even when the others were written.
  if (multi && failures > 0) {
    message(base::Format("%d of %d renders failed", failures.load(), static_cast<int64_t>(jobs.size())));
  }
  return failures > 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// preset

int presetSave(const std::vector<std::string>& argv) {
  auto a = ParseArgs(argv, kSetupOptions);
  if (!a) return fail(a.error(), "preset");
  if (a->Positional().size() != 2) {
    return fail(base::Error::Wrap("preset save takes a bundle and an output file", ErrUsage), "preset");
  }
  auto setup = setupFrom(*a);
  if (!setup) return fail(setup.error(), "preset");
  auto inst = openInstance(a->Positional()[0], *a);
  if (!inst) return fail(inst.error(), "preset");
  Plugin& p = *inst->second;
  // Comes before SavePreset, so the stored state includes the preset, program and parameters given
  // on the command line.
  if (auto r = ApplySetup(p, *setup); !r) return fail(r.error(), "preset");
  auto preset = p.SavePreset();
  if (!preset) return fail(preset.error(), "preset");
  // The preset is encoded completely in memory before the path is touched, so an error up to this
  // point leaves an existing file as it was.
  std::vector<uint8_t> bytes = EncodePreset(*preset);
  const std::string& path = a->Positional()[1];
  if (base::Error err = WriteFileAtomically(path, std::span<const uint8_t>(bytes))) return fail(err, "preset");
  out(base::Format("saved %s: %d bytes for %q (class %s)\n", path, static_cast<int64_t>(bytes.size()), p.Class().name,
                   ClassIDHex(p.Class().cid)));
  return 0;
}

// Loads the preset into a live instance and reads the values back from there, because the chunks
// hold state in the plug-in's own format that only the plug-in can interpret.
int presetShow(const std::vector<std::string>& argv) {
  auto a = ParseArgs(argv, {{"class", true, 0}});
  if (!a) return fail(a.error(), "preset");
  if (a->Positional().size() != 2) {
    return fail(base::Error::Wrap("preset show takes a bundle and a preset file", ErrUsage), "preset");
  }
  const std::string& path = a->Positional()[1];
  auto bytes = ReadWholeFile(path);
  if (!bytes) return fail(bytes.error(), "preset");
  // A view of the bytes just read, not a copy, so the buffer has to stay alive while decoding.
  // Decoding comes before openInstance, so a damaged file is reported without creating an
  // instance.
  auto preset = DecodePreset(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  if (!preset) return fail(base::Errorf("preset %q: %w", path, preset.error()), "preset");
  auto inst = openInstance(a->Positional()[0], *a);
  if (!inst) return fail(inst.error(), "preset");
  Plugin& p = *inst->second;
  if (base::Error err = p.LoadPreset(*preset)) return fail(base::Errorf("preset %q: %w", path, err), "preset");
  // The name is that of the opened class, while the ID is the one stored in the preset file.
  out(base::Format("preset %s for %q (class %s)\n", path, p.Class().name, ClassIDHex(preset->classID)));
  for (const PresetChunk& c : preset->chunks) {
    out(base::Format("  chunk %q: %d bytes\n", c.id, static_cast<int64_t>(c.data.size())));
  }
  Table t;
  t.Row({"id", "name", "value", "normalized"});
  // The texts come from the plug-in for its current normalized value, so the table shows what it
  // made of the preset.
  for (const ParameterDescription& d : p.Parameters()) {
    double n = p.Normalized(d.id);
    t.Row({std::to_string(d.id), d.title, p.ValueText(d.id, n), base::Format("%.6g", n)});
  }
  out(t.Render("  "));
  return 0;
}

// Removes the subcommand word and passes the rest on, so positional arguments are counted from the
// bundle in both functions. The test for empty arguments has to come first, as there is no element
// 0 then; that case ends in the same usage error as an unknown word.
int runPreset(const std::vector<std::string>& argv) {
  if (!argv.empty() && argv[0] == "save") return presetSave({argv.begin() + 1, argv.end()});
  if (!argv.empty() && argv[0] == "show") return presetShow({argv.begin() + 1, argv.end()});
  return fail(base::Error::Wrap("preset wants save or show", ErrUsage), "preset");
}

// ---------------------------------------------------------------------------
// screenshot

int runScreenshot(const std::vector<std::string>& argv) {
  // Combines the two picture options with the setup options, so the instance is configured with
  // the same switches as for preset save.
  auto a = ParseArgs(argv, with({{"scale", true, 0}, {"timeout", true, 0}}, kSetupOptions));
  if (!a) return fail(a.error(), "screenshot");
  if (a->Positional().size() != 2) {
    return fail(base::Error::Wrap("screenshot takes a bundle and an output file", ErrUsage), "screenshot");
  }
  ScreenshotOptions opts;
  // A missing option leaves the default in ScreenshotOptions in force, and a value outside the
  // range ends the command before the plug-in is loaded.
  if (auto v = a->Value("scale")) {
    auto s = ParseDoubleOption("scale", *v, 0.1, 16);
    if (!s) return fail(s.error(), "screenshot");
    opts.scale = *s;
  }
  if (auto v = a->Value("timeout")) {
    auto s = ParseDoubleOption("timeout", *v, 0.1, 600);
    if (!s) return fail(s.error(), "screenshot");
    opts.timeoutSeconds = *s;
  }
  auto setup = setupFrom(*a);
  if (!setup) return fail(setup.error(), "screenshot");
  auto inst = openInstance(a->Positional()[0], *a);
  if (!inst) return fail(inst.error(), "screenshot");
  // Applied before the editor is opened, so the picture is taken of the configured instance.
  if (auto r = ApplySetup(*inst->second, *setup); !r) return fail(r.error(), "screenshot");
  if (base::Error err = TakeScreenshot(*inst->second, a->Positional()[1], opts)) return fail(err, "screenshot");
  out(base::Format("saved %s\n", a->Positional()[1]));
  return 0;
}

// ---------------------------------------------------------------------------
// moduleinfo

int runModuleInfo(const std::vector<std::string>& argv) {
  auto a = ParseArgs(argv, {{"version", true, 0}, {"output", true, 'o'}, {"check", false, 0}});
  if (!a) return fail(a.error(), "moduleinfo");
  if (a->Positional().size() != 1) return fail(base::Error::Wrap("moduleinfo takes one bundle", ErrUsage), "moduleinfo");
  auto module = Module::Load(a->Positional()[0]);
  if (!module) return fail(module.error(), "moduleinfo");
  // Built from the loaded module in both modes: it is either what gets written or what the
  // existing file is measured against.
  auto doc = BuildModuleInfo(**module, a->Value("version").value_or(""));
  if (!doc) return fail(doc.error(), "moduleinfo");
  // With --check, --output names the file to compare and nothing is written; without it the
  // bundle's own file is taken. A match returns 0, while differences are listed on stderr and
  // return 1, so a script can rely on the status.
  if (a->Has("check")) {
    std::string path = a->Value("output").value_or(ModuleInfoPath(**module));
    auto text = ReadWholeFile(path);
    if (!text) return fail(text.error(), "moduleinfo");
    auto file = ParseJSON(*text);
    if (!file) return fail(base::Errorf("%s: %w", path, file.error()), "moduleinfo");
    auto diffs = CompareModuleInfo(*file, *doc);
    if (diffs.empty()) {
      out(base::Format("%s matches the module\n", path));
      return 0;
    }
    message(base::Format("%s does not match the module:", path));
    for (const std::string& d : diffs) base::WriteStderr("  " + d + "\n");
    return 1;
  }
  std::string text = PrintJSON(*doc);
  // With --output the text goes to the file and stdout stays empty; otherwise stdout gets only the
  // JSON, so it can be piped or redirected.
  if (auto path = a->Value("output")) {
    if (base::Error err = WriteFileAtomically(*path, std::string_view(text))) return fail(err, "moduleinfo");
    return 0;
  }
  out(text);
  return 0;
}

// ---------------------------------------------------------------------------
// generate

int runGenerate(const std::vector<std::string>& argv) {
  auto a = ParseArgs(argv, {{"seconds", true, 0}, {"rate", true, 0}, {"format", true, 0}});
  if (!a) return fail(a.error(), "generate");
  if (a->Positional().size() != 1) return fail(base::Error::Wrap("generate takes one output file", ErrUsage), "generate");
  DemoInput d;
  // The options only replace fields of DemoInput, so its defaults hold for whatever is not given.
  if (auto v = a->Value("seconds")) {
    auto s = ParseDoubleOption("seconds", *v, 0.01, 3600);
    if (!s) return fail(s.error(), "generate");
    d.seconds = *s;
  }
  if (auto v = a->Value("rate")) {
    auto n = ParseIntOption("rate", *v, 8000, 768000);
    if (!n) return fail(n.error(), "generate");
    d.rate = *n;
  }
  SampleFormat format = SampleFormat::Auto;
  if (auto v = a->Value("format")) {
    auto f = ParseSampleFormat(*v);
    if (!f) return fail(base::Error::Wrap(f.error().Text(), ErrUsage), "generate");
    format = *f;
  }
  AudioData data;
  data.info = AudioInfo{2, d.rate, 0, 0};
  data.samples = SynthesizeDemoInput(d);
  // The frame count is known only after synthesis. Each stereo frame has two samples, so 768000
  // samples make 384000 frames; the channel count 2 set above and this divisor belong together.
  data.info.frames = static_cast<int64_t>(data.samples.size() / 2);
  const std::string& path = a->Positional()[0];
  if (base::Error err = WriteAudioFile(path, data, format)) return fail(err, "generate");
  out(base::Format("wrote %s: %.2f s of stereo audio at %d Hz\n", path, d.seconds, d.rate));
  return 0;
}

// ---------------------------------------------------------------------------
// analyze

std::string db(double v) { return v <= -299 ? std::string("-inf") : base::Format("%.1f", v); }

int runAnalyze(const std::vector<std::string>& argv) {
  auto a = ParseArgs(argv, {{"plot", true, 0}, {"title", true, 0}, {"label", true, 0}});
  if (!a) return fail(a.error(), "analyze");
  const auto& files = a->Positional();
  if (files.empty()) return fail(base::Error::Wrap("analyze takes at least one audio file", ErrUsage), "analyze");
  // Labels belong to files by position, so a partial list would be ambiguous; either none are
  // given or exactly one per file.
  std::vector<std::string> labels = a->Values("label");
  if (!labels.empty() && labels.size() != files.size()) {
    return fail(base::Error::Wrap("give one --label per file, or none", ErrUsage), "analyze");
  }
  Table t;
  std::vector<std::string> head = {"file", "peak", "RMS"};
  // The headings come from ReportBands and the cells from bandDb below. The columns line up only
  // as long as both have the same order and length.
  for (const Band& b : ReportBands()) head.push_back(b.label);
  t.Row(head);
  std::vector<PlotSeries> series;
  for (size_t i = 0; i < files.size(); ++i) {
    auto data = ReadAudioFile(files[i]);
    // The table is printed after the loop, so one unreadable file ends the command without any
    // partial output.
    if (!data) return fail(data.error(), "analyze");
    Levels l = MeasureLevels(data->samples, data->info.channels, data->info.rate);
    std::string label = labels.empty() ? stem(files[i]) : labels[i];
    std::vector<std::string> row = {label, db(l.peakDb), db(l.rmsDb)};
    for (double v : l.bandDb) row.push_back(db(v));
    t.Row(row);
    // Spectra are computed only if a plot is wanted, as the table does not need them. They are
    // collected in file order, which makes the first file the reference in the plot.
    if (a->Has("plot")) {
      // A long window resolves the bass range, where the bins matter most.
      series.push_back({label, PowerSpectrum(data->samples, data->info.channels, data->info.rate, 32768)});
    }
  }
  out("levels in dBFS (RMS; a full-scale sine is -3.0)\n");
  out(t.Render("  "));
  // The levels are already printed at this point, so a failure to write the picture returns 1 but
  // does not lose them.
  if (auto path = a->Value("plot")) {
    PlotOptions po;
    po.title = a->Value("title").value_or("Spectra");
    Canvas c = PlotSpectra(series, po);
    if (base::Error err = WritePNG(*path, c.Width(), c.Height(), c.Pixels())) return fail(err, "analyze");
    out(base::Format("plot: %s\n", *path));
  }
  return 0;
}

// ---------------------------------------------------------------------------

const Command kCommands[] = {
    {"info", "show what a bundle offers: factory, classes, buses, parameters, programs",
     "usage: tarvik-host info BUNDLE [--class NAME]\n\n"
     "Loads the bundle, creates an instance of each audio effect class and lists its\n"
     "interfaces, buses, parameters (id, names, unit, range, default, steps, flags)\n"
     "and factory programs. --class limits the listing to one class (name or CID).\n",
     runInfo},
    {"render", "process audio files through a plug-in",
     "usage: tarvik-host render BUNDLE IN OUT [OPTIONS]\n"
     "       tarvik-host render BUNDLE --out-dir DIR IN... [OPTIONS]\n\n"
     "Processes IN through a new instance of the plug-in and writes OUT; the type of\n"
     "OUT follows its extension (.wav .flac .aiff .ogg .caf .w64 .rf64 .au). With\n"
     "--out-dir every IN is written to DIR under its own name, several at a time,\n"
     "each through its own instance.\n\n"
     "options:\n"
     "  --param NAME=VALUE    set a parameter first (repeatable). NAME is the title,\n"
     "                        short title or id; VALUE a text the plug-in accepts\n"
     "                        (\"80\", \"80 Hz\", an option name) or norm:X (0..1)\n"
     "  --program N           select factory program N first\n"
     "  --preset FILE         load a .vstpreset first (before --program and --param)\n"
     "  --automation FILE     apply parameter changes during the render (see below)\n"
     "  --block N             samples per process call (default 512)\n"
     "  --rate HZ             process at HZ instead of the file's rate (no resampling)\n"
     "  --format F            output samples: auto (default: as the input where the\n"
     "                        type allows), pcm16, pcm24, pcm32, float, double\n"
     "  --class NAME          the class to use (default: the first audio effect)\n"
     "  --jobs N              renders at a time with --out-dir (default: all cores)\n"
     "  --progress, --no-progress   force or suppress the progress bar (shown on a\n"
     "                        terminal for inputs longer than 20 s)\n"
     "  --quiet               print nothing but errors\n\n"
     "automation file: one change per line, TIME [ramp] NAME=VALUE, where TIME is a\n"
     "sample frame (96000), seconds (2s, 1.5s) or milliseconds (250ms). A change\n"
     "takes effect at exactly that sample; with \"ramp\" the value glides there from\n"
     "the parameter's previous point. \"#\" starts a comment.\n",
     runRender},
    {"preset", "save presets as .vstpreset files, or show one",
     "usage: tarvik-host preset save BUNDLE OUT.vstpreset [--preset FILE] [--program N] [--param NAME=VALUE ...]\n"
     "       tarvik-host preset show BUNDLE FILE.vstpreset\n\n"
     "save sets up an instance like render does and stores its state (component and\n"
     "controller chunks). show loads a preset into an instance and lists the values.\n",
     runPreset},
    {"screenshot", "save a picture of the plug-in's editor",
     "usage: tarvik-host screenshot BUNDLE OUT.png [--scale F] [--timeout S] [--preset FILE] [--program N] [--param NAME=VALUE ...]\n\n"
     "Opens the editor in an X11 window as a host does and saves its first frame.\n"
     "Uses the running X server, or a private Xvfb when DISPLAY is not set.\n"
     "--scale offers a content scale factor to the editor (default 1).\n",
     runScreenshot},
    {"moduleinfo", "write or check a bundle's moduleinfo.json",
     "usage: tarvik-host moduleinfo BUNDLE [--version V] [-o FILE]\n"
     "       tarvik-host moduleinfo BUNDLE --check [-o FILE]\n\n"
     "Prints (or writes to FILE) the moduleinfo.json describing the factory and its\n"
     "classes exactly as the module reports them. --check compares the bundle's\n"
     "Contents/Resources/moduleinfo.json (or FILE) with the module instead.\n",
     runModuleInfo},
    {"generate", "write the built-in demo input (bass line, kick, upper part)",
     "usage: tarvik-host generate OUT [--seconds S] [--rate HZ] [--format F]\n\n"
     "Writes a deterministic stereo groove at 120 BPM (default 8 s at 48000 Hz).\n",
     runGenerate},
    {"analyze", "print levels per band and plot spectra of audio files",
     "usage: tarvik-host analyze FILE... [--plot OUT.png] [--title TEXT] [--label NAME ...]\n\n"
     "Prints peak, RMS and band levels of each file; --plot draws their spectra into\n"
     "a PNG (the first file is the reference), with the bass range widened.\n",
     runAnalyze},
    {"help", "show the usage of a command", "usage: tarvik-host help [COMMAND]\n", runHelp},
};
// Taken from the array itself, so adding an entry needs no second edit. It can stand only here,
// where the array's size is known.
const size_t kCommandCount = std::size(kCommands);

}  // namespace

// Picks the command by exact name and returns its status. Without arguments the overview is
// printed but the status is 2, since nothing was asked for; an explicit --help or -h prints the
// same text and returns 0.
int RunCommandLine(const std::vector<std::string>& args) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    out(overview());
    return args.empty() ? 2 : 0;
  }
  for (const Command& c : kCommands) {
    if (args[0] != c.name) continue;
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // Looked for in all arguments before the command parses them, so the usage appears even if the
    // rest is incomplete or wrong. It also matches where an option's value would stand, and the
    // short -h is not covered here.
    if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
      out(c.usage);
      return 0;
    }
    return c.run(rest);
  }
  message(base::Format("unknown command %q", args[0]));
  base::WriteStderr(overview());
  return 2;
}

}  // namespace tools::host
