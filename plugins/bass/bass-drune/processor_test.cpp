/*
 * Drives the processor as a host would: parameter notifications and program changes go in, and the
 * tests read the settings snapshot, the shared state words or the rendered audio. Setting a
 * control directly changes only its value, while the ParameterChanged calls report a write without
 * storing the value, and several tests rely on that difference. Audio tests must call Initialize
 * first, since without an engine ProcessAudio only writes silence. Rendered output is compared bit
 * for bit.
 */
#include "plugins/bass/bass-drune/processor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "plugins/bass/bass-drune/testsignal.h"

namespace bassdrune {
namespace {

// Runs blocks through ProcessAudio with a context the way the host bridge
// fills one: channel views into caller-owned buffers.
struct Block {
  std::unique_ptr<tarvik::process::Context> ctx;
  explicit Block(processor& p, int maxBlock = 4096) : ctx(tarvik::process::NewContext(maxBlock, p.GetParameters())) {}
  // The spans view the caller's vectors without copying, so those must outlive the call. Passing
  // the same vector as input and output processes it in place.
  void run(processor& p, std::vector<std::span<float>> in, std::vector<std::span<float>> out) {
    ctx->Input.assign(in.begin(), in.end());
    ctx->Output.assign(out.begin(), out.end());
    // The frame count comes from the first output, or is 0 without outputs; ProcessAudio itself
    // goes by the channel lengths.
    ctx->SetNumSamples(out.empty() ? 0 : static_cast<int64_t>(out[0].size()));
    p.ProcessAudio(*ctx);
  }
};

// The limit of 600 is itself refused. NaN fails every comparison, so the check asks for a rate
// above 600 instead of rejecting those at or below it; infinity needs the separate finite test.
TEST(Processor, RejectsInvalidSampleRates) {
  processor p;
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double rate;
    const char* text;
  } cases[] = {
      {600, "Bass Drune: invalid sample rate 600"},
      {0, "Bass Drune: invalid sample rate 0"},
      {-44100, "Bass Drune: invalid sample rate -44100"},
      {std::numeric_limits<double>::quiet_NaN(), "Bass Drune: invalid sample rate NaN"},
      {inf, "Bass Drune: invalid sample rate +Inf"},
      {-inf, "Bass Drune: invalid sample rate -Inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(p.Initialize(c.rate, 512).Text(), c.text);
    EXPECT_EQ(p.dsp(), nullptr);
  }
  ASSERT_FALSE(p.Initialize(600.0001, 512));
  const engine* kept = p.dsp();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->rate, 600.0001);
  // An error converts to true. Initialize returns it before building an engine, which is why the
  // pointer taken earlier is still valid below.
  EXPECT_TRUE(p.Initialize(600, 512));
  EXPECT_EQ(p.dsp(), kept);  // the previous engine stays
  ASSERT_FALSE(p.Initialize(96000, 512));
  EXPECT_EQ(p.dsp()->rate, 96000);
}

TEST(Processor, SilentBeforeInitialize) {
  processor p;
  Block b(p);
  // Outputs start at 7 so that a sample left unwritten would be noticed, including those of the
  // third channel, which has no input.
  std::vector<float> in(64, 0.5f), l(64, 7.0f), r(64, 7.0f), extra(64, 7.0f);
  b.run(p, {in, in}, {l, r, extra});
  for (const auto* ch : {&l, &r, &extra}) {
    for (float v : *ch) ASSERT_EQ(v, 0.0f);
  }
}

TEST(Processor, UnmatchedOutputsAreSilent) {
  processor p;
  ASSERT_FALSE(p.Initialize(44100, 512));
  ASSERT_FALSE(p.SetActive(true));
  Block b(p);
  const testsignal::Stereo sig = testsignal::Generate(44100, 128);
  std::vector<float> in(sig.left.begin(), sig.left.begin() + 64);
  std::vector<float> l(128, 7.0f), r(128, 7.0f);
  // With a single input the stereo pass is skipped. The left channel processes min(64, 128) = 64
  // samples and clears the rest; the right one has no input and is cleared whole.
  b.run(p, {in}, {l, r});  // one input channel of 64, two outputs of 128
  bool sound = false;
  for (int i = 0; i < 64; ++i) sound = sound || l[i] != 0;
  EXPECT_TRUE(sound);
  for (int i = 64; i < 128; ++i) ASSERT_EQ(l[i], 0.0f) << i;
  for (float v : r) ASSERT_EQ(v, 0.0f);
}

// No Initialize is needed, as a snapshot reads only parameters and state words. The expected
// values follow from the defaults: 0 dB is gain 1, 50 % is 0.5, and filter choice 1 is order 2.
TEST(Processor, SnapshotOfTheDefaults) {
  processor p;
  const settings s = p.snapshot();
  EXPECT_EQ(s.frequency, 80);
  EXPECT_EQ(s.lowcut, 20);  // startup cut: Lowcut at its minimum, untouched
  EXPECT_EQ(s.response, 10);
  EXPECT_EQ(s.input, 1);
  EXPECT_EQ(s.high, 1);
  EXPECT_EQ(s.output, 1);
  EXPECT_EQ(s.mix, 0.5);
  EXPECT_EQ(s.order, 2);
  EXPECT_EQ(s.algorithm, 0);
  EXPECT_EQ(s.algorithmRevision, 0u);
  EXPECT_EQ(p.CutoffStates(), 63u);
  EXPECT_EQ(p.AlgorithmWord(), 0u);
}

TEST(Processor, SnapshotConvertsToEngineUnits) {
  processor p;
  const auto& c = p.Controls();
  c[inputLevelID]->SetPlain(-24);
  c[hfLevelID]->SetPlain(6);
  c[outputLevelID]->SetPlain(-7.3);
  c[bassMixID]->SetPlain(100);
  c[frequencyID]->SetPlain(123.456);
  c[responseID]->SetPlain(0.3);
  settings s = p.snapshot();
  EXPECT_EQ(s.input, static_cast<float>(std::pow(10.0, -1.2)));
  EXPECT_EQ(s.high, static_cast<float>(std::pow(10.0, 0.3)));
  // -7.3 may come back slightly changed from the normalized scale, so the expected gain starts
  // from the value read back, narrowed as in the processor. The range ends above need no such
  // care.
  EXPECT_EQ(s.output, static_cast<float>(std::pow(10.0, static_cast<float>(c[outputLevelID]->GetPlain()) / 20.0)));
  EXPECT_EQ(s.mix, 1.0);
  EXPECT_EQ(s.frequency, static_cast<float>(c[frequencyID]->GetPlain()));
  EXPECT_EQ(s.response, static_cast<float>(c[responseID]->GetPlain()));
  const int orders[] = {1, 2, 3, 4, 5};
  // The engine's order is the choice index plus one.
  for (int i = 0; i < 5; ++i) {
    c[filterTypeID]->SetPlain(i);
    EXPECT_EQ(p.snapshot().order, orders[i]);
  }
  c[bassMixID]->SetPlain(37);
  EXPECT_EQ(p.snapshot().mix, 37 * 0.01);
}

TEST(Processor, LowcutMinimumMeansStartupCutThenNoCut) {
  processor p;
  const auto& c = p.Controls();
  EXPECT_EQ(c[lowcutID]->FormatValue(c[lowcutID]->GetNormalized()), "Disabled");
  EXPECT_EQ(p.snapshot().lowcut, 20);
  // A Lowcut write in slot 0 ends the startup cut and marks slot 0 as given a
  // Lowcut: its minimum is now a real 4 Hz cut.
  p.ControllerParameterChanged(lowcutID, 0);
  // The write counts although Lowcut already was at 0, because no loaded or program value is
  // remembered yet. It clears bits 5 and 0, so 63 becomes 30.
  EXPECT_EQ(p.CutoffStates(), 63u & ~(32u | 1u));
  EXPECT_EQ(p.snapshot().lowcut, 4);
  // Slot 1 was never given a Lowcut: its minimum means no cut.
  p.ApplyFactoryProgram(1);
  // Set directly, so it is not reported as a write and slot 1 keeps its bit. With the startup flag
  // already gone, that bit now means no cut.
  c[lowcutID]->SetNormalized(0);
  EXPECT_EQ(p.snapshot().lowcut, 0);
  // Away from the minimum the slot's bit has no effect, and the parameter's own value is used.
  c[lowcutID]->SetPlain(50);
  EXPECT_EQ(p.snapshot().lowcut, static_cast<float>(c[lowcutID]->GetPlain()));
  // Automation counts like an edit.
  p.AutomationParameterChanged(lowcutID, 0.3);
  // Slot 1's bit is cleared as well, leaving 28.
  EXPECT_EQ(p.CutoffStates(), 63u & ~(32u | 1u | 2u));
}

TEST(Processor, AlgorithmWordCountsTypeChanges) {
  processor p;
  p.ControllerParameterChanged(algorithmID, 1);
  // Bit 0 is the type and the bits above it the revision: type 1 at revision 1 is 2 + 1 = 3.
  EXPECT_EQ(p.AlgorithmWord(), 3u);
  p.ControllerParameterChanged(algorithmID, 1);
  p.AutomationParameterChanged(algorithmID, 1);
  // Reporting the type already in force leaves the word alone, so repeated writes do not raise the
  // revision.
  EXPECT_EQ(p.AlgorithmWord(), 3u);
  p.AutomationParameterChanged(algorithmID, 0);
  EXPECT_EQ(p.AlgorithmWord(), 4u);  // type 0, revision 2
  p.ControllerParameterChanged(algorithmID, 0.5);  // halves to even: type 0
  EXPECT_EQ(p.AlgorithmWord(), 4u);

  // The snapshot follows the parameter itself, however it was set.
  p.Controls()[algorithmID]->SetNormalized(1);
  const settings s = p.snapshot();
  // Nothing reported this change; taking the snapshot found it. Revision 3 with type 1 is 6 + 1 =
  // 7.
  EXPECT_EQ(p.AlgorithmWord(), 7u);
  EXPECT_EQ(s.algorithm, 1);
  EXPECT_EQ(s.algorithmRevision, 3u);
}

// Unlike the algorithm word, this counter also rises when the same value is written again; the
// Frequency write leaves it alone.
TEST(Processor, ResponseWritesAreCounted) {
  processor p;
  p.ControllerParameterChanged(responseID, 0.2);
  p.AutomationParameterChanged(responseID, 0.2);
  p.ControllerParameterChanged(frequencyID, 0.2);
  EXPECT_EQ(p.ResponseWrites(), 2u);
}

// Processes the test signal with settings changed at fixed sample positions
// and the blocks cut at the given lengths; answers the interleaved output.
std::vector<float> render(double rate, const std::vector<int>& cuts, bool automate) {
  processor p;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
  // return one.
  EXPECT_FALSE(p.Initialize(rate, 4096));
  EXPECT_FALSE(p.SetActive(true));
  Block b(p);
  const int frames = static_cast<int>(rate / 4);
  testsignal::Stereo sig = testsignal::Generate(rate, frames);
  std::vector<float> l(frames), r(frames);
  int pos = 0;
  size_t k = 0;
  while (pos < frames) {
    // The lengths repeat in turn and the last block is trimmed to fit. The list must not be empty
    // and its lengths must be positive, or the loop could not advance.
    const int n = std::min(cuts[k++ % cuts.size()], frames - pos);
    if (automate) {
      // Settings change only at block starts, as the bridge's sub-blocks do.
      const double t = static_cast<double>(pos) / frames;
      p.Controls()[frequencyID]->SetNormalized(t);
      // Moves through the five filter choices in equal parts of the run: at t = 0.5, floor(2.5) /
      // 4 = 0.5, which is choice 2.
      p.Controls()[filterTypeID]->SetNormalized(std::floor(t * 5) / 4);
    }
    b.run(p, {std::span(sig.left).subspan(pos, n), std::span(sig.right).subspan(pos, n)},
          {std::span(l).subspan(pos, n), std::span(r).subspan(pos, n)});
    pos += n;
  }
  std::vector<float> out;
  for (int i = 0; i < frames; ++i) {
    out.push_back(l[i]);
    out.push_back(r[i]);
  }
  return out;
}

// Compares bit patterns because == would treat 0.0 and -0.0 as equal and a NaN as different from
// itself.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) return false;
  }
  return true;
}

TEST(Processor, OutputDependsOnlyOnInputAndSettings) {
  for (double rate : {44100.0, 96000.0}) {
    const std::vector<float> whole = render(rate, {4096}, false);
    EXPECT_TRUE(sameBits(whole, render(rate, {4096}, false)));
    EXPECT_TRUE(sameBits(whole, render(rate, {1, 7, 300, 64, 1000}, false)));
    EXPECT_TRUE(sameBits(whole, render(rate, {33}, false)));
    // With changes, the same cuts give the same bits on every run.
    EXPECT_TRUE(sameBits(render(rate, {480}, true), render(rate, {480}, true)));
    // Block cuts alone change nothing, as shown above, so this difference comes from the changed
    // settings and proves that they reach the engine.
    EXPECT_FALSE(sameBits(whole, render(rate, {480}, true)));
  }
}

TEST(Processor, ActivationClearsTheTail) {
  processor p;
  ASSERT_FALSE(p.Initialize(48000, 512));
  Block b(p);
  testsignal::Stereo sig = testsignal::Generate(48000, 4800);
  // Fills the engine with signal history. In place is allowed for the stereo pass, since each
  // output overlaps only its own input.
  b.run(p, {sig.left, sig.right}, {sig.left, sig.right});  // in place
  std::vector<float> zl(256, 0.0f), zr(256, 0.0f), l(256), r(256);
  ASSERT_FALSE(p.SetActive(false));
  // Switching on is what resets the engine; switching off leaves it as it is. Without the reset,
  // the silent input below could still bring out remains of the earlier signal.
  ASSERT_FALSE(p.SetActive(true));
  b.run(p, {zl, zr}, {l, r});
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(l[i], 0.0f);
    ASSERT_EQ(r[i], 0.0f);
  }
}

}  // namespace
}  // namespace bassdrune
