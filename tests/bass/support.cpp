/*
 * Helpers that drive the plug-in two ways and hand back plain vectors for tests to compare. One
 * way goes through the loaded module's interface tables, the other calls a processor object
 * directly. Both renders set the initial values first, then start processing, then walk the signal
 * in the block lengths that eachBlock yields, applying changes at their frames and returning
 * interleaved samples. The state helpers read and rebuild the saved byte layout by fixed offsets,
 * so they depend on that layout staying as it is.
 */
#include "tests/bass/support.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>

#include "plugins/bass/bass-drune/plugin.h"
#include "plugins/bass/bass-drune/processor.h"
#include "plugins/bass/bass-drune/testhost_test.h"
#include "tarvik/pkg/framework/plugin/info.h"

namespace basstest {

// Loaded once and kept for the whole program, as a host keeps a module: the
// module's own process-wide records stay reachable until the end.
Module& BassModule() {
  static Module* m = new Module(BASS_DRUNE_BUNDLE);
  return *m;
}

abi::IPluginFactory* Factory() { return BassModule().Factory(); }

std::array<uint8_t, 16> BassCID() {
  tarvik::plugin::Info info;
  info.ID = std::string(bassdrune::vendorPrefix) + ".bass-drune";
  return tarvik::plugin::UID(info);
}

double Get(Instance& in, uint32_t id) { return in.controller->lpVtbl->getParamNormalized(in.controller, id); }

abi::tresult Set(Instance& in, uint32_t id, double normalized) {
  return in.controller->lpVtbl->setParamNormalized(in.controller, id, normalized);
}

std::string Text(Instance& in, uint32_t id, double normalized) {
  abi::String128 s{};
  EXPECT_EQ(in.controller->lpVtbl->getParamStringByValue(in.controller, id, normalized, s), abi::kResultOk);
  return tarvik::testhost::FromUTF16(s);
}

// A failed save is recorded as a test failure but does not stop the caller, which then gets
// whatever bytes reached the stream.
std::vector<uint8_t> GetState(Instance& in) {
  HostStream s;
  EXPECT_EQ(in.component->lpVtbl->getState(in.component, s.get()), abi::kResultOk);
  return s.data;
}

// The result goes back unchecked, so that tests can also expect a state to be refused.
abi::tresult SetState(Instance& in, std::vector<uint8_t> bytes) {
  HostStream s(std::move(bytes));
  return in.component->lpVtbl->setState(in.component, s.get());
}

namespace {
// Offset of the custom marker in a version 2 state with n entries.
size_t markerAt(const std::vector<uint8_t>& state) {
  // The entry count sits at byte 10, and each entry takes 12 bytes (a 4-byte id and an 8-byte
  // value) from byte 14 on. Ten entries put the marker at 14 + 120 = 134.
  int32_t n = 0;
  std::memcpy(&n, state.data() + 10, 4);
  return 14 + 12 * static_cast<size_t>(n);
}
}  // namespace

// The marker takes 4 bytes and the length 8, so with ten entries the block starts at byte 146. The
// offsets and length are used as read, so the state must be complete.
std::vector<uint8_t> CustomBlock(const std::vector<uint8_t>& state) {
  const size_t at = markerAt(state);
  uint32_t marker = 0;
  std::memcpy(&marker, state.data() + at, 4);
  if (marker == 0) return {};
  uint64_t length = 0;
  std::memcpy(&length, state.data() + at + 4, 8);
  return {state.begin() + static_cast<std::ptrdiff_t>(at + 12),
          state.begin() + static_cast<std::ptrdiff_t>(at + 12 + length)};
}

std::vector<uint8_t> WithCustomBlock(const std::vector<uint8_t>& state, const std::vector<uint8_t>& block) {
  const size_t at = markerAt(state);
  // Everything from the old marker on is dropped. The new length is taken from the block, so a
  // block of the wrong size still arrives in a consistent frame.
  std::vector<uint8_t> out(state.begin(), state.begin() + static_cast<std::ptrdiff_t>(at));
  const uint32_t marker = 1;
  const uint64_t length = block.size();
  out.insert(out.end(), reinterpret_cast<const uint8_t*>(&marker), reinterpret_cast<const uint8_t*>(&marker) + 4);
  out.insert(out.end(), reinterpret_cast<const uint8_t*>(&length), reinterpret_cast<const uint8_t*>(&length) + 8);
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

namespace {

// Calls f(position, length) for the blocks of a render.
template <class F>
void eachBlock(const Render& r, int64_t frames, F f) {
  // The lengths repeat in a cycle and the last block is cut to what remains: 1200 frames at 512
  // give 512, 512 and 176. The list must not be empty, and its lengths must be positive and fit
  // maxBlock.
  int64_t pos = 0;
  for (size_t k = 0; pos < frames; ++k) {
    const int64_t n = std::min<int64_t>(r.blocks[k % r.blocks.size()], frames - pos);
    f(pos, n);
    pos += n;
  }
}

}  // namespace

std::vector<float> ThroughBundle(const Render& r, const Stereo& in) {
  BassInstance inst;
  EXPECT_TRUE(inst.Ok());
  for (const auto& [id, v] : r.initial) EXPECT_EQ(Set(inst, id, v), abi::kResultOk);
  EXPECT_EQ(inst.StartProcessing(r.rate, r.maxBlock), abi::kResultOk);
  const int64_t frames = static_cast<int64_t>(in.left.size());
  Block block({2}, {2}, r.maxBlock);
  std::vector<float> out;
  // Carries over from block to block, so each change is sent once; this relies on the changes
  // being sorted by frame.
  size_t next = 0;
  eachBlock(r, frames, [&](int64_t pos, int64_t n) {
    std::copy_n(&in.left[pos], n, block.In(0, 0));
    std::copy_n(&in.right[pos], n, block.In(0, 1));
    block.changes.Clear();
    // Points are grouped by parameter, with offsets counted from the block start: frame 600 in a
    // block starting at 512 becomes 88. Queues are added in ascending id order, so the order of
    // changes to different parameters is not kept.
    std::map<uint32_t, std::vector<std::pair<int32_t, double>>> queues;
    for (; next < r.changes.size() && r.changes[next].frame < pos + n; ++next) {
      const Change& c = r.changes[next];
      queues[c.id].push_back({static_cast<int32_t>(c.frame - pos), c.value});
    }
    for (auto& [id, points] : queues) block.changes.Add(id, points);
    EXPECT_EQ(inst.processor->lpVtbl->process(inst.processor, block.Data(static_cast<int32_t>(n))), abi::kResultOk);
    for (int64_t i = 0; i < n; ++i) {
      out.push_back(block.Out(0, 0)[i]);
      out.push_back(block.Out(0, 1)[i]);
    }
  });
  inst.StopProcessing();
  return out;
}

std::vector<float> ThroughProcessor(const Render& r, const Stereo& in) {
  bassdrune::processor p;
  bassdrune::testhost::addProgramParameter(p);
  auto params = p.GetParameters();
  for (const auto& [id, v] : r.initial) {
    // The parameter object and the processor are both told of each value, the processor with it
    // clamped to 0..1.
    params->Get(id)->SetNormalized(v);
    p.ControllerParameterChanged(id, std::clamp(v, 0.0, 1.0));
  }
  EXPECT_FALSE(p.Initialize(48000, 8192));      // initialize
  EXPECT_FALSE(p.Initialize(r.rate, r.maxBlock));  // setupProcessing
  EXPECT_FALSE(p.SetActive(true));
  auto ctx = tarvik::process::NewContext(r.maxBlock, params);
  // A copy, because the context takes spans of mutable floats and the input is const.
  Stereo buf = in;
  std::vector<float> outL(in.left.size()), outR(in.left.size());
  auto run = [&](int64_t from, int64_t to) {
    // Nothing is run for an empty stretch, as when a change falls on the first frame of a block.
    if (from >= to) return;
    const size_t n = static_cast<size_t>(to - from);
    std::span<float> ins[2] = {std::span(buf.left).subspan(from, n), std::span(buf.right).subspan(from, n)};
    std::span<float> outs[2] = {std::span(outL).subspan(from, n), std::span(outR).subspan(from, n)};
    ctx->Input.assign(ins, ins + 2);
    ctx->Output.assign(outs, outs + 2);
    ctx->SetNumSamples(static_cast<int64_t>(n));
    p.ProcessAudio(*ctx);
  };
  size_t next = 0;
  eachBlock(r, static_cast<int64_t>(in.left.size()), [&](int64_t pos, int64_t n) {
    // Start of the stretch not yet rendered. In a block covering 512 to 1023 with changes at 600,
    // 600 and 700, the runs are 512–600, 600–700 and 700–1024, and both changes at 600 are applied
    // before the second run.
    int64_t last = pos;
    while (next < r.changes.size() && r.changes[next].frame < pos + n) {
      const int64_t at = r.changes[next].frame;
      run(last, at);
      last = std::max(last, at);
      for (; next < r.changes.size() && r.changes[next].frame == at; ++next) {
        const Change& c = r.changes[next];
        params->Get(c.id)->SetNormalized(c.value);
        p.AutomationParameterChanged(c.id, std::clamp(c.value, 0.0, 1.0));
      }
    }
    run(last, pos + n);
  });
  std::vector<float> out;
  for (size_t i = 0; i < outL.size(); ++i) {
    out.push_back(outL[i]);
    out.push_back(outR[i]);
  }
  return out;
}

// Comparing bits rather than values makes a NaN equal to an identical NaN and tells 0.0 from -0.0,
// which == would not.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) return false;
  }
  return true;
}

}  // namespace basstest
