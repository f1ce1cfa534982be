// Component and controller state over host streams.

#include <cstring>

#include "tests/bridge/support.h"
#include "tests/module/probe.h"

namespace bridgetest {
namespace {

using tarvik::testhost::StderrCapture;
using namespace testmodule;

// Drives probe and plain plug-in instances through their component and controller interfaces with
// framed state bytes, and checks what is loaded, refused and written back. BuildState or GetState
// supplies the bytes, a HostStream carries them with a chosen limit or failure, and ParamValue and
// Report then show what the instance holds. A refusal is usually checked twice: by the result code
// and by the values left behind. Each test creates its own instances, but inside
// HostStreamProblems later checks build on values that earlier loads left, so the order of its
// steps matters.
std::string memoBlock(const std::string& memo) { return "memo=" + memo + "\n"; }

// Snapshots seven probe parameters in a fixed order, so two instances, or one instance before and
// after a call, compare with a single EXPECT_EQ. That comparison is exact, with no rounding
// tolerance.
std::vector<double> values(Instance& in) {
  std::vector<double> out;
  for (uint32_t id : {gainID, failID, faultID, echoID, latencyID, longNameID, programID}) out.push_back(ParamValue(in, id));
  return out;
}

TEST(StateTest, RoundTripThroughHostStreams) {
  Instance a(Factory(), ProbeCID().data());
  a.controller->lpVtbl->setParamNormalized(a.controller, gainID, 0.3);
  a.controller->lpVtbl->setParamNormalized(a.controller, latencyID, 0.75);
  std::string custom = memoBlock("kept");
  // This state names only echoID. The gain of 0.3 set above has to survive the load, because the
  // second instance is later expected to receive it: parameters absent from a state keep their
  // values.
  HostStream seed(BuildState({{echoID, 0.5}}, &custom));
  ASSERT_EQ(a.component->lpVtbl->setState(a.component, seed.get()), abi::kResultOk);
  std::vector<uint8_t> saved = GetState(a);
  ParsedState parsed = ParseState(saved);
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.version, 2u);
  // One more than values() reads, so the comparison further down does not cover every saved entry.
  EXPECT_EQ(parsed.values.size(), 8u);

  Instance b(Factory(), ProbeCID().data());
  // Through a host stream that can neither tell nor seek and hands out little at a time.
  HostStream stream(saved, {.seekable = false, .maxReadPerCall = 7});
  ASSERT_EQ(b.component->lpVtbl->setState(b.component, stream.get()), abi::kResultOk);
  EXPECT_EQ(values(b), values(a));
  EXPECT_EQ(Report(b).Get("memo"), "kept");
  EXPECT_DOUBLE_EQ(ParamValue(b, gainID), 0.3);
  EXPECT_DOUBLE_EQ(ParamValue(b, echoID), 0.5);
}

TEST(StateTest, CorruptStatesChangeNothing) {
  std::string fail = memoBlock(memoFailLoad);
  std::string fault = memoBlock(memoFaultLoad);
  std::string fine = memoBlock("fine");
  // Takes the vector by value, so the shared good state stays intact for the other cases. n must
  // not exceed the size, or the subtraction wraps around.
  auto truncate = [](std::vector<uint8_t> b, size_t n) {
    b.resize(b.size() - n);
    return b;
  };
  // Overwrites bytes in a copy and never grows it: at plus the patch length has to stay within the
  // state, since memcpy checks nothing.
  auto patch = [](std::vector<uint8_t> b, size_t at, std::vector<uint8_t> bytes) {
    std::memcpy(b.data() + at, bytes.data(), bytes.size());
    return b;
  };
  // The offsets below follow from this layout: 6 bytes of magic, the version at 6, the entry count
  // at 10, then 12 bytes per entry from 14. Two entries end at 14 + 24 = 38, where the 4-byte
  // marker starts; the 8-byte custom length follows at 42. Adding or removing an entry here shifts
  // the last two, and the cases that use 38 and 42 must move with them.
  const std::vector<uint8_t> good = BuildState({{gainID, 0.25}, {latencyID, 0.5}}, &fine);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Numbers are little-endian, so the over-limit length {1, 0, 0, 4, 0, 0, 0, 0} reads as
  // 0x04000001, one byte more than 64 MiB. Cutting 3 bytes leaves 7 of the 10 in "memo=fine" plus
  // its newline, while the stored length still says 10.
  const Case cases[] = {
      {"empty", {}},
      {"other magic", patch(good, 0, {'T', 'A', 'R', 'V', 'I', 'X'})},
      {"version 0", patch(good, 6, {0, 0, 0, 0})},
      {"version 3", patch(good, 6, {3, 0, 0, 0})},
      {"negative count", patch(good, 10, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"ends inside an entry", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"ends before the marker", std::vector<uint8_t>(good.begin(), good.begin() + 38)},
      {"custom length beyond the data", truncate(good, 3)},
      {"custom length over the limit", patch(good, 42, {1, 0, 0, 4, 0, 0, 0, 0})},
      {"custom loader refuses", BuildState({{gainID, 0.25}}, &fail)},
      {"custom loader faults", BuildState({{gainID, 0.25}}, &fault)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new instance per case keeps the "loads" count and the starting values independent of the
    // cases before it.
    Instance in(Factory(), ProbeCID().data());
    const std::vector<double> before = values(in);
    StderrCapture err;
    EXPECT_EQ(SetState(in, k.bytes), abi::kResultFalse);
    // Holds even for the cases where the custom loader was reached, so parameter values may only
    // take effect once the whole frame has been accepted.
    EXPECT_EQ(values(in), before);
    // Only a frame that turns out short after the loader ran lets it finish.
    const bool loaderFinished = std::string(k.name) == "custom length beyond the data";
    EXPECT_EQ(Report(in).Get("loads"), loaderFinished ? "1" : "0");
    // The names in the table are compared as strings here and above, so renaming a case changes
    // what is expected of it.
    const bool faulted = std::string(k.name) == "custom loader faults";
    EXPECT_EQ(CountLines(err.Text(), "tarvik: panic in IComponent.setState: probe: fault in LoadCustomState"),
              faulted ? 1 : 0);
  }
}

TEST(StateTest, HostStreamProblems) {
  Instance in(Factory(), ProbeCID().data());
  const std::vector<uint8_t> good = BuildState({{gainID, 0.25}}, nullptr);
  // More than 256 MiB is refused before anything is read.
  HostStream huge(good, {.pretendLength = (int64_t{256} << 20) + 1});
  EXPECT_EQ(in.component->lpVtbl->setState(in.component, huge.get()), abi::kResultFalse);
  EXPECT_EQ(huge.readCalls, 0);
  // A failing read, and a host that claims to have read a negative count.
  HostStream failing(good, {.failReadAt = 0});
  EXPECT_EQ(in.component->lpVtbl->setState(in.component, failing.get()), abi::kResultFalse);
  // The negative count must be treated as a failed read, not added to a length or used as a size.
  HostStream lying(good, {.bogusCountAt = 0, .bogusCount = -4});
  EXPECT_EQ(in.component->lpVtbl->setState(in.component, lying.get()), abi::kResultFalse);
  EXPECT_EQ(in.component->lpVtbl->setState(in.component, nullptr), abi::kResultFalse);
  // 1.0 is the value the gain started with; had one of the refused streams been applied, it would
  // be 0.25.
  EXPECT_DOUBLE_EQ(ParamValue(in, gainID), 1.0);
  // A stream that cannot tell is read to its end in chunks.
  HostStream noTell(good, {.tellFails = true});
  EXPECT_EQ(in.component->lpVtbl->setState(in.component, noTell.get()), abi::kResultOk);
  EXPECT_DOUBLE_EQ(ParamValue(in, gainID), 0.25);
  // A stream that can neither tell nor seek and refuses the read past its end:
  // what it delivered is the state; a refusal before any data is a failure.
  for (abi::tresult answer : {abi::kResultFalse, abi::kNotImplemented}) {
    // Each round stores a different gain, 0.5 and then 0.75, so the second cannot pass on the
    // value the first one left.
    const std::vector<uint8_t> other = BuildState({{gainID, answer == abi::kResultFalse ? 0.5 : 0.75}}, nullptr);
    HostStream refusesEnd(other, {.seekable = false, .failReadAt = 1, .readFailure = answer});
    EXPECT_EQ(in.component->lpVtbl->setState(in.component, refusesEnd.get()), abi::kResultOk) << answer;
    // The first read delivers the whole state and the second is the refused one; there is no retry
    // after it.
    EXPECT_EQ(refusesEnd.readCalls, 2) << answer;
    EXPECT_DOUBLE_EQ(ParamValue(in, gainID), answer == abi::kResultFalse ? 0.5 : 0.75) << answer;
    // Carries a gain of 0.25, which would show up in the check after the loop if it were loaded.
    HostStream refusesAll(good, {.seekable = false, .failReadAt = 0, .readFailure = answer});
    EXPECT_EQ(in.component->lpVtbl->setState(in.component, refusesAll.get()), abi::kResultFalse) << answer;
    // Cut short, the state itself is refused as any short state is.
    std::vector<uint8_t> cut(other.begin(), other.end() - 3);
    HostStream shortThenRefused(cut, {.seekable = false, .failReadAt = 1, .readFailure = answer});
    EXPECT_EQ(in.component->lpVtbl->setState(in.component, shortThenRefused.get()), abi::kResultFalse) << answer;
  }
  EXPECT_DOUBLE_EQ(ParamValue(in, gainID), 0.75);
  // A state without the probe's block still loads its values, but the block is
  // missing for a plug-in that has one: the parameter values are applied and
  // the call reports the missing loader only for plug-ins without one.
  Instance plain(Factory(), PlainCID().data());
  std::string custom = "x";
  HostStream withBlock(BuildState({{0, 0.5}}, &custom));
  // A refusal here does not mean that nothing changed: the value 0.5 is applied all the same,
  // unlike with the corrupt frames of the previous test.
  EXPECT_EQ(plain.component->lpVtbl->setState(plain.component, withBlock.get()), abi::kResultFalse);
  EXPECT_DOUBLE_EQ(ParamValue(plain, 0), 0.5);

  // The stream takes at most 10 bytes per write, less than the 14 bytes before the first entry, so
  // getState has to report the short write.
  HostStream shortWrites(std::vector<uint8_t>{}, {.maxWritePerCall = 10});
  EXPECT_EQ(in.component->lpVtbl->getState(in.component, shortWrites.get()), abi::kResultFalse);
  EXPECT_EQ(in.component->lpVtbl->getState(in.component, nullptr), abi::kResultFalse);
  // Stays set on this instance, so any check that needs a successful save has to come before it.
  in.controller->lpVtbl->setParamNormalized(in.controller, failID, Option(targetSaveState, targetCount));
  HostStream refused;
  EXPECT_EQ(in.component->lpVtbl->getState(in.component, refused.get()), abi::kResultFalse);
}

TEST(StateTest, ControllerStateIsTheComponentStateWithoutAnEditorState) {
  Instance plain(Factory(), PlainCID().data());
  plain.controller->lpVtbl->setParamNormalized(plain.controller, 0, 0.4);
  HostStream component, controller;
  ASSERT_EQ(plain.component->lpVtbl->getState(plain.component, component.get()), abi::kResultOk);
  ASSERT_EQ(plain.controller->lpVtbl->getState(plain.controller, controller.get()), abi::kResultOk);
  EXPECT_EQ(controller.data, component.data);
  // Magic, version, count, one 12-byte entry and the marker make 30 bytes. Without a custom block
  // no length field follows the marker.
  EXPECT_EQ(component.data.size(), 6u + 4 + 4 + 12 + 4);

  Instance other(Factory(), PlainCID().data());
  HostStream back(component.data);
  ASSERT_EQ(other.controller->lpVtbl->setState(other.controller, back.get()), abi::kResultOk);
  EXPECT_DOUBLE_EQ(ParamValue(other, 0), 0.4);
}

// With an editor state, the controller's stream holds the editor's own bytes and no frame: what
// went in comes out unchanged, and bytes the editor does not accept are refused.
TEST(StateTest, EditorStateTravelsThroughTheController) {
  Instance in(Factory(), ProbeCID().data());
  HostStream s(std::vector<uint8_t>{'e', 'd', 'i', 't', 'o', 'r', ':', 'z', 'o', 'o', 'm'});
  ASSERT_EQ(in.controller->lpVtbl->setState(in.controller, s.get()), abi::kResultOk);
  HostStream out;
  ASSERT_EQ(in.controller->lpVtbl->getState(in.controller, out.get()), abi::kResultOk);
  EXPECT_EQ(std::string(out.data.begin(), out.data.end()), "editor:zoom");
  HostStream bad(std::vector<uint8_t>{'x'});
  EXPECT_EQ(in.controller->lpVtbl->setState(in.controller, bad.get()), abi::kResultFalse);
  EXPECT_EQ(in.controller->lpVtbl->setState(in.controller, nullptr), abi::kResultFalse);
}

TEST(StateTest, SetComponentStateActsLikeSetState) {
  Instance a(Factory(), ProbeCID().data()), b(Factory(), ProbeCID().data());
  std::string custom = memoBlock("same");
  const auto bytes = BuildState({{gainID, 0.6}, {latencyID, 0.125}}, &custom);
  // One stream per call, so that no load starts where an earlier one stopped reading.
  HostStream s1(bytes), s2(bytes), s3(bytes);
  // Instance a takes the same bytes through both entry points and b through setState alone; the
  // extra load must not make their values differ.
  ASSERT_EQ(a.controller->lpVtbl->setComponentState(a.controller, s1.get()), abi::kResultOk);
  ASSERT_EQ(a.component->lpVtbl->setState(a.component, s2.get()), abi::kResultOk);
  ASSERT_EQ(b.component->lpVtbl->setState(b.component, s3.get()), abi::kResultOk);
  EXPECT_EQ(values(a), values(b));
  EXPECT_EQ(Report(a).ObservedCall("IEditController.setComponentState").count, 1);
  // The component's setState traces the byte count.
  EXPECT_EQ(Report(a).ObservedCall("IComponent.setState").i[0], static_cast<int64_t>(bytes.size()));
}

TEST(StateTest, LoadingAStateWithAnotherLatencyTellsTheHost) {
  ComponentHandler h;  // outlives the instance that holds it
  Instance in(Factory(), ProbeCID().data());
  in.controller->lpVtbl->setComponentHandler(in.controller, h.get());
  std::string custom = memoBlock("");
  EXPECT_EQ(SetState(in, BuildState({{latencyID, 0.0}}, &custom)), abi::kResultOk);
  EXPECT_EQ(h.CallCount(), 0u);  // unchanged latency
  EXPECT_EQ(SetState(in, BuildState({{latencyID, 0.5}}, &custom)), abi::kResultOk);
  auto calls = h.Calls();
  // Exactly one notification, and its flags equal kLatencyChanged with no other bit set, although
  // the state also carries a custom block.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "restartComponent");
  EXPECT_EQ(calls[0].flags, abi::kLatencyChanged);
}

TEST(StateTest, LoadingAStateDropsAPendingProgramSelection) {
  Instance in(Factory(), ProbeCID().data());
  // Processing has to be on first: with it off, the selection below would be applied at once and
  // nothing would be pending.
  ASSERT_EQ(in.StartProcessing(), abi::kResultOk);
  in.controller->lpVtbl->setParamNormalized(in.controller, programID, Option(2, 3));
  std::string custom = memoBlock("");
  ASSERT_EQ(SetState(in, BuildState({{gainID, 0.7}}, &custom)), abi::kResultOk);
  Block block({2}, {2}, 64);
  // This block would take over a selection that was still pending. Program 2 sets the gain to 0.1,
  // so the 0.7 from the state survives only if loading dropped the selection.
  ASSERT_EQ(in.processor->lpVtbl->process(in.processor, block.Data(64)), abi::kResultOk);
  EXPECT_EQ(Report(in).Get("programs"), "");
  EXPECT_DOUBLE_EQ(ParamValue(in, gainID), 0.7);
}

}  // namespace
}  // namespace bridgetest
