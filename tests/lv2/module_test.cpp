// The LV2 bundle's shared object driven in-process as an LV2 host drives it,
// against the VST 3 module driven by the test host: the same sound for the
// same settings and changes, the same state bytes, a state restore that the
// host's write-back of its saved port values leaves alone, and a run that
// neither allocates, locks nor calls the system.
#include <gtest/gtest.h>

#include <lv2/atom/atom.h>

#include <algorithm>
#include <map>

#include "plugins/bass/bass-drune/processor.h"
#include "tests/bass/support.h"
#include "tests/host/alloc_counter.h"
#include "tests/lv2/lv2host.h"
#include "tests/lv2/rt_counter.h"

namespace {

using basstest::Change;
using basstest::Stereo;

const std::string kURI = "urn:example.orvane-audio:bass-drune";

// Control ports in order (port index 4 + k) and their defaults.
enum : uint32_t { inputLevel, frequency, filterType, lowcut, algorithm, response, hfLevel, bassMix, outputLevel, program };
const std::vector<float> kDefaults = {0, 80, 1, 4, 0, 10, 0, 50, 0, 0};

lv2test::Module& module() {
  static lv2test::Module m(std::string(BASS_DRUNE_LV2_BUNDLE) + "/bass-drune.so");
  return m;
}

// The VST 3 module's normalized value for a port's plain value.
double normalized(uint32_t k, float plain) {
  if (k == program) return plain / 4.0;
  static bassdrune::processor p;
  return p.GetParameters()->Get(k)->Normalize(plain);
}

struct Setting {
  uint32_t port;
  float value;
};

struct Timed {
  int64_t frame;
  uint32_t port;
  float value;
};

// The signal through the LV2 plug-in, in runs of `run` frames cut at every
// change, the settings written into the ports before the first run.
std::vector<float> throughLV2(double rate, const Stereo& in, const std::vector<Setting>& settings,
                              const std::vector<Timed>& changes = {}, int run = 512,
                              const std::map<uint32_t, lv2test::Plugin::Value>* restore = nullptr) {
  lv2test::Plugin p(module().Find(kURI), rate);
  EXPECT_TRUE(p.Ok());
  const auto frames = static_cast<int64_t>(in.left.size());
  std::vector<float> inL = in.left, inR = in.right, outL(in.left.size()), outR(in.left.size());
  p.Connect(inL.data(), inR.data(), outL.data(), outR.data(), kDefaults);
  if (restore != nullptr) {
    EXPECT_EQ(p.Restore(*restore), LV2_STATE_SUCCESS);
  }
  for (const Setting& s : settings) p.Control(s.port) = s.value;
  p.Activate();
  size_t next = 0;
  for (int64_t pos = 0; pos < frames;) {
    for (; next < changes.size() && changes[next].frame <= pos; ++next) p.Control(changes[next].port) = changes[next].value;
    int64_t end = std::min<int64_t>(pos + run, frames);
    if (next < changes.size()) end = std::min(end, changes[next].frame);
    // Runs take their buffers where the block starts.
    p.ConnectAudio(inL.data() + pos, inR.data() + pos, outL.data() + pos, outR.data() + pos);
    p.Run(static_cast<uint32_t>(end - pos));
    pos = end;
  }
  std::vector<float> out;
  for (int64_t i = 0; i < frames; ++i) {
    out.push_back(outL[static_cast<size_t>(i)]);
    out.push_back(outR[static_cast<size_t>(i)]);
  }
  return out;
}

basstest::Render vst3Render(double rate, const std::vector<Setting>& settings, const std::vector<Timed>& changes = {}) {
  basstest::Render r;
  r.rate = rate;
  // The program first, as the LV2 bridge applies it first.
  for (const Setting& s : settings)
    if (s.port == program) r.initial.push_back({s.port, normalized(s.port, s.value)});
  for (const Setting& s : settings)
    if (s.port != program) r.initial.push_back({s.port, normalized(s.port, s.value)});
  for (const Timed& c : changes) r.changes.push_back(Change{c.frame, c.port, normalized(c.port, c.value)});
  return r;
}

struct Case {
  const char* what;
  std::vector<Setting> settings;
  std::vector<Timed> changes;
};

const Case kCases[] = {
    {"defaults", {}, {}},
    {"program 2", {{program, 2}}, {}},
    {"program 4, Frequency 120 Hz, Bass Mix 75 %", {{program, 4}, {frequency, 120}, {bassMix, 75}}, {}},
    {"Lowcut 30 Hz, Algorithm Type 1, Response 25 ms, 24 dB/Oct",
     {{lowcut, 30}, {algorithm, 1}, {response, 25}, {filterType, 3}},
     {}},
    {"changes while running",
     {{inputLevel, -6}},
     {{1000, frequency, 120}, {3001, program, 3}, {3001, bassMix, 20}, {5003, lowcut, 35}, {7000, algorithm, 1}}},
};

TEST(Lv2Module, ExportsOnlyTheLv2EntryPointsAndDescribesTheClass) {
  ASSERT_TRUE(module().Find(kURI)) << module().Error();
  EXPECT_NE(module().Symbol("lv2ui_descriptor"), nullptr);
  EXPECT_EQ(module().Symbol("GetPluginFactory"), nullptr);
  EXPECT_EQ(module().Symbol("ModuleEntry"), nullptr);
}

// Hosts split their blocks where a control moves; a run then sounds exactly
// as a VST 3 block with the change at that offset.
TEST(Lv2Module, SoundsAsTheVst3ModuleWithTheSameSettingsAndChanges) {
  const Stereo in = bassdrune::testsignal::Generate(48000, 9000);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const auto lv2 = throughLV2(48000, in, c.settings, c.changes);
    const auto vst3 = basstest::ThroughBundle(vst3Render(48000, c.settings, c.changes), in);
    EXPECT_TRUE(basstest::SameBits(lv2, vst3));
  }
}

TEST(Lv2Module, StateIsTheVst3ComponentState) {
  const Stereo in = bassdrune::testsignal::Generate(48000, 2048);
  for (const Case& c : kCases) {
    if (!c.changes.empty()) continue;
    SCOPED_TRACE(c.what);
    lv2test::Plugin p(module().Find(kURI), 48000);
    std::vector<float> inL = in.left, inR = in.right, out(in.left.size() * 2);
    p.Connect(inL.data(), inR.data(), out.data(), out.data() + in.left.size(), kDefaults);
    for (const Setting& s : c.settings) p.Control(s.port) = s.value;
    p.Activate();
    p.Run(static_cast<uint32_t>(in.left.size()));
    const auto saved = p.Save();
    ASSERT_EQ(saved.size(), 1u);
    const auto& value = saved.begin()->second;
    EXPECT_EQ(saved.begin()->first, p.Urids().Map(kURI + ":state"));
    EXPECT_EQ(value.type, p.Urids().Map(LV2_ATOM__Chunk));
    EXPECT_EQ(value.flags & (LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE), LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);

    basstest::BassInstance vst3;
    for (const auto& [id, v] : vst3Render(48000, c.settings).initial) ASSERT_EQ(basstest::Set(vst3, id, v), 0);
    const std::vector<uint8_t> want = basstest::GetState(vst3);
    EXPECT_EQ(want.size(), 516u);
    EXPECT_EQ(value.bytes, want);

    // The VST 3 module's bytes restored and saved again come back unchanged.
    lv2test::Plugin q(module().Find(kURI), 48000);
    q.Connect(inL.data(), inR.data(), out.data(), out.data() + in.left.size(), kDefaults);
    std::map<uint32_t, lv2test::Plugin::Value> fromVst3 = {
        {q.Urids().Map(kURI + ":state"), {want, q.Urids().Map(LV2_ATOM__Chunk), LV2_STATE_IS_POD}}};
    ASSERT_EQ(q.Restore(fromVst3), LV2_STATE_SUCCESS);
    EXPECT_EQ(q.Save().begin()->second.bytes, want);
  }
}

// A program chosen through its port changes Frequency and FilterType without
// the host's copies of those ports following: here the host's Frequency port
// keeps the 120 Hz set before the program was chosen, while the plug-in runs
// at program 2's 85 Hz. Saved and restored, the state brings 85 Hz back, and
// the host writing its saved port values into the restored instance changes
// nothing; the next real change of a port applies as usual.
TEST(Lv2Module, RestoredStateOutlivesTheHostsWriteBackOfItsPorts) {
  const Stereo in = bassdrune::testsignal::Generate(48000, 6000);
  const std::vector<Setting> ports = {{frequency, 120}, {bassMix, 65}, {program, 2}};
  lv2test::Plugin a(module().Find(kURI), 48000);
  std::vector<float> inL = in.left, inR = in.right, out(in.left.size() * 2);
  a.Connect(inL.data(), inR.data(), out.data(), out.data() + in.left.size(), kDefaults);
  a.Control(frequency) = 120;
  a.Control(bassMix) = 65;
  a.Activate();
  a.Run(512);
  a.Control(program) = 2;
  a.Run(512);
  const auto saved = a.Save();
  ASSERT_EQ(saved.size(), 1u);
  const std::vector<uint8_t>& savedBytes = saved.begin()->second.bytes;
  basstest::BassInstance probe;
  ASSERT_EQ(basstest::SetState(probe, savedBytes), 0);
  EXPECT_EQ(basstest::Get(probe, frequency), normalized(frequency, 85)) << "the state holds program 2's Frequency";

  lv2test::Plugin b(module().Find(kURI), 48000);
  std::vector<float> outB(in.left.size() * 2);
  b.Connect(inL.data(), inR.data(), outB.data(), outB.data() + in.left.size(), kDefaults);
  ASSERT_EQ(b.Restore(saved), LV2_STATE_SUCCESS);
  for (const Setting& s : ports) b.Control(s.port) = s.value;
  b.Activate();
  b.Run(512);
  EXPECT_EQ(b.Save().begin()->second.bytes, savedBytes)
      << "the host's write-back of its saved ports changed the restored state";
  b.Control(bassMix) = 30;
  b.Run(512);
  EXPECT_NE(b.Save().begin()->second.bytes, savedBytes) << "a real port change after the restore was not applied";

  // The sound after the restore is the saved setting's: the VST 3 module
  // loaded with the same state renders the same samples, the later change
  // at the same frame.
  const std::vector<Timed> later = {{3000, bassMix, 30}};
  const auto restored = throughLV2(48000, in, ports, later, 512, &saved);
  basstest::BassInstance v;
  ASSERT_EQ(basstest::SetState(v, savedBytes), 0);
  ASSERT_EQ(v.StartProcessing(48000, 4096), 0);
  tarvik::testhost::Block block({2}, {2}, 4096);
  std::vector<float> want;
  for (int64_t pos = 0; pos < static_cast<int64_t>(in.left.size()); pos += 512) {
    const int64_t n = std::min<int64_t>(512, static_cast<int64_t>(in.left.size()) - pos);
    std::copy_n(&in.left[pos], n, block.In(0, 0));
    std::copy_n(&in.right[pos], n, block.In(0, 1));
    block.changes.Clear();
    for (const Timed& c : later) {
      if (c.frame >= pos && c.frame < pos + n)
        block.changes.Add(c.port, {{static_cast<int32_t>(c.frame - pos), normalized(c.port, c.value)}});
    }
    ASSERT_EQ(v.processor->lpVtbl->process(v.processor, block.Data(static_cast<int32_t>(n))), 0);
    for (int64_t i = 0; i < n; ++i) {
      want.push_back(block.Out(0, 0)[i]);
      want.push_back(block.Out(0, 1)[i]);
    }
  }
  v.StopProcessing();
  EXPECT_TRUE(basstest::SameBits(restored, want)) << "the restored instance does not sound as the saved state";
}

TEST(Lv2Module, RunNeitherAllocatesNorLocksNorCallsTheSystem) {
  if (!tarvik::testhost::AllocCounter::Supported()) GTEST_SKIP() << "the sanitizer's allocator cannot be counted";
  const Stereo in = bassdrune::testsignal::Generate(48000, 256);
  lv2test::Plugin p(module().Find(kURI), 48000);
  std::vector<float> inL = in.left, inR = in.right, outL(256), outR(256);
  p.Connect(inL.data(), inR.data(), outL.data(), outR.data(), kDefaults);
  p.Activate();
  p.Run(256);
  int64_t allocations = 0;
  std::string blocking;
  {
    tarvik::testhost::AllocCounter counter;
    lv2test::BlockingCounter calls;
    for (int i = 0; i < 200; ++i) {
      // Every run moves something: programs, the crossover, the low cut, the
      // algorithm, levels.
      p.Control(program) = static_cast<float>(i / 10 % 5);
      p.Control(frequency) = 40.0f + static_cast<float>(i % 7) * 30;
      p.Control(lowcut) = i % 3 == 0 ? 4.0f : 30.0f;
      p.Control(algorithm) = static_cast<float>(i / 4 % 2);
      p.Control(bassMix) = static_cast<float>(i % 100);
      p.Run(i % 2 == 0 ? 256 : 17);
    }
    blocking = calls.Stop();
    allocations = counter.Stop();
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(blocking, "");
}

}  // namespace
