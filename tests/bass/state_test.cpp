// Component state and programs through the real module.

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "plugins/bass/bass-drune/params.h"
#include "tests/bass/support.h"

namespace basstest {
namespace {

using namespace bassdrune;

TEST(State, FreshInstance) {
  BassInstance in;
  const std::vector<uint8_t> s = GetState(in);
  ASSERT_EQ(s.size(), 516u);
  EXPECT_EQ(std::string(s.begin(), s.begin() + 6), "TARVIK");
  uint32_t version = 0;
  int32_t count = 0;
  std::memcpy(&version, &s[6], 4);
  std::memcpy(&count, &s[10], 4);
  EXPECT_EQ(version, 2u);
  ASSERT_EQ(count, 10);
  for (uint32_t i = 0; i < 10; ++i) {
    uint32_t id = 0;
    double v = 0;
    std::memcpy(&id, &s[14 + 12 * i], 4);
    std::memcpy(&v, &s[18 + 12 * i], 8);
    EXPECT_EQ(id, i);
    EXPECT_EQ(v, Get(in, i));
  }
  const std::vector<uint8_t> block = CustomBlock(s);
  ASSERT_EQ(block.size(), 370u);
  EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "BD01");
  EXPECT_EQ(block[4], 63);
  EXPECT_EQ(block[5], 0);
  EXPECT_EQ(std::string(block.begin() + 6, block.begin() + 10), "PB01");
}

// Everything the state carries, changed through the host's calls.
void changeEverything(Instance& in, double v, int program, int algorithmFlips) {
  ASSERT_EQ(Set(in, programID, program / 4.0), abi::kResultOk);
  for (uint32_t id = 0; id < controlsCount; ++id) {
    if (id != algorithmID) {
      ASSERT_EQ(Set(in, id, std::fmod(v * (id + 1), 1.0)), abi::kResultOk);
    }
  }
  for (int k = 0; k < algorithmFlips; ++k) ASSERT_EQ(Set(in, algorithmID, (k + 1) % 2), abi::kResultOk);
}

TEST(State, SaveChangeLoadRestoresEverything) {
  BassInstance in;
  changeEverything(in, 0.37, 3, 1);  // slot 3, algorithm changed to type 1
  const std::vector<uint8_t> saved = GetState(in);
  std::vector<double> values;
  for (uint32_t id = 0; id < 10; ++id) values.push_back(Get(in, id));
  ASSERT_EQ(CustomBlock(saved)[5], 2);
  ASSERT_EQ(CustomBlock(saved)[4], 31 & ~8);

  changeEverything(in, 0.81, 1, 2);
  ASSERT_NE(GetState(in), saved);
  ASSERT_EQ(SetState(in, saved), abi::kResultOk);
  for (uint32_t id = 0; id < 10; ++id) EXPECT_EQ(Get(in, id), values[id]) << id;
  // Slots, cutoff word and algorithm mode: the state reads back unchanged.
  EXPECT_EQ(GetState(in), saved);

  BassInstance other;
  ASSERT_EQ(SetState(other, saved), abi::kResultOk);
  EXPECT_EQ(GetState(other), saved);
  // The restored program is the current one: selecting it changes nothing.
  ASSERT_EQ(Set(other, programID, 0.75), abi::kResultOk);
  EXPECT_EQ(GetState(other), saved);
}

TEST(State, RejectedCustomBlocksChangeNothing) {
  BassInstance source;
  changeEverything(source, 0.55, 2, 3);
  const std::vector<uint8_t> good = GetState(source);
  const std::vector<uint8_t> block = CustomBlock(good);

  std::vector<std::pair<const char*, std::vector<uint8_t>>> bad;
  auto with = [&](const char* what, auto change) {
    std::vector<uint8_t> b = block;
    change(b);
    bad.push_back({what, WithCustomBlock(good, b)});
  };
  with("6 bytes", [](auto& b) { b.resize(6); });
  with("1025 bytes", [](auto& b) { b.resize(1025); });
  with("tag", [](auto& b) { b[0] = 'X'; });
  with("cutoff 64", [](auto& b) { b[4] = 64; });
  with("cutoff 32", [](auto& b) { b[4] = 32; });
  with("mode 3", [](auto& b) { b[5] = 3; });
  with("bank 363", [](auto& b) { b.pop_back(); });
  with("bank 365", [](auto& b) { b.push_back(0); });
  for (double v : {1.5, std::numeric_limits<double>::quiet_NaN()}) {
    with("bank value", [v](auto& b) { std::memcpy(&b[6 + 4 + 8 * 30], &v, 8); });
  }
  // A frame declaring 400 bytes where the stream ends after the 370.
  std::vector<uint8_t> truncated = good;
  const uint64_t declared = 400;
  std::memcpy(&truncated[14 + 12 * 10 + 4], &declared, 8);
  bad.push_back({"truncated frame", truncated});

  BassInstance in;
  changeEverything(in, 0.13, 4, 1);
  const std::vector<uint8_t> before = GetState(in);
  for (const auto& [what, state] : bad) {
    EXPECT_EQ(SetState(in, state), abi::kResultFalse) << what;
    EXPECT_EQ(GetState(in), before) << what;
  }
  // Cutoff byte 33 (startup flag with slot 0) is valid.
  std::vector<uint8_t> b = block;
  b[4] = 33;
  EXPECT_EQ(SetState(in, WithCustomBlock(good, b)), abi::kResultOk);
  EXPECT_EQ(CustomBlock(GetState(in))[4], 33);
}

// States of both limiter modes loaded one after the other while the audio
// thread runs small blocks, each of which re-derives the algorithm word from
// the Algorithm Type value: no block may count a change of type that the
// load itself brought, so the next save has the mode that was loaded.
//
// A block that gets it wrong has to fall between two stores of the load, so
// faults show only in a few of many thousand loads. The sanitizer build, in
// which every round costs some thirty times as much, runs fewer rounds: it is
// there for the memory and threading checks rather than for the odds.
#if defined(__SANITIZE_ADDRESS__)
constexpr int concurrentLoads = 16000;
#else
constexpr int concurrentLoads = 200000;
#endif

TEST(State, LoadsWhileAudioRuns) {
  BassInstance knee, straight;
  ASSERT_EQ(Set(straight, algorithmID, 1), abi::kResultOk);
  const std::vector<uint8_t> states[2] = {GetState(knee), GetState(straight)};
  const uint8_t modes[2] = {0, 2};
  ASSERT_EQ(CustomBlock(states[0])[5], modes[0]);
  ASSERT_EQ(CustomBlock(states[1])[5], modes[1]);

  BassInstance in;
  ASSERT_EQ(in.StartProcessing(48000, 32), abi::kResultOk);
  std::atomic<bool> loading{true};
  std::atomic<int64_t> blocks{0};
  std::thread audio([&] {
    Block block({2}, {2}, 32);
    while (loading.load()) {
      in.processor->lpVtbl->process(in.processor, block.Data(32));
      blocks.fetch_add(1);
    }
  });
  while (blocks.load() == 0) std::this_thread::yield();
  constexpr int loads = concurrentLoads;
  int wrong[2] = {0, 0};
  for (int i = 0; i < loads; ++i) {
    const int k = i % 2;
    ASSERT_EQ(SetState(in, states[k]), abi::kResultOk);
    if (CustomBlock(GetState(in))[5] != modes[k]) ++wrong[k];
  }
  loading = false;
  audio.join();
  EXPECT_EQ(wrong[0], 0) << "of " << loads / 2 << " mode 0 loads";
  EXPECT_EQ(wrong[1], 0) << "of " << loads / 2 << " mode 2 loads";
}

TEST(Programs, SwitchingStoresTheSlotBeingLeft) {
  BassInstance in;
  ASSERT_EQ(Set(in, bassMixID, 0.123), abi::kResultOk);
  ASSERT_EQ(Set(in, programID, 0.5), abi::kResultOk);  // "Little Drune"
  EXPECT_EQ(Get(in, bassMixID), 0.5);
  EXPECT_EQ(Get(in, frequencyID), in.controller->lpVtbl->plainParamToNormalized(in.controller, frequencyID, 85));
  EXPECT_EQ(Get(in, filterTypeID), 0);
  ASSERT_EQ(Set(in, bassMixID, 0.9), abi::kResultOk);
  ASSERT_EQ(Set(in, programID, 0), abi::kResultOk);
  EXPECT_EQ(Get(in, bassMixID), 0.123);
  EXPECT_EQ(Get(in, filterTypeID), 0.25);
  ASSERT_EQ(Set(in, programID, 0.5), abi::kResultOk);
  EXPECT_EQ(Get(in, bassMixID), 0.9);
}

TEST(Programs, StartupCut) {
  BassInstance in;
  // Selecting the current program does nothing: the startup cut stays.
  ASSERT_EQ(Set(in, programID, 0), abi::kResultOk);
  EXPECT_EQ(CustomBlock(GetState(in))[4], 63);
  ASSERT_EQ(Set(in, programID, 0.25), abi::kResultOk);
  EXPECT_EQ(CustomBlock(GetState(in))[4], 31);
  ASSERT_EQ(Set(in, lowcutID, 0), abi::kResultOk);  // slot 1 gets a Lowcut
  EXPECT_EQ(CustomBlock(GetState(in))[4], 29);
}

// The low cut is heard: an 8 Hz tone through the processed bass alone loses
// most of its level under the 20 Hz startup cut, less under the 4 Hz cut of a
// written Lowcut, and nothing once the startup cut is over in a slot whose
// Lowcut was never written.
double lowToneLevel(const std::vector<std::pair<uint32_t, double>>& setup) {
  const double rate = 48000;
  Stereo in;
  for (int n = 0; n < 96000; ++n) {
    const float v = static_cast<float>(0.05 * std::sin(2 * 3.141592653589793 * 8 * n / rate));
    in.left.push_back(v);
    in.right.push_back(v);
  }
  Render r;
  r.rate = rate;
  r.initial = setup;
  r.initial.push_back({bassMixID, 1});
  r.initial.push_back({hfLevelID, 0});
  const std::vector<float> out = ThroughBundle(r, in);
  double energy = 0;
  for (size_t i = out.size() / 2; i < out.size(); ++i) energy += static_cast<double>(out[i]) * out[i];
  return std::sqrt(energy / (out.size() / 2));
}

TEST(Programs, LowcutAtItsMinimum) {
  const double startup = lowToneLevel({});
  const double written = lowToneLevel({{lowcutID, 0}});
  const double untouched = lowToneLevel({{programID, 0.25}, {programID, 0}});
  EXPECT_LT(startup, 0.5 * written);
  EXPECT_LT(written, 0.95 * untouched);
  EXPECT_GT(untouched, 0.02);
}

}  // namespace
}  // namespace basstest
