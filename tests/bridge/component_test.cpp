// IComponent and the configuration half of IAudioProcessor.

#include "tests/bridge/support.h"
#include "tests/module/probe.h"

namespace bridgetest {
namespace {

using tarvik::testhost::FromUTF16;
using tarvik::testhost::StderrCapture;
using namespace testmodule;

constexpr int targets = testmodule::targetCount;

// Picks, through a parameter of the probe, which call is to fail or fault, so the choice travels
// over the same controller entry a host uses. It works before initialize, which the tests below
// rely on. A failed ASSERT here leaves only this helper; the calling test runs on.
void setTarget(Instance& in, uint32_t param, Target t) {
  ASSERT_EQ(in.controller->lpVtbl->setParamNormalized(in.controller, param, Option(t, targets)), abi::kResultOk);
}

TEST(ComponentTest, BusQueries) {
  Instance in(Factory(), ProbeCID().data());
  abi::IComponent* c = in.component;
  // Before initialize the processor is asked afresh.
  EXPECT_EQ(c->lpVtbl->getBusCount(c, abi::kAudio, abi::kInput), 1);
  abi::BusInfo bus{};
  // Before initialize a bus can be counted but not switched: activateBus needs the stored buses.
  // The same call succeeds further down, once initialize has run.
  EXPECT_EQ(c->lpVtbl->activateBus(c, abi::kAudio, abi::kInput, 0, 0), abi::kResultFalse);  // nothing stored yet
  ASSERT_EQ(c->lpVtbl->initialize(c, nullptr), abi::kResultOk);

  struct Case {
    int32_t type, dir, count;
  };
  // An unknown media type (2, -1) or direction (5) counts zero buses; it is not reported as an
  // error.
  for (Case k : {Case{abi::kAudio, abi::kInput, 1}, Case{abi::kAudio, abi::kOutput, 1}, Case{abi::kEvent, abi::kInput, 1},
                 Case{abi::kEvent, abi::kOutput, 1}, Case{2, abi::kInput, 0}, Case{-1, abi::kOutput, 0},
                 Case{abi::kAudio, 5, 0}})
    EXPECT_EQ(c->lpVtbl->getBusCount(c, k.type, k.dir), k.count) << k.type << "/" << k.dir;

  ASSERT_EQ(c->lpVtbl->getBusInfo(c, abi::kAudio, abi::kOutput, 0, &bus), abi::kResultOk);
  EXPECT_EQ(bus.mediaType, abi::kAudio);
  EXPECT_EQ(bus.direction, abi::kOutput);
  EXPECT_EQ(bus.channelCount, 2);
  EXPECT_EQ(FromUTF16(bus.name), "Output");
  EXPECT_EQ(bus.busType, abi::kMain);
  EXPECT_EQ(bus.flags, abi::kDefaultActive);

  // A 200-character name arrives as 127 units and a terminator.
  ASSERT_EQ(c->lpVtbl->getBusInfo(c, abi::kEvent, abi::kInput, 0, &bus), abi::kResultOk);
  EXPECT_EQ(FromUTF16(bus.name, 128), std::string(127, 'b'));
  EXPECT_EQ(bus.name[127], 0);

  // The 99 marks the caller's struct: index 1 is one past the only audio output, and a refused
  // query must leave the struct as it was.
  abi::BusInfo untouched{};
  untouched.channelCount = 99;
  EXPECT_EQ(c->lpVtbl->getBusInfo(c, abi::kAudio, abi::kOutput, 1, &untouched), abi::kResultFalse);
  EXPECT_EQ(untouched.channelCount, 99);
  // Type, direction and index are all valid here, so the null pointer alone causes
  // kInvalidArgument, a different answer from the kResultFalse of a missing bus.
  EXPECT_EQ(c->lpVtbl->getBusInfo(c, abi::kAudio, abi::kOutput, 0, nullptr), abi::kInvalidArgument);

  EXPECT_EQ(c->lpVtbl->activateBus(c, abi::kAudio, abi::kInput, 0, 0), abi::kResultOk);
  EXPECT_EQ(c->lpVtbl->activateBus(c, abi::kAudio, abi::kInput, 1, 1), abi::kResultFalse);
  EXPECT_EQ(c->lpVtbl->activateBus(c, 7, abi::kInput, 0, 1), abi::kResultFalse);
  // Default activity is what the bus was built with, not its current state.
  ASSERT_EQ(c->lpVtbl->getBusInfo(c, abi::kAudio, abi::kInput, 0, &bus), abi::kResultOk);
  EXPECT_EQ(bus.flags, abi::kDefaultActive);
}

TEST(ComponentTest, SpeakerArrangements) {
  Instance in(Factory(), ProbeCID().data());
  ASSERT_EQ(in.component->lpVtbl->initialize(in.component, nullptr), abi::kResultOk);
  abi::IAudioProcessor* p = in.processor;
  abi::SpeakerArrangement stereo = abi::kStereo, mono = abi::kMono;
  // Both entries are stereo, so the "two inputs" case can only be refused for its count, not for a
  // layout.
  abi::SpeakerArrangement two[2] = {abi::kStereo, abi::kStereo};
  struct Case {
    const char* name;
    abi::SpeakerArrangement* in;
    int32_t numIn;
    abi::SpeakerArrangement* out;
    int32_t numOut;
    abi::tresult want;
  };
  // Each row after the first changes one thing in the accepted call, so a wrong answer points at a
  // single check. The null array comes with a count of 1, which would be read through if the
  // pointer were not tested first.
  const Case cases[] = {
      {"stereo to stereo", &stereo, 1, &stereo, 1, abi::kResultOk},
      {"mono input", &mono, 1, &stereo, 1, abi::kResultFalse},
      {"two inputs", two, 2, &stereo, 1, abi::kResultFalse},
      {"no output", &stereo, 1, &stereo, 0, abi::kResultFalse},
      {"negative count", &stereo, -1, &stereo, 1, abi::kResultFalse},
      {"null array", nullptr, 1, &stereo, 1, abi::kResultFalse},
  };
  for (const Case& k : cases)
    EXPECT_EQ(p->lpVtbl->setBusArrangements(p, k.in, k.numIn, k.out, k.numOut), k.want) << k.name;

  // Starts at 0 so that kStereo must have been written by the call. It is read after the refused
  // requests above, mono among them, which must not have altered the layout.
  abi::SpeakerArrangement arr = 0;
  ASSERT_EQ(p->lpVtbl->getBusArrangement(p, abi::kOutput, 0, &arr), abi::kResultOk);
  EXPECT_EQ(arr, abi::kStereo);
  EXPECT_EQ(p->lpVtbl->getBusArrangement(p, abi::kOutput, 1, &arr), abi::kResultFalse);
  EXPECT_EQ(p->lpVtbl->getBusArrangement(p, abi::kOutput, 0, nullptr), abi::kInvalidArgument);

  EXPECT_EQ(p->lpVtbl->canProcessSampleSize(p, abi::kSample32), abi::kResultTrue);
  EXPECT_EQ(p->lpVtbl->canProcessSampleSize(p, abi::kSample64), abi::kResultFalse);
  EXPECT_EQ(p->lpVtbl->canProcessSampleSize(p, -3), abi::kResultFalse);
  EXPECT_EQ(p->lpVtbl->getTailSamples(p), 77u);
  // Any mode number is accepted, even one that means nothing.
  EXPECT_EQ(in.component->lpVtbl->setIoMode(in.component, 12345), abi::kResultOk);
  // Left unset because the call is expected to write no class id: the controller is reached from
  // the same instance as the component, not through a class of its own.
  char cid[16];
  EXPECT_EQ(in.component->lpVtbl->getControllerClassId(in.component, cid), abi::kNotImplemented);
  EXPECT_EQ(in.component->lpVtbl->getRoutingInfo(in.component, nullptr, nullptr), abi::kNotImplemented);
}

// A refused initialize must not use up the instance: once the cause is gone, the same component
// initialises normally.
TEST(ComponentTest, InitializeFailsThenSucceeds) {
  Instance in(Factory(), ProbeCID().data());
  setTarget(in, failID, targetInitialize);
  EXPECT_EQ(in.component->lpVtbl->initialize(in.component, nullptr), abi::kResultFalse);
  setTarget(in, failID, targetNone);
  EXPECT_EQ(in.component->lpVtbl->initialize(in.component, nullptr), abi::kResultOk);
  Report r(in);
  // The leading 2 counts both attempts, the refused one included; an instance that was never
  // initialised reports "0 0 0". The test makes no setupProcessing call, so the other two numbers
  // do not come from a host's setup.
  EXPECT_EQ(r.Get("initialize"), "2 48000 8192");
}

// A fault, unlike the plain refusal set through failID, is a panic inside the processor. It must
// stop at the entry point: the host gets kResultFalse, stderr gets one line naming the entry, and
// the instance can still be used.
TEST(ComponentTest, FaultsAreLoggedAndAnsweredWhileTheInstanceKeepsWorking) {
  struct Case {
    Target target;
    const char* entry;
    std::function<abi::tresult(Instance&)> call;
  };
  const Case cases[] = {
      {targetInitialize, "IComponent.initialize",
       [](Instance& in) { return in.component->lpVtbl->initialize(in.component, nullptr); }},
      {targetSetActive, "IComponent.setActive",
       [](Instance& in) { return in.component->lpVtbl->setActive(in.component, 1); }},
      {targetTerminate, "IComponent.terminate", [](Instance& in) { return in.component->lpVtbl->terminate(in.component); }},
      {targetGetBuses, "IComponent.getBusInfo",
       [](Instance& in) {
         abi::BusInfo b{};
         return in.component->lpVtbl->getBusInfo(in.component, abi::kAudio, abi::kInput, 0, &b);
       }},
  };
  // Every case has its own instance, so one fault cannot influence the next. None is initialised
  // first, so setActive, terminate and getBusInfo must also answer on an instance that never was.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.entry);
    Instance in(Factory(), ProbeCID().data());
    setTarget(in, faultID, k.target);
    StderrCapture err;
    EXPECT_EQ(k.call(in), abi::kResultFalse);
    const std::string text = err.Text();
    // The first count allows a single panic line of any kind; the second requires that line to
    // name this entry, with the colon ending the name so that a longer one does not match.
    EXPECT_EQ(CountLines(text, "tarvik: panic in "), 1) << text;
    EXPECT_EQ(CountLines(text, std::string("tarvik: panic in ") + k.entry + ": "), 1) << text;
    // Still registered and usable.
    setTarget(in, faultID, targetNone);
    // The identical call now succeeds, which shows that the fault left nothing behind that blocks
    // it.
    EXPECT_EQ(k.call(in), abi::kResultOk);
  }
}

TEST(ComponentTest, TerminateRunsOnceAcrossTerminateAndFinalRelease) {
  StderrCapture err;
  {
    // The inner scope ends the instance before stderr is read, so whatever the final release
    // prints is included in the count.
    Instance in(Factory(), ProbeCID().data());
    EXPECT_EQ(in.component->lpVtbl->terminate(in.component), abi::kResultOk);
    EXPECT_EQ(in.component->lpVtbl->terminate(in.component), abi::kResultOk);
    // The second terminate answered kResultOk without reaching the processor, so the count stays
    // at 1.
    EXPECT_EQ(Report(in).Get("terminate"), "1");
  }
  EXPECT_EQ(CountLines(err.Text(), "tarvik: probe: terminate"), 1) << err.Text();
}

// A terminate that fails does not count as done. The final release tries again, and even if that
// fails too it must finish giving up what the instance holds.
TEST(ComponentTest, FailedTerminateIsRetriedAndFinalReleaseStillCompletes) {
  ComponentHandler handler;
  StderrCapture err;
  {
    Instance in(Factory(), ProbeCID().data());
    ASSERT_EQ(in.controller->lpVtbl->setComponentHandler(in.controller, handler.get()), abi::kResultOk);
    // One reference is the handler's own from the start, the other is held by the plug-in.
    EXPECT_EQ(handler.refs.load(), 2);
    // The target stays set until the instance goes, so the attempt made by the final release is
    // refused as well.
    setTarget(in, failID, targetTerminate);
    EXPECT_EQ(in.component->lpVtbl->terminate(in.component), abi::kResultFalse);
    EXPECT_EQ(Report(in).Get("terminate"), "1");
  }
  const std::string text = err.Text();
  // One line comes from the explicit call and one from the final release. Only the second refusal
  // is logged as an error, since a release has no result through which to report it; the first was
  // returned to the caller.
  EXPECT_EQ(CountLines(text, "tarvik: probe: terminate"), 2) << text;
  EXPECT_EQ(CountLines(text, "tarvik: terminate component on final release: probe: terminate refused"), 1) << text;
  EXPECT_EQ(handler.refs.load(), 1);  // released although terminate failed
}

TEST(ComponentTest, LatencyFollowsTheProcessor) {
  Instance in(Factory(), ProbeCID().data());
  EXPECT_EQ(in.processor->lpVtbl->getLatencySamples(in.processor), 0u);
  // The latency parameter has 512 steps, so 0.25 gives 0.25 * 512 = 128 samples. The new figure is
  // visible at once, without initialize or setActive in between.
  ASSERT_EQ(in.controller->lpVtbl->setParamNormalized(in.controller, latencyID, 0.25), abi::kResultOk);
  EXPECT_EQ(in.processor->lpVtbl->getLatencySamples(in.processor), 128u);
}

}  // namespace
}  // namespace bridgetest
