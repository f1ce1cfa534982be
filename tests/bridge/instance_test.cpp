// One instance object: its faces, its one count, its handle.

#include <cstring>

#include "tarvik/pkg/plugin/cbridge/bridge.h"
#include "tests/bridge/support.h"
#include "tests/module/probe.h"

namespace bridgetest {
namespace {

using tarvik::testhost::AddRef;
using tarvik::testhost::Query;
using tarvik::testhost::Release;

// Checks that the interfaces of one instance behave as faces of a single object: they share one
// reference count, answer queries for one another and reach the plug-in through one handle. The
// Instance fixture holds three references, so the expected counts start at 3 and each test that
// queries must return to that. The later tests cover the end of life, from the last release to
// calls through a record whose handle is no longer registered. This helper reads the count
// directly and needs the component face, which lies at the start of the bridge's record.
int32_t refCount(void* component) {
  return reinterpret_cast<tarvik::cbridge::Component*>(component)->refCount.load();
}

TEST(InstanceTest, FacesShareOneCount) {
  Instance in(Factory(), ProbeCID().data());
  ASSERT_TRUE(in.Ok());
  EXPECT_EQ(refCount(in.component), 3);  // the three faces the fixture holds

  // Querying the controller from the processor face answers the same controller face.
  void* controller = Query(in.processor, abi::IEditController_iid);
  // Equal addresses matter as well as equal behaviour: a host may compare pointers to tell whether
  // two faces belong to the same object.
  EXPECT_EQ(controller, in.controller);
  EXPECT_EQ(refCount(in.component), 4);
  // FUnknown and IPluginBase both resolve to the component face, whichever face is asked. That
  // gives the object one stable identity pointer.
  for (const abi::IID* iid : {&abi::FUnknown_iid, &abi::IPluginBase_iid, &abi::IComponent_iid}) {
    void* c = Query(in.controller, *iid);
    EXPECT_EQ(c, in.component);
    Release(c);
  }
  void* units = Query(in.component, abi::IUnitInfo_iid);
  void* midi = Query(in.component, abi::IMidiMapping_iid);
  ASSERT_NE(units, nullptr);
  ASSERT_NE(midi, nullptr);
  // The unit face queries through its owner like every other face.
  EXPECT_EQ(Query(units, abi::IAudioProcessor_iid), in.processor);
  // Four from before, one each for the unit and MIDI faces, and one for the processor face queried
  // through the units: 4 + 2 + 1 = 7.
  EXPECT_EQ(refCount(in.component), 7);
  EXPECT_EQ(AddRef(midi), 8u);
  EXPECT_EQ(Release(units), 7u);
  // Two releases for this face, one for the query and one for the AddRef above, taking the count
  // from 7 to 5.
  Release(midi);
  Release(midi);
  // Gives back the reference taken by querying through the units. The pointer equals the
  // fixture's, but the fixture's own reference stays, and the controller's release then brings 4
  // down to 3.
  Release(in.processor);
  Release(controller);
  EXPECT_EQ(refCount(in.component), 3);
}

TEST(InstanceTest, RefusedInterfaces) {
  Instance probe(Factory(), ProbeCID().data());
  Instance plain(Factory(), PlainCID().data());
  ASSERT_TRUE(probe.Ok() && plain.Ok());
  for (const abi::IID* iid : {&abi::IConnectionPoint_iid, &abi::IEditController2_iid,
                              &abi::IAudioPresentationLatency_iid, &abi::IPlugView_iid, &abi::IPluginFactory_iid}) {
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(probe.component->lpVtbl->queryInterface(probe.component, iid->data(), &obj), abi::kNoInterface);
    EXPECT_EQ(obj, nullptr);
  }
  // Without a MIDI mapping or factory programs those faces are not offered.
  for (const abi::IID* iid : {&abi::IMidiMapping_iid, &abi::IUnitInfo_iid}) {
    void* obj = reinterpret_cast<void*>(1);
    // Asked through the controller face here and through the component face above, so refusals are
    // covered from both.
    EXPECT_EQ(plain.controller->lpVtbl->queryInterface(plain.controller, iid->data(), &obj), abi::kNoInterface);
    EXPECT_EQ(obj, nullptr);
  }
  void* obj = nullptr;
  EXPECT_EQ(probe.component->lpVtbl->queryInterface(probe.component, nullptr, &obj), abi::kInvalidArgument);
  EXPECT_EQ(probe.component->lpVtbl->queryInterface(probe.component, abi::IComponent_iid.data(), nullptr),
            abi::kInvalidArgument);
  // Refused queries must add nothing, or the instance would outlive the fixture's releases.
  EXPECT_EQ(refCount(probe.component), 3);
}

// Every instance answers what it reads of the host's transport: the
// processor's own reads plus what the bridge needs to move them to each
// sub-block's start; nothing for a processor that reads none.
TEST(InstanceTest, ProcessContextRequirementsNameWhatTheProcessorReads) {
  Instance probe(Factory(), ProbeCID().data());
  Instance plain(Factory(), PlainCID().data());
  ASSERT_TRUE(probe.Ok() && plain.Ok());
  auto* probeNeeds = static_cast<abi::IProcessContextRequirements*>(Query(probe.controller, abi::IProcessContextRequirements_iid));
  auto* plainNeeds = static_cast<abi::IProcessContextRequirements*>(Query(plain.component, abi::IProcessContextRequirements_iid));
  ASSERT_NE(probeNeeds, nullptr);
  ASSERT_NE(plainNeeds, nullptr);
  // An exact match on the mask: a flag too many fails just as a missing one does.
  EXPECT_EQ(probeNeeds->lpVtbl->getProcessContextRequirements(probeNeeds),
            abi::kNeedContinousTimeSamples | abi::kNeedProjectTimeMusic | abi::kNeedTempo | abi::kNeedTransportState);
  // The face is offered even to a processor that reads no transport and answers 0, unlike the MIDI
  // and unit faces, which are refused when there is nothing behind them.
  EXPECT_EQ(plainNeeds->lpVtbl->getProcessContextRequirements(plainNeeds), 0u);
  // One more face on the one count, querying like the others.
  EXPECT_EQ(refCount(probe.component), 4);
  EXPECT_EQ(Query(probeNeeds, abi::IAudioProcessor_iid), probe.processor);
  // The query through the requirements face raised the count to 5, so this release answers 4 and
  // the next one 3.
  EXPECT_EQ(Release(probe.processor), 4u);
  EXPECT_EQ(Release(probeNeeds), 3u);
  Release(plainNeeds);
}

TEST(InstanceTest, LastReleaseThroughAnyFaceDestroysOnce) {
  tarvik::testhost::StderrCapture err;
  void* obj = nullptr;
  const auto cid = ProbeCID();
  ASSERT_EQ(Factory()->lpVtbl->createInstance(Factory(), reinterpret_cast<const char*>(cid.data()),
                                              abi::IComponent_iid.data(), &obj),
            abi::kResultOk);
  void* controller = Query(obj, abi::IEditController_iid);
  // The component reference goes first although it was the one created, to show that no face is
  // special: the controller alone keeps the object alive.
  EXPECT_EQ(Release(obj), 1u);
  EXPECT_EQ(err.Text(), "");  // still alive
  EXPECT_EQ(Release(controller), 0u);
  // The test never calls terminate itself, so the line must come from destruction, and exactly one
  // line means it ran once.
  EXPECT_EQ(CountLines(err.Text(), "tarvik: probe: terminate 1"), 1);
}

TEST(InstanceTest, HandlesAreNeverReused) {
  uintptr_t first;
  {
    // The inner scope destroys this instance before the next is created, so its handle is free by
    // then and could be handed out again.
    Instance a(Factory(), PlainCID().data());
    first = HandleOf(a.component);
    EXPECT_NE(first, 0u);
  }
  Instance b(Factory(), PlainCID().data());
  // Expecting exactly the next number relies on no other instance being created in between.
  // Without reuse, a late call with an old handle finds nothing instead of reaching a stranger's
  // plug-in.
  EXPECT_EQ(HandleOf(b.component), first + 1);
}

// An instance record carrying a handle that is not (or no longer) registered,
// as a host holding a stale object would call it.
class StaleRecord {
 public:
  // Starts from a byte copy of a live record, so the function tables are real. The copied back
  // pointers still lead to the live record, and each must be turned to this copy; one left alone
  // would let a call through that face find the live handle and succeed.
  StaleRecord(abi::IComponent* live, uintptr_t handle) {
    std::memcpy(static_cast<void*>(&rec), live, sizeof rec);
    rec.componentHandle = handle;
    rec.audioProcessor.component = &rec;
    rec.editController.component = &rec;
    rec.midiMapping.component = &rec;
    rec.contextRequirements.component = &rec;
    rec.programs.owner = reinterpret_cast<abi::FUnknown*>(&rec);
    // The unit face carries the handle a second time, apart from componentHandle, so both must be
    // replaced.
    rec.programs.componentID = handle;
    // The record is a plain member, not a heap object of the bridge. A high count keeps a stray
    // release from reaching zero and trying to free it.
    rec.refCount.store(1000);
  }
  // The component face is the start of the record, so the record's own address serves; the faces
  // below need the address of their member.
  abi::IComponent* component() { return reinterpret_cast<abi::IComponent*>(&rec); }
  abi::IAudioProcessor* processor() { return reinterpret_cast<abi::IAudioProcessor*>(&rec.audioProcessor); }
  abi::IEditController* controller() { return reinterpret_cast<abi::IEditController*>(&rec.editController); }
  abi::IUnitInfo* units() { return reinterpret_cast<abi::IUnitInfo*>(&rec.programs); }
  abi::IMidiMapping* midi() { return reinterpret_cast<abi::IMidiMapping*>(&rec.midiMapping); }
  abi::IProcessContextRequirements* requirements() {
    return reinterpret_cast<abi::IProcessContextRequirements*>(&rec.contextRequirements);
  }

 private:
  tarvik::cbridge::Component rec;
};

TEST(InstanceTest, UnregisteredHandlesAnswerTheirNeutralValues) {
  uintptr_t stale;
  {
    Instance gone(Factory(), ProbeCID().data());
    stale = HandleOf(gone.component);
  }
  // Created after the other instance is gone, so a reused handle would make the stale one point
  // here. It lends its bytes to the records and is checked at the end of each pass for side
  // effects.
  Instance live(Factory(), ProbeCID().data());
  ASSERT_TRUE(live.Ok());
  // Three ways to miss: a handle that was once valid, zero, and 2^40, far beyond any count reached
  // here.
  for (uintptr_t handle : {stale, uintptr_t{0}, uintptr_t{1} << 40}) {
    SCOPED_TRACE(handle);
    StaleRecord r(live.component, handle);
    abi::IComponent* c = r.component();
    abi::IAudioProcessor* p = r.processor();
    abi::IEditController* e = r.controller();
    // A working stream, handler and block are passed below, so those refusals come from the handle
    // and not from a null argument.
    HostStream stream(BuildState({}, nullptr));
    ComponentHandler handler;
    abi::BusInfo bus{};
    abi::ParameterInfo info{};
    abi::ProcessSetup setup{0, 0, 64, 48000};
    Block block({2}, {2}, 64);
    abi::SpeakerArrangement arr = 0;
    double value = 0;
    char16_t text[128] = {u'1', 0};

    EXPECT_EQ(c->lpVtbl->initialize(c, nullptr), abi::kResultFalse);
    EXPECT_EQ(c->lpVtbl->terminate(c), abi::kResultFalse);
    EXPECT_EQ(c->lpVtbl->setIoMode(c, 0), abi::kResultFalse);
    EXPECT_EQ(c->lpVtbl->getBusCount(c, abi::kAudio, abi::kInput), 0);
    EXPECT_EQ(c->lpVtbl->getBusInfo(c, abi::kAudio, abi::kInput, 0, &bus), abi::kResultFalse);
    EXPECT_EQ(c->lpVtbl->activateBus(c, abi::kAudio, abi::kInput, 0, 1), abi::kResultFalse);
    EXPECT_EQ(c->lpVtbl->setActive(c, 1), abi::kResultFalse);
    EXPECT_EQ(c->lpVtbl->setState(c, stream.get()), abi::kResultFalse);
    EXPECT_EQ(c->lpVtbl->getState(c, stream.get()), abi::kResultFalse);
    EXPECT_EQ(p->lpVtbl->setBusArrangements(p, &arr, 1, &arr, 1), abi::kResultFalse);
    EXPECT_EQ(p->lpVtbl->getBusArrangement(p, abi::kInput, 0, &arr), abi::kResultFalse);
    EXPECT_EQ(p->lpVtbl->canProcessSampleSize(p, abi::kSample32), abi::kResultFalse);
    EXPECT_EQ(p->lpVtbl->getLatencySamples(p), 0u);
    EXPECT_EQ(p->lpVtbl->getTailSamples(p), 0u);
    EXPECT_EQ(p->lpVtbl->setupProcessing(p, &setup), abi::kResultFalse);
    EXPECT_EQ(p->lpVtbl->setProcessing(p, 1), abi::kResultFalse);
    EXPECT_EQ(p->lpVtbl->process(p, block.Data(64)), abi::kResultFalse);
    EXPECT_EQ(e->lpVtbl->setComponentState(e, stream.get()), abi::kResultFalse);
    EXPECT_EQ(e->lpVtbl->setState(e, stream.get()), abi::kResultFalse);
    EXPECT_EQ(e->lpVtbl->getState(e, stream.get()), abi::kResultFalse);
    EXPECT_EQ(e->lpVtbl->getParameterCount(e), 0);
    EXPECT_EQ(e->lpVtbl->getParameterInfo(e, 0, &info), abi::kResultFalse);
    EXPECT_EQ(e->lpVtbl->getParamStringByValue(e, 0, 0.5, text), abi::kResultFalse);
    EXPECT_EQ(e->lpVtbl->getParamValueByString(e, 0, text, &value), abi::kResultFalse);
    // The conversions have no result code to fail with, so they hand the input back unchanged,
    // even 7.5, which is no normalized value.
    EXPECT_EQ(e->lpVtbl->normalizedParamToPlain(e, 0, 0.25), 0.25);
    EXPECT_EQ(e->lpVtbl->plainParamToNormalized(e, 0, 7.5), 7.5);
    EXPECT_EQ(e->lpVtbl->getParamNormalized(e, 0), 0.0);
    EXPECT_EQ(e->lpVtbl->setParamNormalized(e, 0, 0.5), abi::kResultFalse);
    EXPECT_EQ(e->lpVtbl->setComponentHandler(e, handler.get()), abi::kResultFalse);
    // A refused handler must not keep an added reference, or the host's object would leak.
    EXPECT_EQ(handler.refs.load(), 1);
    EXPECT_EQ(e->lpVtbl->createView(e, "editor"), nullptr);
    // The optional faces are not offered for a handle that finds nothing.
    void* obj = reinterpret_cast<void*>(1);
    // Whether these faces exist depends on the plug-in, so the query has to look the handle up and
    // refuses when it finds none.
    EXPECT_EQ(c->lpVtbl->queryInterface(c, abi::IUnitInfo_iid.data(), &obj), abi::kNoInterface);
    EXPECT_EQ(c->lpVtbl->queryInterface(c, abi::IMidiMapping_iid.data(), &obj), abi::kNoInterface);
    abi::ProgramListInfo list{};
    EXPECT_EQ(r.units()->lpVtbl->getProgramListCount(r.units()), 0);
    EXPECT_EQ(r.units()->lpVtbl->getProgramListInfo(r.units(), 0, &list), abi::kResultFalse);
    EXPECT_EQ(r.units()->lpVtbl->getProgramName(r.units(), testmodule::programListID, 0, text), abi::kResultFalse);
    uint32_t id = 0;
    EXPECT_EQ(r.midi()->lpVtbl->getMidiControllerAssignment(r.midi(), 0, 0, 7, &id), abi::kResultFalse);
    EXPECT_EQ(r.requirements()->lpVtbl->getProcessContextRequirements(r.requirements()), 0u);
    // Nothing of the live instance was touched.
    EXPECT_EQ(ParamValue(live, testmodule::gainID), 1.0);
  }
}

}  // namespace
}  // namespace bridgetest
