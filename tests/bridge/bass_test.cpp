// The bridge under the "Bass Drune" module, loaded through its exports as a
// host loads it: what it asks of the host's transport, dense automation, and
// its audio thread while the host's UI thread works on the same instance.

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tarvik/pkg/framework/plugin/info.h"
#include "tests/bridge/support.h"
#include "tests/host/thread_watch.h"

namespace bridgetest {
namespace {

using tarvik::testhost::Query;
using tarvik::testhost::Release;
using tarvik::testhost::WatchedThread;

constexpr uint32_t bassParameters = 10;  // nine controls and the program
constexpr uint32_t programID = 9;

Module& BassModule() {
  static Module* m = new Module(BASS_DRUNE_BUNDLE);
  return *m;
}

std::array<uint8_t, 16> BassCID() { return ClassID("example.orvane-audio.bass-drune"); }

TEST(BassBridge, AsksNothingOfTheTransport) {
  Instance in(BassModule().Factory(), BassCID().data());
  ASSERT_TRUE(in.Ok());
  auto* needs = static_cast<abi::IProcessContextRequirements*>(Query(in.component, abi::IProcessContextRequirements_iid));
  ASSERT_NE(needs, nullptr);
  EXPECT_EQ(needs->lpVtbl->getProcessContextRequirements(needs), 0u);
  Release(needs);
}

// A per-sample ramp of parameter `id` over a block of n samples, from `from`
// to `to` (both reached).
std::vector<std::pair<int32_t, double>> ramp(int32_t n, double from, double to) {
  std::vector<std::pair<int32_t, double>> points;
  for (int32_t i = 0; i < n; ++i) points.emplace_back(i, n == 1 ? to : from + (to - from) * i / (n - 1));
  return points;
}

// Hosts that send a point per sample for one, two or every parameter: however
// many points a block brings, every parameter ends the block at its last
// point's value.
TEST(BassBridge, DenseRampsLeaveNoParameterBehind) {
  struct shape {
    uint32_t parameters;
    int32_t block;
  };
  for (const shape s : {shape{1, 1}, shape{1, 32}, shape{1, 128}, shape{1, 4096}, shape{2, 1}, shape{2, 32},
                        shape{2, 128}, shape{2, 4096}, shape{bassParameters, 1}, shape{bassParameters, 32},
                        shape{bassParameters, 128}, shape{bassParameters, 4096}}) {
    SCOPED_TRACE(testing::Message() << s.parameters << " ramped, block " << s.block);
    Instance in(BassModule().Factory(), BassCID().data());
    ASSERT_TRUE(in.Ok());
    ASSERT_EQ(in.StartProcessing(48000, s.block), abi::kResultOk);
    Block block({2}, {2}, s.block);
    for (int c = 0; c < 2; ++c) std::fill_n(block.In(0, c), s.block, 0.25f);
    block.outChanges.Reserve(bassParameters, 8);
    // Two blocks: up the ramps, then back down, so that a parameter left
    // behind by either shows.
    for (int pass = 0; pass < 2; ++pass) {
      block.changes.Clear();
      for (uint32_t k = 0; k < s.parameters; ++k) {
        // Spread the parameters over the range; the program ramps across
        // two programs, the others across most of their travel.
        const uint32_t id = s.parameters == bassParameters ? k : (k == 0 ? 7 : 1);
        const double low = id == programID ? 0.25 : 0.1 + 0.02 * k;
        const double high = id == programID ? 0.5 : 0.9 - 0.03 * k;
        block.changes.Add(id, pass == 0 ? ramp(s.block, low, high) : ramp(s.block, high, low));
      }
      ASSERT_EQ(in.processor->lpVtbl->process(in.processor, block.Data(s.block)), abi::kResultOk);
      for (const auto& q : block.changes.queues) {
        // A program change loads the program's values, which later points of
        // the other ramps then move again; the program parameter itself
        // ends where its ramp ends.
        EXPECT_DOUBLE_EQ(ParamValue(in, q->id), q->points.back().second) << "parameter " << q->id;
      }
      for (int c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < s.block; ++i) ASSERT_TRUE(std::isfinite(block.Out(0, c)[i]));
      }
    }
  }
}

// The watch itself: it sees a lock, an allocation and a system call made
// while counting, and nothing before or after.
TEST(BassBridge, TheWatchSeesLocksAllocationsAndSystemCalls) {
  std::mutex m;
  WatchedThread t([&] {
    m.lock();  // not counted
    m.unlock();
    WatchedThread::Counting(true);
    m.lock();
    m.unlock();
    std::vector<int> v(100);
    asm volatile("" : : "r"(v.data()) : "memory");
    getpid();
    WatchedThread::Counting(false);
    m.lock();
    m.unlock();
    getpid();
  });
  auto counts = t.Join();
  ASSERT_TRUE(counts.has_value()) << counts.error();
  EXPECT_EQ(counts->locks, 1) << counts->detail;
  EXPECT_EQ(counts->allocations, 1) << counts->detail;
  // The allocator may enter the kernel for its first block on a thread.
  EXPECT_GE(counts->syscalls, 1) << counts->detail;
  EXPECT_NE(counts->detail.find("getpid x1;"), std::string::npos) << counts->detail;
}

// The host's audio thread runs blocks with automation of every parameter and
// program changes while its UI thread loads states, selects programs and
// edits values on the same instance: no block takes a lock of any kind,
// allocates or enters the kernel.
TEST(BassBridge, AudioThreadTakesNoLockAllocatesNothingAndMakesNoSystemCall) {
  Instance in(BassModule().Factory(), BassCID().data());
  ASSERT_TRUE(in.Ok());
  ASSERT_EQ(in.StartProcessing(48000, 512), abi::kResultOk);
  abi::IEditController* ec = in.controller;
  ec->lpVtbl->setParamNormalized(ec, 7, 0.8);
  const std::vector<uint8_t> stateA = GetState(in);
  ec->lpVtbl->setParamNormalized(ec, programID, 0.75);  // a program of its own
  ec->lpVtbl->setParamNormalized(ec, 4, 1);
  const std::vector<uint8_t> stateB = GetState(in);

  // Four blocks, built before the audio thread starts: every control moves
  // at a few offsets of its own, two of the blocks change the program, and
  // notes arrive that the plug-in has no bus for.
  std::vector<std::unique_ptr<Block>> blocks;
  for (int b = 0; b < 4; ++b) {
    auto blk = std::make_unique<Block>(std::vector<int32_t>{2}, std::vector<int32_t>{2}, 512);
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < 512; ++i) blk->In(0, c)[i] = 0.5f * std::sin(0.01f * static_cast<float>(i * (c + 1) + b));
    }
    for (uint32_t id = 0; id < 9; ++id) {
      std::vector<std::pair<int32_t, double>> points;
      for (int k = 0; k < 4; ++k) points.emplace_back(static_cast<int32_t>(id * 13 + k * 120), 0.1 + 0.2 * ((b + k + id) % 4));
      blk->changes.Add(id, points);
    }
    if (b % 2 == 1) blk->changes.Add(programID, {{200, Option(b == 1 ? 2 : 3, 5)}});
    blk->inEvents.AddNoteOn(10, 0, 60, 0.8f);
    blk->inEvents.AddNoteOff(300, 0, 60);
    blk->outChanges.Reserve(bassParameters, 16);
    blocks.push_back(std::move(blk));
  }
  ASSERT_EQ(in.processor->lpVtbl->process(in.processor, blocks[0]->Data(512)), abi::kResultOk);  // warm up

  constexpr int rounds = 1000;
  std::atomic<bool> uiStarted{false}, audioDone{false};
  std::atomic<int64_t> uiRounds{0};
  int64_t uiRoundsWhileCounting = 0;
  int failed = 0;
  WatchedThread audio([&] {
    while (!uiStarted.load()) {
    }
    WatchedThread::Counting(true);
    const int64_t uiBefore = uiRounds.load();
    for (int r = 0; r < rounds; ++r) {
      Block& blk = *blocks[static_cast<size_t>(r) % blocks.size()];
      if (in.processor->lpVtbl->process(in.processor, blk.Data(512)) != abi::kResultOk) ++failed;
    }
    uiRoundsWhileCounting = uiRounds.load() - uiBefore;
    WatchedThread::Counting(false);
    audioDone.store(true);
  });
  for (int64_t r = 0; !audioDone.load(); ++r) {
    uiStarted.store(true);
    ASSERT_EQ(SetState(in, r % 2 ? stateA : stateB), abi::kResultOk);
    ec->lpVtbl->setParamNormalized(ec, programID, Option(static_cast<int>(r % 5), 5));
    ec->lpVtbl->setParamNormalized(ec, 1, 0.3 + 0.1 * static_cast<double>(r % 3));
    ec->lpVtbl->getParamNormalized(ec, 3);
    GetState(in);
    uiRounds.fetch_add(1);
  }
  auto counts = audio.Join();
  ASSERT_TRUE(counts.has_value()) << counts.error();
  EXPECT_EQ(failed, 0);
  EXPECT_GT(uiRoundsWhileCounting, 0) << "the UI thread did not run alongside the blocks";
  const std::string perBlock = testing::PrintToString(static_cast<double>(counts->locks) / rounds) + " lock calls, " +
                               testing::PrintToString(static_cast<double>(counts->allocations) / rounds) +
                               " allocations, " + testing::PrintToString(static_cast<double>(counts->syscalls) / rounds) +
                               " system calls per block: " + counts->detail;
  EXPECT_EQ(counts->locks, 0) << perBlock;
  EXPECT_EQ(counts->allocations, 0) << perBlock;
  EXPECT_EQ(counts->syscalls, 0) << perBlock;
}

}  // namespace
}  // namespace bridgetest
