// The audio path through the real exports: buffers, events, changes,
// sub-blocks, transport, output notes, program hand-over, faults and
// allocation.

#include <sys/resource.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "tests/bridge/support.h"
#include "tests/host/alloc_counter.h"
#include "tests/module/probe.h"

namespace bridgetest {
namespace {

using tarvik::testhost::AllocCounter;
using tarvik::testhost::StderrCapture;
using namespace testmodule;

struct Chunk {
  int64_t numSamples = 0, inputs = 0, outputs = 0, inputBuses = 0, outputBuses = 0, projectTimeSamples = 0;
  double projectTimeMusic = 0;
  int64_t continuousTimeSamples = 0;
  double gain = 0;
  std::vector<std::string> events;
};

std::vector<Chunk> chunks(Instance& in) {
  std::vector<Chunk> out;
  for (const std::string& line : Report(in).All("chunk")) {
    std::istringstream s(line);
    Chunk c;
    s >> c.numSamples >> c.inputs >> c.outputs >> c.inputBuses >> c.outputBuses >> c.projectTimeSamples >>
        c.projectTimeMusic >> c.continuousTimeSamples >> c.gain;
    std::string rest;
    std::getline(s, rest);
    // Events print as Type{...}; split on "} ".
    size_t start = rest.find_first_not_of(' ');
    while (start != std::string::npos && start < rest.size()) {
      size_t end = rest.find('}', start);
      c.events.push_back(rest.substr(start, end - start + 1));
      start = rest.find_first_not_of(' ', end + 1);
    }
    out.push_back(c);
  }
  return out;
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(in.Ok());
    ASSERT_EQ(in.StartProcessing(48000, 512), abi::kResultOk);
    for (int c = 0; c < 2; ++c) std::fill_n(block.In(0, c), 512, 1.0f);
  }
  abi::tresult process(int32_t n) { return in.processor->lpVtbl->process(in.processor, block.Data(n)); }
  void set(uint32_t id, double v) {
    ASSERT_EQ(in.controller->lpVtbl->setParamNormalized(in.controller, id, v), abi::kResultOk);
  }

  Instance in{Factory(), ProbeCID().data()};
  Block block{{2}, {2}, 512};
};

TEST_F(ProcessTest, ChangesSplitTheBlockAtEachDistinctOffset) {
  block.changes.Add(gainID, {{0, 0.1}, {64, 0.2}, {300, 0.9}});
  block.changes.Add(latencyID, {{64, 0.5}});
  ASSERT_EQ(process(256), abi::kResultOk);

  auto got = chunks(in);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].numSamples, 64);
  EXPECT_DOUBLE_EQ(got[0].gain, 0.1);
  EXPECT_EQ(got[1].numSamples, 192);
  EXPECT_DOUBLE_EQ(got[1].gain, 0.2);
  // The change beyond the block is applied after the last sub-block.
  EXPECT_EQ(Report(in).Get("automation"), "0:0.1@0,0:0.2@1,4:0.5@1,0:0.9@2");
  EXPECT_DOUBLE_EQ(ParamValue(in, gainID), 0.9);
  EXPECT_EQ(block.Out(0, 0)[63], 0.1f);
  EXPECT_EQ(block.Out(0, 1)[64], 0.2f);
  EXPECT_EQ(block.Out(0, 1)[255], 0.2f);
  Report::Call c = Report(in).ObservedCall("IAudioProcessor.process.parameter");
  EXPECT_EQ(c.count, 4);
  EXPECT_EQ(c.i[0], gainID);
  EXPECT_EQ(c.i[1], 300);
  EXPECT_DOUBLE_EQ(c.f, 0.9);
}

TEST_F(ProcessTest, BlockWithoutChangesIsOneCall) {
  ASSERT_EQ(process(200), abi::kResultOk);
  auto got = chunks(in);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].numSamples, 200);
  EXPECT_EQ(got[0].inputs, 2);
  EXPECT_EQ(got[0].outputs, 2);
  EXPECT_EQ(Report(in).ObservedCall("IAudioProcessor.process").i[0], 200);
}

TEST_F(ProcessTest, ChangesAtZeroSamplesApplyWithoutAudio) {
  block.changes.Add(gainID, {{0, 0.3}, {5, 0.4}});
  ASSERT_EQ(process(0), abi::kResultOk);
  EXPECT_TRUE(chunks(in).empty());
  EXPECT_DOUBLE_EQ(ParamValue(in, gainID), 0.4);
}

TEST_F(ProcessTest, ChangesAtEveryOffsetMeanNoMinimumSubBlock) {
  block.changes.Add(gainID, {{1, 0.1}, {2, 0.2}, {3, 0.3}, {-5, 0.05}});
  ASSERT_EQ(process(16), abi::kResultOk);
  auto got = chunks(in);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_DOUBLE_EQ(got[0].gain, 0.05);  // the negative offset applies before any audio
  std::vector<int64_t> sizes;
  for (auto& c : got) sizes.push_back(c.numSamples);
  EXPECT_EQ(sizes, (std::vector<int64_t>{1, 1, 1, 13}));
}

TEST_F(ProcessTest, NothingHappensBeforeProcessingIsSwitchedOn) {
  in.processor->lpVtbl->setProcessing(in.processor, 0);
  block.FillOutputs(7.0f);
  EXPECT_EQ(process(64), abi::kResultOk);
  EXPECT_EQ(block.Out(0, 0)[0], 7.0f);
  EXPECT_TRUE(chunks(in).empty());
  EXPECT_EQ(Report(in).ObservedCall("IAudioProcessor.process").count, 0);
}

TEST_F(ProcessTest, BadProcessDataIsRefusedWithoutTouchingOutputs) {
  block.FillOutputs(7.0f);
  abi::ProcessData* d = block.Data(64);
  d->symbolicSampleSize = abi::kSample64;
  EXPECT_EQ(in.processor->lpVtbl->process(in.processor, d), abi::kResultFalse);
  EXPECT_EQ(in.processor->lpVtbl->process(in.processor, nullptr), abi::kResultFalse);
  EXPECT_EQ(block.Out(0, 1)[10], 7.0f);

  Instance fresh(Factory(), ProbeCID().data());
  ASSERT_EQ(fresh.processor->lpVtbl->setProcessing(fresh.processor, 1), abi::kResultOk);
  // Never set up: the context built at creation is used.
  EXPECT_EQ(fresh.processor->lpVtbl->process(fresh.processor, block.Data(64)), abi::kResultOk);
}

TEST_F(ProcessTest, OnlyCompleteActiveMatchingBusesMap) {
  struct Case {
    const char* name;
    std::function<void(Instance&, Block&)> prepare;
    int64_t inputs, outputs;
  };
  const Case cases[] = {
      {"complete", [](Instance&, Block&) {}, 2, 2},
      {"one null channel pointer", [](Instance&, Block& b) { b.inPointers[0][1] = nullptr; }, 0, 2},
      {"inactive input bus",
       [](Instance& in, Block&) { in.component->lpVtbl->activateBus(in.component, abi::kAudio, abi::kInput, 0, 0); }, 0,
       2},
      {"wrong channel count", [](Instance&, Block& b) { b.inputs[0].numChannels = 1; }, 0, 2},
      {"no channel table", [](Instance&, Block& b) { b.outputs[0].channelBuffers32 = nullptr; }, 2, 0},
      {"no buses passed",
       [](Instance&, Block& b) {
         b.inputs.clear();
         b.outputs.clear();
       },
       0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Instance fresh(Factory(), ProbeCID().data());
    ASSERT_EQ(fresh.StartProcessing(48000, 512), abi::kResultOk);
    Block b({2}, {2}, 512);
    k.prepare(fresh, b);
    ASSERT_EQ(fresh.processor->lpVtbl->process(fresh.processor, b.Data(64)), abi::kResultOk);
    auto got = chunks(fresh);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].inputs, k.inputs);
    EXPECT_EQ(got[0].outputs, k.outputs);
    EXPECT_EQ(got[0].inputBuses, k.inputs / 2);
    EXPECT_EQ(got[0].outputBuses, k.outputs / 2);
  }
}

TEST_F(ProcessTest, NegativeSampleCountGivesEmptyViews) {
  block.FillOutputs(7.0f);
  ASSERT_EQ(process(-5), abi::kResultOk);
  auto got = chunks(in);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].numSamples, 0);
  EXPECT_EQ(block.Out(0, 0)[0], 7.0f);  // views of zero length write nothing
}

TEST_F(ProcessTest, EventsAreConvertedCutAndRebased) {
  block.inEvents.AddNoteOn(0, 0, 60, 0.5f);
  block.inEvents.AddNoteOn(1, 1, 61, 1.2f);
  block.inEvents.AddNoteOn(2, 2, 62, 0.0f);
  block.inEvents.AddNoteOn(4, 3, 63, std::numeric_limits<float>::quiet_NaN());
  block.inEvents.AddNoteOff(3, 0, 60, 0.25f);
  block.inEvents.AddNoteOn(10, 0, 64, 1.0f);
  block.inEvents.AddNoteOn(-1, 0, 65, 1.0f);  // never delivered
  block.inEvents.AddNoteOn(64, 0, 66, 1.0f);  // at the block's end: never delivered
  abi::Event data{};
  data.type = abi::kDataEvent;
  block.inEvents.events.push_back(data);  // not a note: dropped
  block.inEvents.AddNoteOn(5, 0, 67, 1.0f);
  block.inEvents.failGetAt = static_cast<int>(block.inEvents.events.size()) - 1;  // unreadable: skipped
  block.changes.Add(gainID, {{8, 0.5}});
  ASSERT_EQ(process(64), abi::kResultOk);
  auto got = chunks(in);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].events, (std::vector<std::string>{
                               "NoteOn{ch:0, note:60, vel:64, offset:0}",
                               "NoteOn{ch:1, note:61, vel:127, offset:1}",
                               "NoteOn{ch:2, note:62, vel:0, offset:2}",
                               "NoteOff{ch:0, note:60, vel:32, offset:3}",
                               "NoteOn{ch:3, note:63, vel:0, offset:4}",
                           }));
  EXPECT_EQ(got[1].events, (std::vector<std::string>{"NoteOn{ch:0, note:64, vel:127, offset:2}"}));
}

TEST_F(ProcessTest, TransportAdvancesPerSubBlockAndIsRestored) {
  block.passContext = true;
  block.context.state = abi::kPlaying | abi::kTempoValid | abi::kProjectTimeMusicValid | abi::kContTimeValid;
  block.context.tempo = 120;
  block.context.projectTimeMusic = 4.0;
  block.context.projectTimeSamples = 1000;
  block.context.continousTimeSamples = 5000;
  block.changes.Add(gainID, {{100, 0.5}, {200, 0.6}});
  ASSERT_EQ(process(256), abi::kResultOk);
  auto got = chunks(in);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].projectTimeSamples, 1000);
  EXPECT_DOUBLE_EQ(got[0].projectTimeMusic, 4.0);
  EXPECT_EQ(got[1].projectTimeSamples, 1100);
  EXPECT_DOUBLE_EQ(got[1].projectTimeMusic, 4.0 + 100.0 / 24000.0);
  EXPECT_EQ(got[1].continuousTimeSamples, 5100);
  // Each sub-block starts from the block's values, not from the previous one's.
  EXPECT_EQ(got[2].projectTimeSamples, 1200);
  EXPECT_EQ(got[2].continuousTimeSamples, 5200);

  // A stopped transport is not advanced.
  block.context.state = abi::kTempoValid;
  block.changes.Clear();
  block.changes.Add(gainID, {{100, 0.5}});
  ASSERT_EQ(process(256), abi::kResultOk);
  got = chunks(in);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].projectTimeSamples, 1000);
}

// A host may send any position. Sub-blocks that would move one past the
// largest position leave it there instead of overflowing.
TEST_F(ProcessTest, TransportAtTheEdgesOfItsRangeAdvancesWithoutOverflow) {
  constexpr int64_t hi = std::numeric_limits<int64_t>::max();
  constexpr int64_t lo = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t position;
    int64_t secondChunk;  // the position seen by the sub-block at offset 64
  };
  const Case cases[] = {{hi, hi}, {hi - 63, hi}, {hi - 64, hi}, {hi - 65, hi - 1}, {lo, lo + 64}, {-64, 0}};
  block.passContext = true;
  block.context.state = abi::kPlaying | abi::kContTimeValid;
  block.changes.Add(gainID, {{64, 0.5}});
  for (const Case& c : cases) {
    block.context.projectTimeSamples = c.position;
    block.context.continousTimeSamples = c.position;
    ASSERT_EQ(process(256), abi::kResultOk);
    auto got = chunks(in);
    ASSERT_EQ(got.size(), 2u) << c.position;
    EXPECT_EQ(got[0].projectTimeSamples, c.position);
    EXPECT_EQ(got[1].projectTimeSamples, c.secondChunk) << c.position;
    EXPECT_EQ(got[1].continuousTimeSamples, c.secondChunk) << c.position;
  }
}

// The "applied=" record: id, value and the block sample it took effect at.
struct Applied {
  uint32_t id = 0;
  double value = 0;
  int64_t at = 0;
};
std::vector<Applied> applied(Instance& in) {
  std::vector<Applied> out;
  std::istringstream s(Report(in).Get("applied"));
  std::string item;
  while (std::getline(s, item, ',')) {
    Applied a;
    char colon = 0, at = 0;
    std::istringstream(item) >> a.id >> colon >> a.value >> at >> a.at;
    out.push_back(a);
  }
  return out;
}

// A block with more points than the change storage holds (room for 128 here):
// two per-sample ramps and a single point. Each ramp is thinned to evenly
// spaced points of its own, and every parameter still takes its last point's
// value at that point's sample.
TEST_F(ProcessTest, DenseRampsAreThinnedAndEveryParameterKeepsItsLastPoint) {
  Instance small(Factory(), ProbeCID().data());
  ASSERT_EQ(small.StartProcessing(48000, 128), abi::kResultOk);
  Block b({2}, {2}, 128);
  std::vector<std::pair<int32_t, double>> gain, latency;
  for (int i = 0; i < 128; ++i) {
    gain.emplace_back(i, i / 1000.0);
    latency.emplace_back(i, 0.5 - i / 1000.0);
  }
  b.changes.Add(gainID, gain);
  b.changes.Add(latencyID, latency);
  b.changes.Add(longNameID, {{100, 0.75}});
  ASSERT_EQ(small.processor->lpVtbl->process(small.processor, b.Data(128)), abi::kResultOk);

  const std::vector<Applied> got = applied(small);
  EXPECT_EQ(got.size(), 128u);
  for (const auto& q : b.changes.queues) {
    SCOPED_TRACE(q->id);
    std::vector<Applied> mine;
    for (const Applied& a : got) {
      if (a.id == q->id) mine.push_back(a);
    }
    ASSERT_FALSE(mine.empty());
    EXPECT_EQ(mine.back().at, q->points.back().first);
    EXPECT_DOUBLE_EQ(mine.back().value, q->points.back().second);
    // Points of the host's ramp, in its order, spread over the whole block.
    size_t next = 0;
    int64_t previous = -1;
    for (const Applied& a : mine) {
      while (next < q->points.size() && q->points[next].first != a.at) ++next;
      ASSERT_LT(next, q->points.size()) << "applied at " << a.at << ", where the host put no point";
      EXPECT_DOUBLE_EQ(a.value, q->points[next].second);
      if (q->points.size() > 1) {
        EXPECT_LE(a.at - previous, 3) << "a gap in the thinned ramp";
      }
      previous = a.at;
    }
  }
  EXPECT_DOUBLE_EQ(ParamValue(small, gainID), 0.127);
  EXPECT_DOUBLE_EQ(ParamValue(small, latencyID), 0.373);
  EXPECT_DOUBLE_EQ(ParamValue(small, longNameID), 0.75);
}

TEST_F(ProcessTest, UnreadablePointsAndQueuesAreSkipped) {
  auto& q = block.changes.Add(gainID, {{0, 0.3}, {10, 0.7}});
  q.failPointAt = 1;
  block.changes.queues.push_back(nullptr);
  block.changes.Add(latencyID, {{0, std::numeric_limits<double>::quiet_NaN()}});
  block.changes.Add(999, {{0, 0.5}});  // no such parameter
  ASSERT_EQ(process(64), abi::kResultOk);
  EXPECT_DOUBLE_EQ(ParamValue(in, gainID), 0.3);
  EXPECT_DOUBLE_EQ(ParamValue(in, latencyID), 0.0);
  // A NaN change reaches the parameter's own rules but not the automation
  // observer, and a change of an unknown id reaches neither.
  EXPECT_EQ(Report(in).Get("automation"), "0:0.3@0");
}

TEST_F(ProcessTest, OutputNotesAreFilteredAndOffset) {
  set(echoID, Option(echoWithInvalid, 3));
  block.inEvents.AddNoteOff(3, 0, 60, 0.0f);
  block.inEvents.AddNoteOn(10, 0, 61, 1.0f);
  block.changes.Add(gainID, {{8, 0.5}});
  ASSERT_EQ(process(64), abi::kResultOk);
  const auto& out = block.outEvents.events;
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].type, abi::kNoteOffEvent);
  EXPECT_EQ(out[0].sampleOffset, 3);
  EXPECT_EQ(out[0].noteOff.pitch, 60);
  EXPECT_EQ(out[0].noteOff.noteId, -1);
  EXPECT_EQ(out[1].type, abi::kNoteOnEvent);
  EXPECT_EQ(out[1].sampleOffset, 10);  // offset 2 in the sub-block starting at 8
  EXPECT_EQ(out[1].noteOn.pitch, 61);
  EXPECT_EQ(out[1].noteOn.velocity, 1.0f);
  EXPECT_EQ(out[1].noteOn.noteId, -1);
  EXPECT_EQ(out[1].busIndex, 0);

  // An inactive note output bus gets nothing.
  block.outEvents.Clear();
  ASSERT_EQ(in.component->lpVtbl->activateBus(in.component, abi::kEvent, abi::kOutput, 0, 0), abi::kResultOk);
  ASSERT_EQ(process(64), abi::kResultOk);
  EXPECT_TRUE(block.outEvents.events.empty());
}

TEST_F(ProcessTest, ControllerProgramSelectionIsHandedToTheNextBlock) {
  set(programID, Option(1, 3));
  EXPECT_EQ(Report(in).Get("programs"), "");  // not yet: processing runs
  ASSERT_EQ(process(32), abi::kResultOk);
  EXPECT_EQ(Report(in).Get("programs"), "1");
  EXPECT_DOUBLE_EQ(ParamValue(in, gainID), 0.5);
  EXPECT_DOUBLE_EQ(ParamValue(in, programID), 0.5);

  // A block that carries its own, different program change keeps the
  // selection pending for the block after it.
  set(programID, Option(2, 3));
  block.changes.Add(programID, {{0, Option(0, 3)}});
  ASSERT_EQ(process(32), abi::kResultOk);
  EXPECT_EQ(Report(in).Get("programs"), "1,0");
  block.changes.Clear();
  ASSERT_EQ(process(32), abi::kResultOk);
  EXPECT_EQ(Report(in).Get("programs"), "1,0,2");

  // The same program in the block: applied once, by the block.
  set(programID, Option(1, 3));
  block.changes.Add(programID, {{4, Option(1, 3)}});
  ASSERT_EQ(process(32), abi::kResultOk);
  block.changes.Clear();
  ASSERT_EQ(process(32), abi::kResultOk);
  EXPECT_EQ(Report(in).Get("programs"), "1,0,2,1");

  // With processing off a selection applies at once; the current one not at all.
  in.processor->lpVtbl->setProcessing(in.processor, 0);
  set(programID, Option(2, 3));
  set(programID, Option(2, 3));
  EXPECT_EQ(Report(in).Get("programs"), "1,0,2,1,2");
  EXPECT_EQ(in.controller->lpVtbl->setParamNormalized(in.controller, programID, std::nan("")), abi::kResultFalse);
}

TEST_F(ProcessTest, ProgramSelectionsRacingTheAudioThreadEndOnTheLastOne) {
  std::atomic<bool> done{false};
  std::thread audio([&] {
    Block b({2}, {2}, 512);
    while (!done.load()) in.processor->lpVtbl->process(in.processor, b.Data(64));
  });
  int last = 0;
  for (int i = 0; i < 2000; ++i) {
    last = (i * 7 + i / 3) % 3;
    in.controller->lpVtbl->setParamNormalized(in.controller, programID, Option(last, 3));
    in.controller->lpVtbl->setParamNormalized(in.controller, latencyID, (i % 10) / 10.0);
  }
  done.store(true);
  audio.join();
  ASSERT_EQ(process(64), abi::kResultOk);  // takes over a selection still pending
  EXPECT_DOUBLE_EQ(ParamValue(in, programID), Option(last, 3));
  const double gains[3] = {1.0, 0.5, 0.1};  // what the probe's programs set
  EXPECT_DOUBLE_EQ(ParamValue(in, gainID), gains[last]);
}

TEST_F(ProcessTest, FaultInsideProcessIsAnsweredOkAndTheNextBlockIsClean) {
  set(faultID, Option(targetProcess, targetCount));
  {
    StderrCapture err;
    EXPECT_EQ(process(64), abi::kResultOk);
    EXPECT_EQ(CountLines(err.Text(), "tarvik: panic in IAudioProcessor.process: probe: fault in ProcessAudio"), 1)
        << err.Text();
  }
  set(faultID, Option(targetAutomation, targetCount));
  block.changes.Add(gainID, {{0, 0.5}, {16, 0.25}});
  {
    StderrCapture err;
    EXPECT_EQ(process(64), abi::kResultOk);
    EXPECT_EQ(CountLines(err.Text(), "tarvik: panic in "), 1) << err.Text();
  }
  set(faultID, 0);
  block.changes.Clear();
  ASSERT_EQ(process(64), abi::kResultOk);
  auto got = chunks(in);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].numSamples, 64);
  EXPECT_EQ(got[0].inputs, 2);
  EXPECT_EQ(got[0].outputs, 2);
}

// Blocks run with subnormals flushed to zero (flush-to-zero and
// denormals-are-zero), and the host gets its own control word back, also when
// the block ends in a fault.
TEST_F(ProcessTest, BlocksRunWithSubnormalsFlushedAndLeaveTheHostsFloatingPointMode) {
  constexpr unsigned flushBits = 0x8040;
  const unsigned saved = _mm_getcsr();
  const unsigned host = (saved & ~flushBits) | 0x6000;  // the host's mode: round toward zero
  StderrCapture err;
  for (bool fault : {false, true}) {
    set(faultID, fault ? Option(targetProcess, targetCount) : 0.0);
    _mm_setcsr(host);
    const abi::tresult r = process(64);
    const unsigned after = _mm_getcsr();
    _mm_setcsr(saved);
    EXPECT_EQ(r, abi::kResultOk) << fault;
    EXPECT_EQ(after, host) << fault;
    EXPECT_EQ(std::stoul(Report(in).Get("mxcsr")), host | flushBits) << fault;
  }
  EXPECT_EQ(CountLines(err.Text(), "tarvik: panic in IAudioProcessor.process: probe: fault in ProcessAudio"), 1);
}

// Each output channel a block leaves all zero is flagged silent; the others
// are not, whatever the host passed in.
TEST_F(ProcessTest, SilentOutputChannelsAreFlagged) {
  struct Case {
    float left, right;
    int32_t samples;
    uint64_t want;
  };
  const Case cases[] = {{0, 0, 64, 3}, {1, 0, 64, 2}, {0, -0.5f, 64, 1}, {1, 1, 64, 0},
                        {0, 0, 0, 3},  {-0.0f, 0, 33, 3}, {0, 1e-30f, 33, 1},
                        {0, 1e-40f, 33, 3}};  // a subnormal input counts as zero in the block
  for (const Case& c : cases) {
    std::fill_n(block.In(0, 0), 512, c.left);
    std::fill_n(block.In(0, 1), 512, c.right);
    block.outputs[0].silenceFlags = 0xF0F0;  // whatever the host left there
    ASSERT_EQ(process(c.samples), abi::kResultOk);
    EXPECT_EQ(block.outputs[0].silenceFlags, c.want) << c.left << " " << c.right << " " << c.samples;
  }
  // A sound in the last sample of a block is not silence.
  std::fill_n(block.In(0, 0), 512, 0.0f);
  std::fill_n(block.In(0, 1), 512, 0.0f);
  block.In(0, 1)[36] = 0.25f;
  ASSERT_EQ(process(37), abi::kResultOk);
  EXPECT_EQ(block.outputs[0].silenceFlags, 1u);
}

TEST_F(ProcessTest, SetupAndProcessingSwitchReachTheProcessor) {
  abi::ProcessSetup setup{abi::kOffline, abi::kSample32, 0, 96000};
  in.processor->lpVtbl->setProcessing(in.processor, 0);
  in.component->lpVtbl->setActive(in.component, 0);
  ASSERT_EQ(in.processor->lpVtbl->setupProcessing(in.processor, &setup), abi::kResultOk);
  // A block size of 0 keeps the previous one.
  EXPECT_EQ(Report(in).Get("initialize"), "3 96000 512");
  Report::Call c = Report(in).ObservedCall("IAudioProcessor.setupProcessing");
  EXPECT_EQ(c.i[0], 0);
  EXPECT_EQ(c.i[1], abi::kOffline);
  EXPECT_DOUBLE_EQ(c.f, 96000);
  EXPECT_EQ(in.processor->lpVtbl->setupProcessing(in.processor, nullptr), abi::kResultFalse);

  set(failID, Option(targetSetProcessing, targetCount));
  EXPECT_EQ(in.processor->lpVtbl->setProcessing(in.processor, 1), abi::kResultFalse);
  ASSERT_EQ(process(16), abi::kResultOk);
  EXPECT_TRUE(chunks(in).empty());  // the refused switch changed nothing
  set(failID, Option(targetInitialize, targetCount));
  EXPECT_EQ(in.processor->lpVtbl->setupProcessing(in.processor, &setup), abi::kResultFalse);
}

// A host may announce any block size. The processor's scratch costs only the
// pages it touches, so even the largest announcement is accepted; only a host
// process out of address space gets a refusal, and then nothing changes.
TEST_F(ProcessTest, AnyAnnouncedBlockSizeIsAcceptedUnlessAddressSpaceRunsOut) {
  const int32_t largest = std::numeric_limits<int32_t>::max();
  auto setupWith = [&](int32_t maxBlock) {
    in.processor->lpVtbl->setProcessing(in.processor, 0);
    in.component->lpVtbl->setActive(in.component, 0);
    abi::ProcessSetup setup{abi::kRealtime, abi::kSample32, maxBlock, 44100};
    const abi::tresult r = in.processor->lpVtbl->setupProcessing(in.processor, &setup);
    in.component->lpVtbl->setActive(in.component, 1);
    in.processor->lpVtbl->setProcessing(in.processor, 1);
    return r;
  };
  ASSERT_EQ(setupWith(largest), abi::kResultOk);
  EXPECT_EQ(Report(in).Get("initialize"), "3 44100 2147483647");
  ASSERT_EQ(process(512), abi::kResultOk);
  EXPECT_EQ(chunks(in).back().numSamples, 512);
  ASSERT_EQ(setupWith(512), abi::kResultOk);

  // Address space limited to what the process holds now plus 256 MiB.
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) + (uint64_t{256} << 20);
  StderrCapture err;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  const abi::tresult refused = setupWith(largest);
  setrlimit(RLIMIT_AS, &saved);
  EXPECT_EQ(refused, abi::kResultFalse);
  EXPECT_EQ(err.Text().find("panic"), std::string::npos) << err.Text();
  EXPECT_EQ(Report(in).Get("initialize"), "4 44100 512");  // the processor kept its setup
  ASSERT_EQ(process(512), abi::kResultOk);
  EXPECT_EQ(chunks(in).back().numSamples, 512);
}

TEST_F(ProcessTest, ProcessAllocatesNothing) {
  if (!AllocCounter::Supported()) GTEST_SKIP() << "the sanitizer's allocator cannot be counted";
  set(echoID, Option(echoNotes, 3));
  block.passContext = true;
  block.context.state = abi::kPlaying | abi::kTempoValid;
  block.context.tempo = 100;
  for (int i = 0; i < 8; ++i) block.changes.Add(gainID, {{i * 16, 0.1 * i}, {i * 16 + 3, 0.05 * i}});
  block.changes.Add(latencyID, {{7, 0.5}});
  block.changes.Add(programID, {{100, Option(1, 3)}});
  for (int i = 0; i < 12; ++i) block.inEvents.AddNoteOn(i * 10, 0, static_cast<int16_t>(40 + i), 0.8f);
  ASSERT_EQ(process(256), abi::kResultOk);  // warm up

  AllocCounter counter;
  for (int round = 0; round < 50; ++round) {
    block.outEvents.Clear();
    if (process(256) != abi::kResultOk) break;
  }
  EXPECT_EQ(counter.Stop(), 0);
  EXPECT_EQ(block.outEvents.events.size(), 12u);

  // The counter does see what the module allocates elsewhere.
  AllocCounter state;
  GetState(in);
  EXPECT_GT(state.Stop(), 0);
}

}  // namespace
}  // namespace bridgetest
