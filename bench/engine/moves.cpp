// What the module puts out while a host moves its parameters or feeds it bad
// samples, measured through the exports as a host drives it. A measurement
// program, not a benchmark and not a test: it prints tables, and digests of
// outputs at fixed settings so that two builds can be compared bit for bit.
//
//   bassdrune_moves [--bundle DIR] peaks [--rate HZ] [--param ID]...
//       worst output peak while and after a parameter moves, over the larger
//       of the steady peaks at the settings it moves between, per parameter,
//       order and limiter mode, for steps and 1 ms / 10 ms ramps
//   bassdrune_moves [--bundle DIR] frequency
//       the same for Frequency only, over many automation shapes (ramps of
//       every speed, per-frame points, random jumps), rates and materials
//   bassdrune_moves [--bundle DIR] digests
//       one line per fixed-setting case: the case and a digest of its output
//   bassdrune_moves [--bundle DIR] spikes
//       after one bad input sample: how long until the channel is back within
//       -60 dBFS of the clean render, and whether the other channel changed
//
// DIR defaults to the bundle of this build tree.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "plugins/bass/bass-drune/plugin.h"
#include "plugins/bass/bass-drune/testsignal.h"
#include "tarvik/pkg/framework/plugin/info.h"
#include "tests/host/host.h"

namespace {

namespace abi = tarvik::vst3::abi;
using namespace tarvik::testhost;
using bassdrune::testsignal::Stereo;

// The path is read once, when the module is first loaded, so a bundle given on the command line
// has to be stored here before anything calls bassModule().
std::string bundlePath = BASS_DRUNE_BUNDLE;

Module& bassModule() {
  // The first call loads the module and later calls return the same one. It is held by a pointer
  // that is not deleted, so it stays loaded for the long-lived instances in normalized() and
  // plainOf(), which are kept the same way.
  static Module* m = new Module(bundlePath);
  return *m;
}

// The 16-byte class id is worked out from the plug-in's ID string, with the other fields of Info
// left at their defaults. Every instance in this program is created with it.
std::array<uint8_t, 16> classID() {
  tarvik::plugin::Info info;
  info.ID = std::string(bassdrune::vendorPrefix) + ".bass-drune";
  return tarvik::plugin::UID(info);
}

// These numbers are the ids passed to the controller and in the automation queues, and also what
// --param takes on the command line. They index the table in paramName(), so both lists must stay
// in the same order without gaps.
enum paramID : uint32_t {
  inputID = 0,
  frequencyID = 1,
  filterTypeID = 2,
  lowcutID = 3,
  algorithmID = 4,
  responseID = 5,
  hfID = 6,
  mixID = 7,
  outputID = 8,
  programID = 9,
};

const char* paramName(uint32_t id) {
  static const char* names[] = {"Input Level", "Frequency", "FilterType", "Lowcut", "Algorithm Type",
                                "Response",    "HF Level",  "Bass Mix",   "Output Level", "Program"};
  return id < 10 ? names[id] : "?";
}

// Limiter modes as a host reaches them: a fresh instance (soft knee timed at
// the real rate), the plain limiter and the soft knee after a change.
enum class mode { fresh, straight, soft };
const char* modeName(mode m) { return m == mode::fresh ? "fresh" : m == mode::straight ? "straight" : "soft"; }

// One automation point. The frame counts from the start of the whole render, not of a block, and
// the value is normalized (0 to 1); render() turns the frame into an offset within its block.
struct point {
  int64_t frame;
  uint32_t id;
  double value;
};

// Everything that distinguishes one render from another apart from the input. The initial values
// are applied in order, so a later entry for the same parameter replaces an earlier one; callers
// use that by appending the parameter under test last.
struct setup {
  double rate = 48000;
  mode limiter = mode::fresh;
  std::vector<std::pair<uint32_t, double>> initial;  // through the controller, before processing
  std::vector<point> points;                         // with the blocks, sorted by frame
  int block = 512;
};

// Normalized value of a plain one, as the controller maps it.
double normalized(uint32_t id, double plain) {
  // This instance only answers conversions and never processes, so it is made once and kept, and a
  // conversion cannot disturb a render.
  static Instance* in = new Instance(bassModule().Factory(), classID().data());
  return in->controller->lpVtbl->plainParamToNormalized(in->controller, id, plain);
}

double plainOf(uint32_t id, double norm) {
  static Instance* in = new Instance(bassModule().Factory(), classID().data());
  return in->controller->lpVtbl->normalizedParamToPlain(in->controller, id, norm);
}

// Plays the input through a new instance, so no filter or limiter state passes from one render to
// the next and two renders of the same setup can be compared sample by sample. Failure to create
// or start the instance ends the program, since a table with missing cases would mislead.
Stereo render(const setup& s, const Stereo& in) {
  Instance inst(bassModule().Factory(), classID().data());
  if (!inst.Ok()) {
    std::fprintf(stderr, "moves: no instance\n");
    std::exit(1);
  }
  abi::IEditController* ec = inst.controller;
  for (const auto& [id, v] : s.initial) ec->lpVtbl->setParamNormalized(ec, id, v);
  // Value 0 means the plain limiter only after the algorithm has been changed, so straight goes to
  // 1 and back to 0 while soft stops at 1. This comes after the initial values and therefore
  // overrides an Algorithm Type among them.
  if (s.limiter != mode::fresh) {
    ec->lpVtbl->setParamNormalized(ec, algorithmID, 1);
    if (s.limiter == mode::straight) ec->lpVtbl->setParamNormalized(ec, algorithmID, 0);
  }
  if (inst.StartProcessing(s.rate, s.block) != abi::kResultOk) {
    std::fprintf(stderr, "moves: processing refused\n");
    std::exit(1);
  }
  const int64_t frames = static_cast<int64_t>(in.left.size());
  Block block({2}, {2}, s.block);
  Stereo out;
  out.left.resize(in.left.size());
  out.right.resize(in.right.size());
  // The next point not yet sent. It only moves forward, which is why the points must be sorted by
  // frame: one that came too late in the list would get a negative offset in its block.
  size_t next = 0;
  // The queues live outside the loop so that their storage is reused. Clearing them keeps the
  // keys, so a parameter automated earlier may have an empty queue in this block, and such queues
  // are not added to the changes.
  std::map<uint32_t, std::vector<std::pair<int32_t, double>>> queues;
  for (int64_t pos = 0; pos < frames; pos += s.block) {
    // The last block may be shorter. With 36000 frames and blocks of 67 there are 537 full blocks
    // and a last one of 21 frames.
    const int64_t n = std::min<int64_t>(s.block, frames - pos);
    std::copy_n(&in.left[pos], n, block.In(0, 0));
    std::copy_n(&in.right[pos], n, block.In(0, 1));
    block.changes.Clear();
    for (auto& [id, q] : queues) q.clear();
    // Takes the points that fall before the end of this block. With blocks of 512, a point at
    // frame 14400 belongs to the block starting at 14336 and is sent with offset 64. Points at or
    // beyond the end of the input are never sent.
    for (; next < s.points.size() && s.points[next].frame < pos + n; ++next) {
      const point& p = s.points[next];
      queues[p.id].push_back({static_cast<int32_t>(p.frame - pos), p.value});
    }
    for (auto& [id, q] : queues) {
      if (!q.empty()) block.changes.Add(id, q);
    }
    inst.processor->lpVtbl->process(inst.processor, block.Data(static_cast<int32_t>(n)));
    std::copy_n(block.Out(0, 0), n, &out.left[pos]);
    std::copy_n(block.Out(0, 1), n, &out.right[pos]);
  }
  inst.StopProcessing();
  return out;
}

// ---------------------------------------------------------------------------
// Materials

Stereo tone(double rate, int64_t frames, std::vector<std::pair<double, double>> partials) {
  // Sums sine partials given as pairs of frequency and amplitude, each starting at phase zero, and
  // puts the same signal in both channels. The phase is computed from the frame number rather than
  // accumulated, so rounding does not build up over a long tone.
  Stereo s;
  s.left.resize(static_cast<size_t>(frames));
  for (int64_t n = 0; n < frames; ++n) {
    double v = 0;
    for (const auto& [hz, a] : partials) v += a * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / rate);
    s.left[static_cast<size_t>(n)] = static_cast<float>(v);
  }
  s.right = s.left;
  return s;
}

Stereo noise(int64_t frames, double level, uint32_t seed) {
  Stereo s;
  // The fixed seed gives the same noise on every run, with left and right drawn alternately from
  // one generator. The standard does not fix the algorithm of uniform_real_distribution, so
  // digests of noise are comparable only between builds that use the same standard library.
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-level, level);
  for (int64_t n = 0; n < frames; ++n) {
    s.left.push_back(static_cast<float>(u(g)));
    s.right.push_back(static_cast<float>(u(g)));
  }
  return s;
}

// An input signal that can be made at any rate and length. The name is more than a label: it is
// part of the reference cache key in moveRatio() and of the case name on each digest line.
struct material {
  const char* name;
  std::function<Stereo(double rate, int64_t frames)> make;
};

std::vector<material> materials() {
  return {
      {"sine 200 Hz -6 dBFS", [](double r, int64_t f) { return tone(r, f, {{200, 0.5}}); }},
      {"sine 40 Hz -6 dBFS", [](double r, int64_t f) { return tone(r, f, {{40, 0.5}}); }},
      {"sine 90 Hz -6 dBFS", [](double r, int64_t f) { return tone(r, f, {{90, 0.5}}); }},
      {"55+90 Hz", [](double r, int64_t f) { return tone(r, f, {{55, 0.45}, {90, 0.45}}); }},
      {"programme", [](double r, int64_t f) { return bassdrune::testsignal::Generate(r, static_cast<int>(f)); }},
      {"noise -6 dBFS", [](double, int64_t f) { return noise(f, 0.5, 7); }},
  };
}

double peakOf(const Stereo& s, int64_t from, int64_t to) {
  double p = 0;
  // The range is half open and is clipped to the signal at both ends, so a window that runs past
  // the render is shortened and an empty one gives 0. The larger channel counts.
  for (int64_t n = std::max<int64_t>(from, 0); n < to && n < static_cast<int64_t>(s.left.size()); ++n) {
    p = std::max({p, std::fabs(static_cast<double>(s.left[n])), std::fabs(static_cast<double>(s.right[n]))});
  }
  return p;
}

// ---------------------------------------------------------------------------
// Moves

// A host's automation of one parameter: normalized points from a to b.
struct shape {
  const char* name;
  int frames;  // 0: a step
  int every;   // frames between points
};

// The points of a move starting at frame `at`.
std::vector<point> movePoints(uint32_t id, double a, double b, const shape& sh, int64_t at) {
  std::vector<point> p;
  if (sh.frames == 0) {
    // A step is a single point that carries the target; the value before it comes from the initial
    // settings of the render.
    p.push_back({at, id, b});
    return p;
  }
  // Points lie on the straight line from a to b, both ends included. A 480-frame ramp with a point
  // every 16 frames gives 31 points, the last exactly at the end.
  for (int k = 0; k <= sh.frames; k += sh.every) {
    p.push_back({at + k, id, a + (b - a) * static_cast<double>(k) / sh.frames});
  }
  // When the spacing does not divide the length, the ramp would stop short of b. At 44.1 kHz a 10
  // ms ramp has 441 frames and its last regular point is at 432, so one more is added at 441.
  if (p.back().frame != at + sh.frames) p.push_back({at + sh.frames, id, b});
  return p;
}

// The worst peak over a move from a to b of parameter id, relative to the
// larger of the steady peaks at a and at b, over several start phases.
struct moveCase {
  double rate;
  mode limiter;
  std::vector<std::pair<uint32_t, double>> context;  // other parameters
  uint32_t id;
  double a, b;
  shape sh;
};

const int64_t settle = 14400;  // 0.3 s at 48 kHz, scaled with the rate below
// Start offsets at 48 kHz, so that a move meets the waveform at different places. In a 200 Hz
// tone, whose period is 240 frames, they fall at about 0, 0.72, 0.45, 0.17 and 0.90 of a cycle.
// They must stay below 700, the allowance the callers add to the input length.
const int phases[] = {0, 173, 347, 521, 697};

// Returns how far a move overshoots: about 1 means the output was no louder than at the steady
// settings, 2 means twice their peak. Every phase is rendered anew with the move, while the steady
// renders are made once and measured over the window of each phase.
double moveRatio(const moveCase& c, const Stereo& in, std::map<std::string, Stereo>* cache, const std::string& key) {
  const int64_t at0 = static_cast<int64_t>(settle * c.rate / 48000);
  const int64_t tail = static_cast<int64_t>(0.25 * c.rate);
  // Renders the input with the parameter held at v, or returns the stored render. The key holds
  // only the material and the value, so one cache must not be shared between different rates,
  // limiters, contexts or parameters; the callers make a new one for each case.
  auto fixedRender = [&](double v) -> const Stereo& {
    const std::string k = key + "@" + std::to_string(v);
    auto it = cache->find(k);
    if (it != cache->end()) return it->second;
    setup s;
    s.rate = c.rate;
    s.limiter = c.limiter;
    s.initial = c.context;
    s.initial.push_back({c.id, v});
    return (*cache)[k] = render(s, in);
  };
  // The settings the move goes between; a ramp of a stepped parameter
  // visits those in between too, and each is a setting of its own.
  std::vector<double> visited = {c.a, c.b};
  if (c.id == filterTypeID || c.id == programID || c.id == algorithmID) {
    std::map<long, double> steps;
    // Walks the same points the move will send and keeps one normalized value for each step they
    // reach. A ramp of 49 points over a few choices thus needs a few reference renders instead of
    // 49. Programs are truncated to an index and the other two parameters are rounded.
    for (const point& p : movePoints(c.id, c.a, c.b, c.sh, 0)) {
      const double plain = plainOf(c.id, p.value);
      const long index = c.id == programID ? std::lround(std::trunc(plain))
                                           : std::lround(std::nearbyint(static_cast<float>(plain)));
      steps.emplace(index, p.value);
    }
    for (const auto& [index, v] : steps) visited.push_back(v);
  }
  // Pointers into the cache stay valid while more renders are added, because inserting into a
  // std::map does not move its existing elements.
  std::vector<const Stereo*> refs;
  for (double v : visited) refs.push_back(&fixedRender(v));
  double worst = 0;
  // A step is tried at all five start offsets, a ramp at the first two only.
  const int nPhases = c.sh.frames == 0 ? 5 : 2;
  for (int ph = 0; ph < nPhases; ++ph) {
    const int64_t at = at0 + static_cast<int64_t>(phases[ph] * c.rate / 48000);
    setup s;
    s.rate = c.rate;
    s.limiter = c.limiter;
    s.initial = c.context;
    s.initial.push_back({c.id, c.a});
    s.points = movePoints(c.id, c.a, c.b, c.sh, at);
    const Stereo out = render(s, in);
    // The window runs from the start of the move to a quarter of a second after its end, so
    // ringing and fades that follow are included. At 48 kHz a 10 ms ramp starting at 14400 is
    // measured up to 14400 + 480 + 12000 = 26880.
    const int64_t end = at + c.sh.frames + tail;
    double ref = 0;
    // The references are measured over the same frames of the same input, so a louder passage in
    // the material raises both sides of the ratio and is not taken for an overshoot.
    for (const Stereo* r : refs) ref = std::max(ref, peakOf(*r, at, end));
    const double got = peakOf(out, at, end);
    // With silent references the ratio is infinite if the move made any sound, and 1 if it stayed
    // silent too.
    worst = std::max(worst, ref > 0 ? got / ref : (got > 0 ? INFINITY : 1));
  }
  return worst;
}

// The endpoints each parameter's moves go between (normalized), given the
// order the case runs at (FilterType moves start from that order).
std::vector<std::pair<double, double>> endpoints(uint32_t id, int order) {
  auto n = [&](double plain) { return normalized(id, plain); };
  switch (id) {
    case frequencyID: return {{1, 0}, {0, 1}, {n(120), 0}, {1, n(100)}, {n(40), n(200)}};
    case filterTypeID: {
      std::vector<std::pair<double, double>> e;
      // The five filter types lie at normalized 0, 0.25, 0.5, 0.75 and 1. Order 2 therefore starts
      // at 0.25 and moves to each of the four others.
      for (int to = 1; to <= 5; ++to) {
        if (to != order) e.push_back({(order - 1) / 4.0, (to - 1) / 4.0});
      }
      return e;
    }
    case lowcutID: return {{0, 1}, {1, 0}, {n(20), 1}, {1, n(20)}, {n(4.5), n(60)}};
    case responseID: return {{0, 1}, {1, 0}, {n(10), 0}, {n(10), 1}, {0, n(10)}};
    case algorithmID: return {{0, 1}, {1, 0}};
    case programID: {
      std::vector<std::pair<double, double>> e;
      // Every ordered pair of the five programs, 20 moves in all, since going from one program to
      // another can differ from going back.
      for (int a = 0; a < 5; ++a) {
        for (int b = 0; b < 5; ++b) {
          if (a != b) e.push_back({a / 4.0, b / 4.0});
        }
      }
      return e;
    }
    default: return {{0, 1}, {1, 0}, {0.5, 1}, {1, 0.5}};
  }
}

// Settings of the other parameters a move is tried against, FilterType
// last. (Choosing a program first ends the startup cut: Lowcut at its minimum
// then cuts nothing.)
std::vector<std::vector<std::pair<uint32_t, double>>> contexts(int order) {
  const double ft = (order - 1) / 4.0;
  return {
      {{filterTypeID, ft}},
      {{programID, 0.25}, {mixID, 1}, {inputID, 1}, {filterTypeID, ft}},
      {{mixID, 0}, {hfID, 0}, {filterTypeID, ft}},
  };
}

// Tries each parameter over limiter modes, shapes, orders, contexts, endpoints and materials, and
// prints the worst ratio for each order with the case that caused the worst of the row. The
// arguments start after the subcommand, and options it does not know are ignored.
int runPeaks(int argc, char** argv) {
  double rate = 48000;
  std::vector<uint32_t> ids;
  double show = INFINITY;  // list every case above this ratio
  // Restricts the run to one entry of contexts(), counted from 0, to repeat a single case from the
  // table; -1 runs them all.
  int onlyContext = -1;
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--context") && i + 1 < argc) onlyContext = std::atoi(argv[++i]);
    if (!std::strcmp(argv[i], "--rate") && i + 1 < argc) rate = std::atof(argv[++i]);
    if (!std::strcmp(argv[i], "--show") && i + 1 < argc) show = std::atof(argv[++i]);
    if (!std::strcmp(argv[i], "--param") && i + 1 < argc) ids.push_back(static_cast<uint32_t>(std::atoi(argv[++i])));
  }
  if (ids.empty()) {
    ids = {inputID, frequencyID, filterTypeID, lowcutID, algorithmID, responseID, hfID, mixID, outputID, programID};
  }
  const shape shapes[] = {{"step", 0, 1}, {"1 ms ramp", static_cast<int>(rate / 1000), 1},
                          {"10 ms ramp", static_cast<int>(rate / 100), 16}};
  // Long enough for the latest window: the settling time, the largest start offset, the longest
  // ramp and the quarter-second tail. At 48 kHz that is 15100 + 480 + 12000 + 1 = 27581 frames,
  // while the latest window, that of a step at offset 697, ends at 27097.
  const int64_t frames = static_cast<int64_t>((settle + 700) * rate / 48000 + rate / 100 + 0.25 * rate) + 1;
  std::vector<std::pair<std::string, Stereo>> ins;
  // Inputs are made once for each rate and shared by all cases; moveRatio() only reads them.
  for (const material& m : materials()) ins.push_back({m.name, m.make(rate, frames)});
  std::printf("worst peak ratio (peak while and after the move over the larger steady peak), %g Hz\n", rate);
  std::printf("%-15s %-9s %-11s %7s %7s %7s %7s %7s   worst case\n", "parameter", "mode", "shape", "1", "2", "3", "4",
              "5");
  for (uint32_t id : ids) {
    for (mode lim : {mode::fresh, mode::straight, mode::soft}) {
      for (const shape& sh : shapes) {
        std::printf("%-15s %-9s %-11s", paramName(id), modeName(lim), sh.name);
        std::string worstWhere;
        double worstAll = 0;
        for (int order = 1; order <= 5; ++order) {
          double worst = 0;
          std::string where;
          int ci = 0;
          for (const auto& ctx0 : contexts(order)) {
            auto ctx = ctx0;
            // FilterType is the last entry of every context, so dropping the last entry removes it
            // when FilterType is the parameter being moved. A new context has to keep that order.
            if (id == filterTypeID) ctx.pop_back();
            if (id == programID) {
              // A program brings its own FilterType; the order column is meaningless.
              if (order > 1) break;
              ctx.pop_back();
              std::erase_if(ctx, [](const auto& p) { return p.first == programID; });
            }
            // Outside the fresh mode render() sets Algorithm Type itself, after the initial
            // values, and would overwrite the start of the move. The index still advances on a
            // skipped context, so that the numbers printed match those --context takes.
            if ((id == algorithmID && lim != mode::fresh) || (onlyContext >= 0 && ci != onlyContext)) {
              ++ci;
              continue;
            }
            for (const auto& [a, b] : endpoints(id, order)) {
              for (const auto& [mname, in] : ins) {
                std::map<std::string, Stereo> cache;
                const moveCase c{rate, lim, ctx, id, a, b, sh};
                const double r = moveRatio(c, in, &cache, mname);
                if (r > show) {
                  std::printf("\n    %.3f: %s %s %s order %d, %.4g -> %.4g, context %d, %s", r, paramName(id), modeName(lim),
                              sh.name, order, a, b, ci, mname.c_str());
                }
                if (r > worst) {
                  worst = r;
                  char buf[160];
                  std::snprintf(buf, sizeof buf, "order %d, %.4g -> %.4g, context %d, %s", order, a, b, ci, mname.c_str());
                  where = buf;
                }
              }
            }
            ++ci;
          }
          if (id == programID && order > 1) {
            std::printf(" %7s", "");
          } else {
            // Shows 0.00 when every case was skipped, as for Algorithm Type in the straight and
            // soft modes.
            std::printf(" %7.2f", worst);
          }
          if (worst > worstAll) {
            worstAll = worst;
            worstWhere = where;
          }
        }
        std::printf("   %s\n", worstWhere.c_str());
        std::fflush(stdout);
      }
    }
  }
  return 0;
}

// Frequency under every kind of automation a host sends.
int runFrequency(int, char**) {
  std::printf("Frequency moves: worst peak ratio per order (all modes, contexts, materials)\n");
  std::printf("%-8s %-34s %7s %7s %7s %7s %7s\n", "rate", "automation", "1", "2", "3", "4", "5");
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    const double ms = rate / 1000;
    struct kind {
      std::string name;
      std::vector<shape> shapes;
    };
    std::vector<shape> ramps;
    // Ramp length in milliseconds and frames between points; a spacing of 1 sends a value for
    // every frame.
    const std::pair<double, int> speeds[] = {{0.1, 1}, {1, 1}, {3, 1}, {10, 1}, {10, 16}, {10, 64}, {30, 8},
                                             {50, 16}, {100, 32}, {300, 64}, {300, 1}};
    for (const auto& [len, every] : speeds) {
      // The lower limit of one frame matters because a length of 0 would turn the ramp into a
      // step.
      ramps.push_back({"", std::max(1, static_cast<int>(len * ms)), every});
    }
    // As in the peaks run, but with room for the longest ramp of 300 ms, which is also how long
    // the random jumps last.
    const int64_t frames = static_cast<int64_t>((settle + 700) * rate / 48000 + 0.3 * rate + 0.25 * rate) + 1;
    std::vector<std::pair<std::string, Stereo>> ins;
    for (const material& m : materials()) ins.push_back({m.name, m.make(rate, frames)});
    auto n = [](double hz) { return normalized(frequencyID, hz); };
    const std::pair<double, double> ends[] = {{1, 0}, {0, 1}, {n(120), 0}, {1, n(100)}, {n(40), n(200)}, {n(200), n(40)}};
    // Steps and ramps of each speed, worst over the endpoints.
    std::vector<std::pair<std::string, shape>> rows = {{"step", {"", 0, 1}}};
    for (const shape& r : ramps) {
      char buf[64];
      // The label shows the length after rounding down to whole frames: 0.1 ms at 44.1 kHz becomes
      // 4 frames and is printed as 0.0907 ms.
      std::snprintf(buf, sizeof buf, "ramp %.4g ms, a point every %d", r.frames / ms, r.every);
      rows.push_back({buf, r});
    }
    for (const auto& [label, sh] : rows) {
      std::printf("%-8g %-34s", rate, label.c_str());
      for (int order = 1; order <= 5; ++order) {
        double worst = 0;
        for (mode lim : {mode::fresh, mode::straight, mode::soft}) {
          for (const auto& ctx : contexts(order)) {
            for (const auto& [a, b] : ends) {
              for (const auto& [mname, in] : ins) {
                std::map<std::string, Stereo> cache;
                worst = std::max(worst, moveRatio({rate, lim, ctx, frequencyID, a, b, sh}, in, &cache, mname));
              }
            }
          }
        }
        std::printf(" %7.2f", worst);
        std::fflush(stdout);
      }
      std::printf("\n");
    }
    // Random jumps: a new value every `every` frames for 0.3 s; the steady
    // reference is the largest over fixed settings across the range.
    for (int every : {1, 16, 256, 4800}) {
      std::printf("%-8g %-34s", rate, ("random jumps every " + std::to_string(every)).c_str());
      for (int order = 1; order <= 5; ++order) {
        double worst = 0;
        for (mode lim : {mode::fresh, mode::straight, mode::soft}) {
          for (const auto& ctx : contexts(order)) {
            for (const auto& [mname, in] : ins) {
              double ref = 0;
              const int64_t at = static_cast<int64_t>(settle * rate / 48000);
              const int64_t end = at + static_cast<int64_t>(0.3 * rate) + static_cast<int64_t>(0.25 * rate);
              // Thirteen fixed settings from 0 to 1 in equal normalized steps stand for the range.
              // The jumps can land between them, so the reference is a close sample of the steady
              // peaks and not their exact maximum.
              for (int k = 0; k <= 12; ++k) {
                setup s;
                s.rate = rate;
                s.limiter = lim;
                s.initial = ctx;
                s.initial.push_back({frequencyID, k / 12.0});
                ref = std::max(ref, peakOf(render(s, in), at, end));
              }
              for (uint32_t seed : {1u, 2u}) {
                // The seed combines the run and the spacing, for example 1 * 1000 + 256 = 1256, so
                // each row has its own sequence and repeats it for every order, mode, context and
                // material.
                std::mt19937 g(seed * 1000 + static_cast<uint32_t>(every));
                std::uniform_real_distribution<double> u(0, 1);
                setup s;
                s.rate = rate;
                s.limiter = lim;
                s.initial = ctx;
                s.initial.push_back({frequencyID, 1});
                // Jumps start after the settling time, from Frequency at its maximum. At 48 kHz
                // the 0.3 s hold 14400 jumps at a spacing of 1 and only three at 4800.
                for (int64_t f = at; f < at + static_cast<int64_t>(0.3 * rate); f += every) {
                  s.points.push_back({f, frequencyID, u(g)});
                }
                worst = std::max(worst, peakOf(render(s, in), at, end) / ref);
              }
            }
          }
        }
        std::printf(" %7.2f", worst);
        std::fflush(stdout);
      }
      std::printf("\n");
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Digests of fixed-setting outputs

uint64_t digest(const Stereo& s) {
  uint64_t h = 1469598103934665603u;
  auto eat = [&](float v) {
    uint32_t b = std::bit_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i, b >>= 8) {
      h ^= b & 0xFF;
      h *= 1099511628211u;
    }
  };
  for (size_t i = 0; i < s.left.size(); ++i) {
    eat(s.left[i]);
    eat(s.right[i]);
  }
  return h;
}

int runDigests(int, char**) {
  // Materials up to +60 dBFS, silence after loud, single loud samples.
  auto loud = [](double r, int64_t f) {
    Stereo s = bassdrune::testsignal::Generate(r, static_cast<int>(f));
    // A gain this high drives much of the signal into the limits at 1000, which is +60 dBFS. The
    // right channel gets a different, negative gain, so the two channels do not carry the same
    // signal.
    for (float& v : s.left) v = std::clamp(v * 1200.0f, -1000.0f, 1000.0f);
    for (float& v : s.right) v = std::clamp(v * -900.0f, -1000.0f, 1000.0f);
    return s;
  };
  auto clicks = [](double r, int64_t f) {
    Stereo s = tone(r, f, {{55, 0.3}});
    // In 36000 frames this places five clicks in the left channel, at 1000, 8919, 16838, 24757 and
    // 32676, with alternating signs. The right channel gets its own three frames later with
    // varying heights, such as 3 and 943 for the first two; the index test keeps them inside the
    // signal.
    for (int64_t n = 1000; n < f; n += 7919) {
      s.left[static_cast<size_t>(n)] = (n / 7919) % 2 ? 1000.0f : -1000.0f;
      s.right[static_cast<size_t>(n + 3 < f ? n + 3 : n)] = static_cast<float>(n % 997);
    }
    return s;
  };
  auto thenSilence = [](double r, int64_t f) {
    Stereo s = bassdrune::testsignal::Generate(r, static_cast<int>(f));
    // The first third keeps the programme and the rest is zero, so with 36000 frames the engine
    // decays over 24000 frames of silence.
    for (size_t n = s.left.size() / 3; n < s.left.size(); ++n) s.left[n] = s.right[n] = 0;
    return s;
  };
  std::vector<material> mats = materials();
  mats.push_back({"up to +60 dBFS", loud});
  mats.push_back({"clicks up to 1000", clicks});
  mats.push_back({"then silence", thenSilence});
  mats.push_back({"sweep", [](double r, int64_t f) {
                    Stereo s;
                    double ph = 0;
                    for (int64_t n = 0; n < f; ++n) {
                      // The frequency rises exponentially from 10 Hz towards 0.45 of the sample
                      // rate, so at 48 kHz it is about 465 Hz halfway to 21600 Hz. The phase is
                      // accumulated because the frequency changes on every frame; computing it
                      // from the frame number would give a different sweep.
                      const double hz = 10 * std::pow(0.45 * r / 10, static_cast<double>(n) / f);
                      ph += 2 * std::numbers::pi * hz / r;
                      s.left.push_back(static_cast<float>(0.9 * std::sin(ph)));
                    }
                    s.right = s.left;
                    return s;
                  }});
  struct setting {
    const char* name;
    std::vector<std::pair<uint32_t, double>> values;
  };
  auto n = [](uint32_t id, double plain) { return normalized(id, plain); };
  // The names become part of the digest lines, so renaming an entry makes its lines differ between
  // two builds even when the sound is the same.
  const std::vector<setting> settings = {
      {"defaults", {}},
      {"30 Hz, no cut", {{frequencyID, 0}, {lowcutID, 0}}},
      {"300 Hz, cut 300 Hz", {{frequencyID, 1}, {lowcutID, 1}}},
      {"120 Hz, cut 40, resp 0.001", {{frequencyID, n(frequencyID, 120)}, {lowcutID, n(lowcutID, 40)}, {responseID, 0}}},
      {"55 Hz, resp 1000, mix 100", {{frequencyID, n(frequencyID, 55)}, {responseID, 1}, {mixID, 1}}},
      {"200 Hz, in +1, out +1, hf +6", {{frequencyID, n(frequencyID, 200)}, {inputID, 1}, {outputID, 1}, {hfID, 1}}},
      {"80 Hz, in -24, hf -50, mix 0", {{inputID, 0}, {hfID, 0}, {mixID, 0}}},
      {"86.53 Hz, resp 3, cut 4",
       {{frequencyID, n(frequencyID, 86.5318)}, {responseID, n(responseID, 3)}, {lowcutID, n(lowcutID, 4.2)}}},
  };
  // Automation of other parameters than Frequency and FilterType.
  const std::vector<std::pair<const char*, std::vector<point>>> automations = {
      {"none", {}},
      {"levels and mix ramps",
       [] {
         std::vector<point> p;
         // One point for each of four parameters every 16 frames. They share a frame, which keeps
         // the list sorted as render() needs. The sine and cosine terms stay within 0 to 1 and 0.4
         // to 1, inside the normalized range.
         for (int64_t f = 4000; f < 30000; f += 16) {
           const double t = (f - 4000) / 26000.0;
           p.push_back({f, inputID, 0.5 + 0.5 * std::sin(7 * t)});
           p.push_back({f, mixID, t});
           p.push_back({f, hfID, 1 - t});
           p.push_back({f, outputID, 0.7 + 0.3 * std::cos(5 * t)});
         }
         return p;
       }()},
      {"response steps",
       [] {
         std::vector<point> p;
         // Twelve steps through 0, 1/3, 2/3 and 1, the last at frame 30500, so 5500 frames remain
         // after it to show its effect.
         for (int k = 0; k < 12; ++k) p.push_back({3000 + 2500 * k, responseID, (k % 4) / 3.0});
         return p;
       }()},
      {"lowcut steps",
       [] {
         std::vector<point> p;
         for (int k = 0; k < 12; ++k) p.push_back({3100 + 2500 * k, lowcutID, (k % 5) / 4.0});
         return p;
       }()},
  };
  for (double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
    // The length is fixed in frames, not in time: 4.5 s at 8 kHz but only 0.1875 s at 192 kHz.
    const int64_t frames = 36000;
    for (const material& m : mats) {
      const Stereo in = m.make(rate, frames);
      for (int order = 1; order <= 5; ++order) {
        for (mode lim : {mode::fresh, mode::straight, mode::soft}) {
          for (const setting& st : settings) {
            for (const auto& [aname, points] : automations) {
              for (int block : {512, 67}) {
                // Blocks of 67 are tried only without automation and at 48 kHz. The test looks at
                // the first letter of the name, so no other automation may start with an n. In all
                // this makes 28800 lines with blocks of 512 and 1200 with blocks of 67.
                if (block == 67 && (aname[0] != 'n' || rate != 48000)) continue;
                setup s;
                s.rate = rate;
                s.limiter = lim;
                s.block = block;
                s.initial = st.values;
                s.initial.push_back({filterTypeID, (order - 1) / 4.0});
                s.points = points;
                std::printf("%g|%s|%d|%s|%s|%s|%d %016llx\n", rate, m.name, order, modeName(lim), st.name, aname, block,
                            static_cast<unsigned long long>(digest(render(s, in))));
              }
            }
          }
        }
      }
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Recovery from one bad sample

int runSpikes(int argc, char** argv) {
  double rate = 48000;
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rate") && i + 1 < argc) rate = std::atof(argv[++i]);
  }
  // The bad sample falls at one second, when the filters have long settled, which leaves two
  // seconds to watch the recovery.
  const int64_t frames = static_cast<int64_t>(3 * rate), at = static_cast<int64_t>(rate);
  const Stereo clean = tone(rate, frames, {{55, 0.45}, {110, 0.45}});
  const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          3.4e38f, -3.4e38f, 1e20f, 1e10f, 1e8f, 1e6f, 1e4f, 3000.0f, 1000.0f, -1000.0f, 100.0f};
  std::printf("one bad left sample at 1 s in 3 s of 55 + 110 Hz (0.45 each), %g Hz: time until the left channel\n"
              "stays within -60 dBFS of the clean render (worst over orders 1-5 and Response 0.001/10/1000 ms),\n"
              "its offset 2 s later, and right-channel samples changed\n", rate);
  struct cut {
    const char* name;
    std::vector<std::pair<uint32_t, double>> values;
  };
  const cut cuts[] = {{"startup 20 Hz", {}},
                      {"none", {{programID, 0.25}}},
                      {"4 Hz", {{lowcutID, 0}}},
                      {"20 Hz", {{lowcutID, normalized(lowcutID, 20)}}},
                      {"300 Hz", {{lowcutID, 1}}}};
  std::printf("%-10s %-9s %-14s %12s %12s %8s\n", "value", "mode", "lowcut", "recovery", "offset", "right");
  for (float v : values) {
    for (mode lim : {mode::fresh, mode::straight, mode::soft}) {
      for (const cut& c : cuts) {
        double worstRecovery = 0, worstOffset = 0;
        int64_t rightChanged = 0;
        bool never = false;
        for (int order = 1; order <= 5; ++order) {
          for (double resp : {0.0, normalized(responseID, 10), 1.0}) {
            setup s;
            s.rate = rate;
            s.limiter = lim;
            s.initial = c.values;
            // FilterType and Response come after the cut's own values, since a program among those
            // would otherwise replace them.
            s.initial.push_back({filterTypeID, (order - 1) / 4.0});
            s.initial.push_back({responseID, resp});
            Stereo dirty = clean;
            dirty.left[static_cast<size_t>(at)] = v;
            const Stereo a = render(s, clean), b = render(s, dirty);
            int64_t last = -1;
            double late = 0;
            for (int64_t f = at; f < frames; ++f) {
              const double d = std::fabs(static_cast<double>(a.left[f]) - static_cast<double>(b.left[f]));
              // Written as a negated comparison so that a NaN difference counts as outside the
              // limit; d > 1e-3 would be false for NaN. The limit of 0.001 is -60 dBFS.
              if (!(d <= 1e-3)) last = f;
              // The offset column is the largest difference in the final 0.1 s, with anything not
              // finite reported as infinity.
              if (f >= frames - static_cast<int64_t>(0.1 * rate)) late = std::max(late, std::isfinite(d) ? d : INFINITY);
            }
            // A channel still outside the limit in the final 0.1 s counts as not recovered. One
            // such case among the 15 combinations of order and Response is enough for the row to
            // say never.
            if (last >= frames - static_cast<int64_t>(0.1 * rate)) never = true;
            // Time from the bad sample through the last frame outside the limit. If that is 479
            // frames later at 48 kHz, the result is 480 / 48000 = 10 ms; if no frame was outside,
            // it is 0.
            worstRecovery = std::max(worstRecovery, last < 0 ? 0 : (last - at + 1) / rate);
            worstOffset = std::max(worstOffset, late);
            for (int64_t f = 0; f < frames; ++f) {
              // Right-channel samples are compared bit for bit over the whole render and summed
              // over the 15 combinations, so anything but 0 means the left input reached the right
              // output.
              rightChanged += std::bit_cast<uint32_t>(a.right[f]) != std::bit_cast<uint32_t>(b.right[f]);
            }
          }
        }
        char rec[32];
        if (never) {
          std::snprintf(rec, sizeof rec, "never");
        } else {
          std::snprintf(rec, sizeof rec, "%.1f ms", worstRecovery * 1000);
        }
        std::printf("%-10g %-9s %-14s %12s %12.3g %8lld\n", static_cast<double>(v), modeName(lim), c.name, rec, worstOffset,
                    static_cast<long long>(rightChanged));
        std::fflush(stdout);
      }
    }
  }
  return 0;
}

}  // namespace

// Returns 1 when the module cannot be loaded and 2 for a missing or unknown subcommand. The module
// is loaded before the subcommand is looked at, so a bad bundle is reported first.
int main(int argc, char** argv) {
  int i = 1;
  // The option is accepted only in first place, and must be taken before the first call of
  // bassModule(), which fixes the path.
  if (i + 1 < argc && !std::strcmp(argv[i], "--bundle")) {
    bundlePath = argv[i + 1];
    i += 2;
  }
  if (!bassModule().Ok() || !bassModule().Factory()) {
    std::fprintf(stderr, "moves: cannot load %s: %s\n", bundlePath.c_str(), bassModule().Error().c_str());
    return 1;
  }
  const std::string cmd = i < argc ? argv[i] : "";
  // Leaves only the subcommand's own options. For --bundle DIR peaks --rate 96000, argc goes from
  // 6 to 2 and argv[0] is --rate. Without a subcommand argc becomes negative, but then nothing
  // below matches and only the usage is printed.
  argc -= i + 1;
  argv += i + 1;
  if (cmd == "peaks") return runPeaks(argc, argv);
  if (cmd == "frequency") return runFrequency(argc, argv);
  if (cmd == "digests") return runDigests(argc, argv);
  if (cmd == "spikes") return runSpikes(argc, argv);
  std::fprintf(stderr, "usage: bassdrune_moves [--bundle DIR] peaks|frequency|digests|spikes [options]\n");
  return 2;
}
