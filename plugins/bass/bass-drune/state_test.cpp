#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>

#include "plugins/bass/bass-drune/processor.h"
#include "plugins/bass/bass-drune/testhost_test.h"
#include "tarvik/pkg/framework/state/state.h"

namespace bassdrune {
namespace {

using Bytes = std::vector<uint8_t>;

// A processor with the framework's program parameter, and its component
// state as the bridge writes and reads it.
struct Instance {
  processor p;
  tarvik::param::ParameterPtr program = testhost::addProgramParameter(p);

  tarvik::state::Manager manager() {
    tarvik::state::Manager m(p.GetParameters());
    m.SetCustomSaveFunc([this](tarvik::state::Writer& w) { return p.SaveCustomState(w); });
    m.SetCustomLoadFunc([this](tarvik::state::Reader& r) { return p.LoadCustomState(r); });
    m.SetPostLoadFunc([this] { p.CustomStateApplied(); });
    return m;
  }
  Bytes save() {
    tarvik::state::MemoryWriter w;
    EXPECT_FALSE(manager().Save(w));
    return w.Bytes();
  }
  base::Error load(const Bytes& b) {
    tarvik::state::MemoryReader r(b);
    return manager().Load(r);
  }
  Bytes block() {
    tarvik::state::MemoryWriter w;
    EXPECT_FALSE(p.SaveCustomState(w));
    return w.Bytes();
  }
  // The block alone, finished as the state manager finishes a whole state.
  base::Error loadBlock(const Bytes& b) {
    tarvik::state::MemoryReader r(b);
    base::Error err = p.LoadCustomState(r);
    if (!err) p.CustomStateApplied();
    return err;
  }
  // Everything a state carries, for before/after comparisons.
  struct Seen {
    std::vector<double> values, slots;
    uint32_t cutoffs, algorithm;
    bool operator==(const Seen&) const = default;
  };
  Seen seen() {
    Seen s;
    for (const auto& prm : p.GetParameters()->All()) s.values.push_back(prm->GetNormalized());
    for (int slot = 0; slot < 5; ++slot) {
      for (int c = 0; c < 9; ++c) s.slots.push_back(p.bank().Value(slot, c));
    }
    s.cutoffs = p.CutoffStates();
    s.algorithm = p.AlgorithmWord();
    return s;
  }
};

double cellAt(const Bytes& b, size_t offset) {
  uint64_t v = 0;
  for (int k = 0; k < 8; ++k) v |= static_cast<uint64_t>(b[offset + k]) << (8 * k);
  return std::bit_cast<double>(v);
}

TEST(CustomState, FreshInstance) {
  Instance in;
  const Bytes block = in.block();
  ASSERT_EQ(block.size(), 370u);
  EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "BD01");
  EXPECT_EQ(block[4], 63);
  EXPECT_EQ(block[5], 0);
  EXPECT_EQ(std::string(block.begin() + 6, block.begin() + 10), "PB01");
  const auto& c = in.p.Controls();
  const double freqs[] = {80, 80, 85, 85, 75}, types[] = {1, 0, 0, 1, 0};
  for (int s = 0; s < 5; ++s) {
    EXPECT_EQ(cellAt(block, 10 + 8 * (9 * s + 1)), c[frequencyID]->Normalize(freqs[s]));
    EXPECT_EQ(cellAt(block, 10 + 8 * (9 * s + 2)), c[filterTypeID]->Normalize(types[s]));
  }

  const Bytes state = in.save();
  ASSERT_EQ(state.size(), 516u);
  EXPECT_EQ(std::string(state.begin(), state.begin() + 6), "TARVIK");
  EXPECT_EQ(state[6], 2);
  EXPECT_EQ(state[10], 10);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), state.end() - 370));
}

TEST(CustomState, SaveChangeEverythingLoad) {
  Instance in;
  // Edits as the controller makes them: the value, then the processor is told.
  auto edit = [&](uint32_t id, double v) {
    in.p.Controls()[id]->SetNormalized(v);
    in.p.ControllerParameterChanged(id, v);
  };
  testhost::selectProgram(in.p, *in.program, 3);
  for (uint32_t id = 0; id < controlsCount; ++id) edit(id, id == algorithmID ? 1 : 0.123 * (id + 1) / 1.5);
  const Instance::Seen before = in.seen();
  ASSERT_EQ(before.algorithm, 3u);
  ASSERT_EQ(before.cutoffs, 31u & ~8u);
  const Bytes state = in.save();

  // Change everything the state carries.
  testhost::selectProgram(in.p, *in.program, 1);
  for (uint32_t id = 0; id < controlsCount; ++id) edit(id, id == algorithmID ? 0 : 0.9);
  ASSERT_NE(in.seen(), before);

  ASSERT_FALSE(in.load(state));
  Instance::Seen after = in.seen();
  EXPECT_EQ(after.values, before.values);
  EXPECT_EQ(after.slots, before.slots);
  EXPECT_EQ(after.cutoffs, before.cutoffs);
  EXPECT_EQ(after.algorithm, 3u);  // mode 2: changed, type 1
  EXPECT_EQ(in.p.slot(), 3);       // follows the restored program parameter

  // And into a fresh instance.
  Instance other;
  ASSERT_FALSE(other.load(state));
  EXPECT_EQ(other.seen(), after);
  EXPECT_EQ(other.save(), state);
}

TEST(CustomState, AlgorithmModes) {
  struct Case {
    uint8_t mode;
    uint32_t word;
  } cases[] = {{0, 0}, {1, 2}, {2, 3}};
  for (const Case& c : cases) {
    Instance in;
    Bytes block = in.block();
    block[5] = c.mode;
    ASSERT_FALSE(in.loadBlock(block));
    EXPECT_EQ(in.p.AlgorithmWord(), c.word);
    EXPECT_EQ(in.block()[5], c.mode);
  }
  // Only whether the type changed survives, not how often.
  Instance in;
  for (double v : {1.0, 0.0, 1.0, 0.0}) in.p.ControllerParameterChanged(algorithmID, v);
  ASSERT_EQ(in.p.AlgorithmWord(), 8u);
  EXPECT_EQ(in.block()[5], 1);
}

TEST(CustomState, RejectedBlocksChangeNothing) {
  Instance in;
  testhost::selectProgram(in.p, *in.program, 2);
  in.p.ControllerParameterChanged(algorithmID, 1);
  in.p.Controls()[algorithmID]->SetNormalized(1);
  Bytes good = in.block();
  good[4] = 33;  // accepted: bit 5 with bit 0
  good[5] = 0;   // would reset the algorithm word and move the parameter
  {
    Instance probe;
    ASSERT_FALSE(probe.loadBlock(good));
    EXPECT_EQ(probe.p.CutoffStates(), 33u);
  }
  struct Case {
    const char* what;
    Bytes block;
    const char* text;
  };
  std::vector<Case> cases;
  auto with = [&](const char* what, auto change, const char* text) {
    Bytes b = good;
    change(b);
    cases.push_back({what, b, text});
  };
  const char* invalid = "Bass Drune: invalid program state";
  const char* invalidBank = "invalid program bank state";
  with("6 bytes", [](Bytes& b) { b.resize(6); }, invalid);
  with("1025 bytes", [](Bytes& b) { b.resize(1025); }, invalid);
  with("tag", [](Bytes& b) { b[3] = '2'; }, invalid);
  with("cutoff 64", [](Bytes& b) { b[4] = 64; }, invalid);
  with("cutoff 32", [](Bytes& b) { b[4] = 32; }, invalid);
  with("cutoff 255", [](Bytes& b) { b[4] = 255; }, invalid);
  with("mode 3", [](Bytes& b) { b[5] = 3; }, invalid);
  with("bank 363", [](Bytes& b) { b.pop_back(); }, invalidBank);
  with("bank 365", [](Bytes& b) { b.push_back(0); }, invalidBank);
  with("bank tag", [](Bytes& b) { b[6] = 'X'; }, invalidBank);
  for (double v : {1.5, std::numeric_limits<double>::quiet_NaN()}) {
    with("bank value", [v](Bytes& b) {
      const uint64_t bits = std::bit_cast<uint64_t>(v);
      for (int k = 0; k < 8; ++k) b[10 + 8 * 20 + k] = static_cast<uint8_t>(bits >> (8 * k));
    }, invalidBank);
  }
  const Instance::Seen before = in.seen();
  for (const Case& c : cases) {
    EXPECT_EQ(in.loadBlock(c.block).Text(), c.text) << c.what;
    EXPECT_EQ(in.seen(), before) << c.what;
  }
  // A 7-byte block carries an empty bank blob: accepted, slots kept.
  Bytes seven(good.begin(), good.begin() + 7);
  EXPECT_TRUE(in.loadBlock(seven));  // one stray byte is not a bank blob
  Bytes header(good.begin(), good.begin() + 6);
  header.push_back('P');
  EXPECT_EQ(in.loadBlock(header).Text(), invalidBank);
}

TEST(CustomState, TruncatedFramedBlock) {
  Instance in;
  Bytes state = in.save();
  // Declare 400 bytes for the 370 that follow, and stop there.
  const size_t lengthAt = 14 + 12 * 10 + 4;
  state[lengthAt] = 400 & 0xFF;
  state[lengthAt + 1] = 400 >> 8;
  in.p.Controls()[bassMixID]->SetPlain(5);
  in.p.ControllerParameterChanged(algorithmID, 1);
  const Instance::Seen before = in.seen();
  base::Error err = in.load(state);
  EXPECT_EQ(err.Text(), "load custom state: unexpected EOF");
  EXPECT_TRUE(base::Is(err, tarvik::state::ErrUnexpectedEOF));
  EXPECT_EQ(in.seen(), before);
}

struct failingWriter : tarvik::state::Writer {
  base::Error err;
  size_t take = 0;
  int calls = 0;
  tarvik::state::IOResult Write(std::span<const uint8_t> data) override {
    ++calls;
    return {std::min(take, data.size()), err};
  }
};

TEST(CustomState, WriteFailures) {
  Instance in;
  failingWriter w;
  w.err = base::Error::New("disk full");
  EXPECT_EQ(in.p.SaveCustomState(w), w.err);
  EXPECT_EQ(w.calls, 1);
  failingWriter shortWriter;
  shortWriter.take = 5;
  EXPECT_EQ(in.p.SaveCustomState(shortWriter), tarvik::state::ErrShortWrite);
}

// Presets of the two algorithm types, both "changed once" (words 2 and 3):
// loading one over the other switches the limiter although the revision
// stays 1.
TEST(CustomState, PresetLoadSwitchesTheLimiter) {
  Instance straightPreset, kneePreset;
  Bytes b = straightPreset.block();
  b[5] = 1;
  ASSERT_FALSE(straightPreset.loadBlock(b));
  const Bytes straightState = straightPreset.save();
  b[5] = 2;
  ASSERT_FALSE(kneePreset.loadBlock(b));
  kneePreset.p.Controls()[algorithmID]->SetNormalized(1);
  const Bytes kneeState = kneePreset.save();

  Instance in;
  ASSERT_FALSE(in.p.Initialize(48000, 512));
  // One block through the processor; answers whether the plain limiter ran.
  auto ctx = tarvik::process::NewContext(64, in.p.GetParameters());
  std::vector<float> l(64, 0.25f), r(64, 0.25f);
  auto straightAfterABlock = [&] {
    ctx->Input = {l, r};
    ctx->Output = {l, r};
    in.p.ProcessAudio(*ctx);
    return in.p.dsp()->straight;
  };
  for (int round = 0; round < 2; ++round) {
    ASSERT_FALSE(in.load(straightState));
    EXPECT_TRUE(straightAfterABlock());
    EXPECT_EQ(in.p.AlgorithmWord(), 2u);
    ASSERT_FALSE(in.load(kneeState));
    EXPECT_FALSE(straightAfterABlock());
    EXPECT_EQ(in.p.AlgorithmWord(), 3u);
  }
}

// The custom block is loaded before the parameter values are applied. Audio
// blocks processed in between, or after the values but before the load is
// finished, re-derive the algorithm word from the Algorithm Type parameter;
// none of them may count a change that never happened, and the loaded word is
// what remains.
TEST(CustomState, AudioDuringTheLoad) {
  struct Case {
    double savedType;
    bool changed;
    uint32_t word;
  } cases[] = {{0, false, 0}, {0, true, 2}, {1, true, 3}};
  for (const Case& c : cases) {
    Instance saved;
    if (c.changed) {
      saved.p.ControllerParameterChanged(algorithmID, 1 - c.savedType);
      saved.p.ControllerParameterChanged(algorithmID, c.savedType);
    }
    saved.p.Controls()[algorithmID]->SetNormalized(c.savedType);
    ASSERT_EQ(saved.p.AlgorithmWord() != 0, c.changed);
    const Bytes state = saved.save();

    Instance loading;  // at the other type, changed three times
    for (double v : {1 - c.savedType, c.savedType, 1 - c.savedType}) {
      loading.p.ControllerParameterChanged(algorithmID, v);
      loading.p.Controls()[algorithmID]->SetNormalized(v);
    }
    ASSERT_FALSE(loading.p.Initialize(44100, 512));
    const uint32_t before = loading.p.AlgorithmWord();
    tarvik::state::Manager m(loading.p.GetParameters());
    settings betweenBlockAndValues, beforeFinish;
    m.SetCustomLoadFunc([&](tarvik::state::Reader& r) {
      base::Error err = loading.p.LoadCustomState(r);
      betweenBlockAndValues = loading.p.snapshot();  // the audio thread runs here
      return err;
    });
    m.SetPostLoadFunc([&] {
      beforeFinish = loading.p.snapshot();  // and here
      loading.p.CustomStateApplied();
    });
    tarvik::state::MemoryReader r(state);
    ASSERT_FALSE(m.Load(r));
    // The old word stays untouched while the old value is in place.
    EXPECT_EQ(betweenBlockAndValues.algorithmRevision, before >> 1);
    EXPECT_EQ(beforeFinish.algorithm, static_cast<int>(c.savedType));
    EXPECT_EQ(loading.p.AlgorithmWord(), c.word) << c.savedType << c.changed;
    const settings after = loading.p.snapshot();
    EXPECT_EQ(loading.p.AlgorithmWord(), c.word);
    EXPECT_EQ(after.algorithm, static_cast<int>(c.word & 1));
    EXPECT_EQ(after.algorithmRevision, c.word >> 1);
  }
}

// Lowcut writes after a state load or a program change: writing back exactly
// the Lowcut value the load set, or the program moved it to, leaves the cut
// word alone until Lowcut gets another value. Every other write counts, the
// editor's always, and so does every write to an instance that nothing was
// loaded into.
TEST(CustomState, LowcutWrittenBack) {
  enum Route { controller, block, editor, program1 };
  struct Write {
    Route route;
    double value;
  };
  struct Case {
    const char* name;
    bool load;
    std::vector<Write> writes;
    uint32_t cutoffs;
  } cases[] = {
      {"nothing loaded", false, {{controller, 0}}, 30},
      {"the loaded value by both routes", true, {{controller, 0}, {block, 0}, {controller, 0}}, 63},
      {"another value, then the loaded one", true, {{block, 0.4}, {controller, 0}}, 30},
      {"the editor", true, {{editor, 0}}, 30},
      {"the value a program moved Lowcut to", false, {{controller, 0.4}, {program1, 0}, {controller, 0}}, 30},
      {"a program that left Lowcut", false, {{program1, 0}, {controller, 0}}, 29},
      {"the loaded value after such a program", true, {{program1, 0}, {controller, 0}}, 31},
  };
  const Bytes fresh = Instance().save();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance in;
    if (c.load) {
      ASSERT_FALSE(in.load(fresh));
    }
    for (const Write& w : c.writes) {
      if (w.route == program1) {
        testhost::selectProgram(in.p, *in.program, 1);
        continue;
      }
      in.p.Controls()[lowcutID]->SetNormalized(w.value);
      if (w.route == controller) in.p.ControllerParameterChanged(lowcutID, w.value);
      if (w.route == block) in.p.AutomationParameterChanged(lowcutID, w.value);
      if (w.route == editor) in.p.EditorParameterChanged(lowcutID, w.value);
    }
    EXPECT_EQ(in.p.CutoffStates(), c.cutoffs);
  }
}

}  // namespace
}  // namespace bassdrune
