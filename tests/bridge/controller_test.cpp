// The edit controller, the component handler, MIDI mapping and the program list.

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/bridge/support.h"
#include "tests/module/probe.h"

namespace bridgetest {
namespace {

using tarvik::testhost::FromUTF16;
using tarvik::testhost::ToUTF16;
using namespace testmodule;

// GoogleTest builds a new fixture for each test, so parameter values and the probe's call records
// start afresh. The component is never initialised here: the controller has to work without it.
// The instance is a member and therefore outlives the locals of a test body, which matters for
// handlers.
class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(in.Ok()); }
  abi::IEditController* e() { return in.controller; }
  Instance in{Factory(), ProbeCID().data()};
};

TEST_F(ControllerTest, ParameterInfo) {
  ASSERT_EQ(e()->lpVtbl->getParameterCount(e()), 8);  // seven of the probe's and the program parameter
  abi::ParameterInfo info{};
  ASSERT_EQ(e()->lpVtbl->getParameterInfo(e(), 4, &info), abi::kResultOk);
  EXPECT_EQ(info.id, latencyID);
  EXPECT_EQ(FromUTF16(info.title), "Latency");
  EXPECT_EQ(FromUTF16(info.units), "samples");
  // 512 steps mean 513 values, 0 to 512, so a normalized value times 512 is the plain one.
  EXPECT_EQ(info.stepCount, 512);
  EXPECT_EQ(info.flags, abi::kCanAutomate);
  EXPECT_EQ(info.unitId, 0);

  ASSERT_EQ(e()->lpVtbl->getParameterInfo(e(), 7, &info), abi::kResultOk);
  EXPECT_EQ(info.id, programID);
  EXPECT_EQ(FromUTF16(info.title), "Program");
  // Three programs make two steps: they sit at 0, 0.5 and 1.
  EXPECT_EQ(info.stepCount, 2);
  EXPECT_EQ(info.flags, abi::kCanAutomate | abi::kIsList | abi::kIsProgramChange);
  EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, 0.0);

  // A title whose 127th and 128th units would be one surrogate pair stops before it.
  ASSERT_EQ(e()->lpVtbl->getParameterInfo(e(), 5, &info), abi::kResultOk);
  EXPECT_EQ(FromUTF16(info.title, 128), std::string(126, 'a'));
  // The terminator follows the 126 kept units directly. Cutting at 127 would have left half a
  // surrogate pair at the end, which is not valid UTF-16.
  EXPECT_EQ(info.title[126], 0);

  // 8 is the count itself, the first index past the end.
  for (int32_t index : {8, -1, std::numeric_limits<int32_t>::max()})
    EXPECT_EQ(e()->lpVtbl->getParameterInfo(e(), index, &info), abi::kResultFalse) << index;
  EXPECT_EQ(e()->lpVtbl->getParameterInfo(e(), 0, nullptr), abi::kInvalidArgument);
}

TEST_F(ControllerTest, TextsAndConversions) {
  char16_t text[128];
  ASSERT_EQ(e()->lpVtbl->getParamStringByValue(e(), latencyID, 0.5, text), abi::kResultOk);
  EXPECT_EQ(FromUTF16(text), "256");
  ASSERT_EQ(e()->lpVtbl->getParamStringByValue(e(), gainID, 0.25, text), abi::kResultOk);
  EXPECT_EQ(FromUTF16(text), "0.25");
  // 0.5 times 2 steps is program 1, and the text is that program's name instead of a number.
  ASSERT_EQ(e()->lpVtbl->getParamStringByValue(e(), programID, 0.5, text), abi::kResultOk);
  EXPECT_EQ(FromUTF16(text), "Half");
  // A null text buffer is tolerated here, whereas the other null outputs in this test and the one
  // above give kInvalidArgument.
  EXPECT_EQ(e()->lpVtbl->getParamStringByValue(e(), gainID, 0.25, nullptr), abi::kResultOk);
  EXPECT_EQ(e()->lpVtbl->getParamStringByValue(e(), 42, 0.25, text), abi::kResultFalse);

  double value = -1;
  std::u16string s = ToUTF16("128");
  // The reverse direction: 128 / 512 = 0.25.
  ASSERT_EQ(e()->lpVtbl->getParamValueByString(e(), latencyID, s.data(), &value), abi::kResultOk);
  EXPECT_DOUBLE_EQ(value, 0.25);
  s = ToUTF16("quiet");
  // The program is named "Quiet", so the match ignores case. It is program 2 of 0 to 2, hence 2 /
  // 2 = 1.
  ASSERT_EQ(e()->lpVtbl->getParamValueByString(e(), programID, s.data(), &value), abi::kResultOk);
  EXPECT_DOUBLE_EQ(value, 1.0);
  // The -1 lies outside the normalized range, so its survival shows that neither the unreadable
  // nor the null text wrote a result.
  value = -1;
  s = ToUTF16("lots");
  EXPECT_EQ(e()->lpVtbl->getParamValueByString(e(), latencyID, s.data(), &value), abi::kResultFalse);
  EXPECT_EQ(e()->lpVtbl->getParamValueByString(e(), latencyID, nullptr, &value), abi::kResultFalse);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(e()->lpVtbl->getParamValueByString(e(), 42, s.data(), &value), abi::kResultFalse);
  // The text is still "lots", which alone would give kResultFalse; the null output pointer takes
  // precedence.
  EXPECT_EQ(e()->lpVtbl->getParamValueByString(e(), latencyID, s.data(), nullptr), abi::kInvalidArgument);
  // A string of 128 units without a terminator is read no further than its field.
  std::u16string unterminated(128, u'7');
  // 128 sevens are a number far above the 512 maximum, yet the text is accepted. Only the result
  // code is checked.
  EXPECT_EQ(e()->lpVtbl->getParamValueByString(e(), latencyID, unterminated.data(), &value), abi::kResultOk);

  EXPECT_DOUBLE_EQ(e()->lpVtbl->normalizedParamToPlain(e(), latencyID, 0.5), 256);
  EXPECT_DOUBLE_EQ(e()->lpVtbl->plainParamToNormalized(e(), latencyID, 128), 0.25);
  // These calls return a bare double and cannot report an unknown id. The conversions hand the
  // value back unchanged, even 9.0, which is not clamped, and getParamNormalized answers 0.
  EXPECT_DOUBLE_EQ(e()->lpVtbl->normalizedParamToPlain(e(), 42, 0.3), 0.3);
  EXPECT_DOUBLE_EQ(e()->lpVtbl->plainParamToNormalized(e(), 42, 9.0), 9.0);
  EXPECT_DOUBLE_EQ(e()->lpVtbl->getParamNormalized(e(), 42), 0.0);
  // Infinity is clamped to 1 in a conversion, giving the top value 512; setParamNormalized ignores
  // it instead.
  EXPECT_DOUBLE_EQ(e()->lpVtbl->normalizedParamToPlain(e(), latencyID, std::numeric_limits<double>::infinity()), 512);
}

// Three outcomes are kept apart: a finite value out of range is clamped, a value that is not
// finite is accepted but dropped, and an unknown id is refused.
TEST_F(ControllerTest, SetParamNormalizedClampsIgnoresAndRefuses) {
  EXPECT_EQ(e()->lpVtbl->setParamNormalized(e(), gainID, 0.2), abi::kResultOk);
  EXPECT_EQ(e()->lpVtbl->setParamNormalized(e(), gainID, 1.5), abi::kResultOk);
  EXPECT_DOUBLE_EQ(ParamValue(in, gainID), 1.0);
  EXPECT_EQ(e()->lpVtbl->setParamNormalized(e(), gainID, -3), abi::kResultOk);
  EXPECT_DOUBLE_EQ(ParamValue(in, gainID), 0.0);
  // The gain is 0 at this point, so infinity clamped to 1 would show. NaN turned into 0 would not,
  // and is caught by the report below.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(e()->lpVtbl->setParamNormalized(e(), gainID, bad), abi::kResultOk);
    EXPECT_DOUBLE_EQ(ParamValue(in, gainID), 0.0);
  }
  EXPECT_EQ(e()->lpVtbl->setParamNormalized(e(), 42, 0.5), abi::kResultFalse);
  // The processor saw just three changes: 0.2, then 1 for 1.5 and 0 for -3. NaN, infinity and the
  // unknown id never got that far.
  EXPECT_EQ(Report(in).Get("controller"), "0:0.2,0:1,0:0");
  Report::Call c = Report(in).ObservedCall("IEditController.getParamNormalized");
  EXPECT_EQ(c.i[0], gainID);
  EXPECT_DOUBLE_EQ(c.f, 0.0);  // the value being returned
}

// The plug-in holds one reference to the current handler and must give it back on replacement and
// on null. The handlers are locals that go before the fixture's instance, so the closing null also
// keeps the instance from releasing a handler that no longer exists.
TEST_F(ControllerTest, ComponentHandlerReferences) {
  ComponentHandler a, b;
  EXPECT_EQ(e()->lpVtbl->setComponentHandler(e(), a.get()), abi::kResultOk);
  EXPECT_EQ(e()->lpVtbl->setComponentHandler(e(), a.get()), abi::kResultOk);
  EXPECT_EQ(a.refs.load(), 2);  // one reference of ours, however often it is set
  EXPECT_EQ(e()->lpVtbl->setComponentHandler(e(), b.get()), abi::kResultOk);
  EXPECT_EQ(a.refs.load(), 1);
  EXPECT_EQ(b.refs.load(), 2);
  EXPECT_EQ(e()->lpVtbl->setComponentHandler(e(), nullptr), abi::kResultOk);
  EXPECT_EQ(b.refs.load(), 1);
  // The processor is told about the clearing as well: a null handler is recorded as 0.
  EXPECT_EQ(Report(in).ObservedCall("IEditController.setComponentHandler").i[0], 0);
}

TEST_F(ControllerTest, LatencyChangesReachTheHost) {
  ComponentHandler h;
  // The handler has to be in place before the parameter changes, because the notification goes out
  // through it.
  ASSERT_EQ(e()->lpVtbl->setComponentHandler(e(), h.get()), abi::kResultOk);
  ASSERT_EQ(e()->lpVtbl->setParamNormalized(e(), latencyID, 0.5), abi::kResultOk);
  auto calls = h.Calls();
  // The latency goes from 0 to 256 samples, and one change must produce one restart request, not
  // several.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "restartComponent");
  EXPECT_EQ(calls[0].flags, abi::kLatencyChanged);
  EXPECT_EQ(Report(in).Get("notifiers"), "1");
  e()->lpVtbl->setComponentHandler(e(), nullptr);  // before the handler goes
}

TEST_F(ControllerTest, MidiMapping) {
  // Query hands over a reference, which the Release at the end returns.
  auto* m = static_cast<abi::IMidiMapping*>(tarvik::testhost::Query(in.component, abi::IMidiMapping_iid));
  ASSERT_NE(m, nullptr);
  struct Case {
    int32_t bus;
    int16_t channel, controller;
    abi::tresult want;
    uint32_t id;
  };
  // Channels run from 0 to 15 and controllers from 0 to 129, so the rows test both edges of each
  // range. The last three have valid numbers and fail only because of what the processor maps them
  // to.
  const Case cases[] = {
      {0, 0, 7, abi::kResultOk, gainID},
      {0, 0, 129, abi::kResultOk, latencyID},  // pitch bend, the last controller
      {0, 0, 130, abi::kResultFalse, 0},
      {0, 16, 7, abi::kResultFalse, 0},
      {0, -1, 7, abi::kResultFalse, 0},
      {0, 0, -7, abi::kResultFalse, 0},
      {1, 0, 7, abi::kResultFalse, 0},   // only one event input bus
      {-1, 0, 7, abi::kResultFalse, 0},
      {0, 0, 1, abi::kResultFalse, 0},   // mapped to an id that is no parameter
      {0, 0, 2, abi::kResultFalse, 0},   // mapped to the "no parameter" id
      {0, 0, 3, abi::kResultFalse, 0},   // not mapped
  };
  for (const Case& k : cases) {
    // Set again for each row, so an accepted row cannot pass on the id left by the previous one.
    uint32_t id = 12345;
    EXPECT_EQ(m->lpVtbl->getMidiControllerAssignment(m, k.bus, k.channel, k.controller, &id), k.want)
        << k.bus << "/" << k.channel << "/" << k.controller;
    if (k.want == abi::kResultOk) {
      EXPECT_EQ(id, k.id);
    }
  }
  // Bus, channel and controller are those of the first accepted row, leaving the null pointer as
  // the only cause.
  EXPECT_EQ(m->lpVtbl->getMidiControllerAssignment(m, 0, 0, 7, nullptr), abi::kInvalidArgument);
  tarvik::testhost::Release(m);
}

TEST_F(ControllerTest, UnitsAndProgramList) {
  auto* u = static_cast<abi::IUnitInfo*>(tarvik::testhost::Query(in.component, abi::IUnitInfo_iid));
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->lpVtbl->getUnitCount(u), 1);
  abi::UnitInfo unit;
  // Fills the struct with nonzero bytes, so a field or a name terminator that getUnitInfo forgets
  // to write shows up instead of passing as zero.
  std::memset(&unit, 0x33, sizeof unit);
  ASSERT_EQ(u->lpVtbl->getUnitInfo(u, 0, &unit), abi::kResultOk);
  EXPECT_EQ(unit.id, 0);
  // -1 is the VST 3 value for "no parent": this is the root unit.
  EXPECT_EQ(unit.parentUnitId, -1);
  EXPECT_EQ(FromUTF16(unit.name), "Factory");
  EXPECT_EQ(unit.programListId, programListID);
  // Unit and program list indexes out of range give kInvalidArgument, whereas parameter and bus
  // queries answer kResultFalse.
  EXPECT_EQ(u->lpVtbl->getUnitInfo(u, 1, &unit), abi::kInvalidArgument);
  EXPECT_EQ(u->lpVtbl->getUnitInfo(u, 0, nullptr), abi::kInvalidArgument);

  EXPECT_EQ(u->lpVtbl->getProgramListCount(u), 1);
  abi::ProgramListInfo list{};
  ASSERT_EQ(u->lpVtbl->getProgramListInfo(u, 0, &list), abi::kResultOk);
  EXPECT_EQ(list.id, programListID);
  EXPECT_EQ(FromUTF16(list.name), "Factory");
  // Must agree with the program parameter, whose step count is one less.
  EXPECT_EQ(list.programCount, 3);
  EXPECT_EQ(u->lpVtbl->getProgramListInfo(u, 1, &list), abi::kInvalidArgument);

  char16_t name[128];
  ASSERT_EQ(u->lpVtbl->getProgramName(u, programListID, 2, name), abi::kResultOk);
  EXPECT_EQ(FromUTF16(name), "Quiet");
  // A wrong list id or program index is kResultFalse; kInvalidArgument is left for the null
  // buffer.
  EXPECT_EQ(u->lpVtbl->getProgramName(u, programListID + 1, 0, name), abi::kResultFalse);
  EXPECT_EQ(u->lpVtbl->getProgramName(u, programListID, 3, name), abi::kResultFalse);
  EXPECT_EQ(u->lpVtbl->getProgramName(u, programListID, -1, name), abi::kResultFalse);
  EXPECT_EQ(u->lpVtbl->getProgramName(u, programListID, 0, nullptr), abi::kInvalidArgument);

  // The probe's programs carry no attributes and no pitch names, so these calls answer "no" even
  // for a valid list and program.
  EXPECT_EQ(u->lpVtbl->getProgramInfo(u, programListID, 0, "name", name), abi::kResultFalse);
  EXPECT_EQ(u->lpVtbl->hasProgramPitchNames(u, programListID, 0), abi::kResultFalse);
  EXPECT_EQ(u->lpVtbl->getProgramPitchName(u, programListID, 0, 60, name), abi::kResultFalse);
  EXPECT_EQ(u->lpVtbl->getSelectedUnit(u), 0);
  EXPECT_EQ(u->lpVtbl->selectUnit(u, 0), abi::kResultOk);
  // Only the root unit exists, so it is the fixed selection and no other id can be chosen.
  EXPECT_EQ(u->lpVtbl->selectUnit(u, 1), abi::kInvalidArgument);
  int32_t unitId = 0;
  EXPECT_EQ(u->lpVtbl->getUnitByBus(u, abi::kAudio, abi::kInput, 0, 0, &unitId), abi::kResultFalse);
  EXPECT_EQ(u->lpVtbl->setUnitProgramData(u, programListID, 0, nullptr), abi::kNotImplemented);
  tarvik::testhost::Release(u);
}

// Component and controller are two faces of one instance, and a host may initialise and terminate
// both. The controller's calls succeed but are not passed on; otherwise the processor would be set
// up or shut down twice.
TEST_F(ControllerTest, InitializeAndTerminateOfTheControllerFaceDoNothing) {
  EXPECT_EQ(e()->lpVtbl->initialize(e(), nullptr), abi::kResultOk);
  EXPECT_EQ(e()->lpVtbl->terminate(e()), abi::kResultOk);
  // The zero counts prove that neither call reached the processor.
  EXPECT_EQ(Report(in).Get("initialize"), "0 0 0");
  EXPECT_EQ(Report(in).Get("terminate"), "0");
}

}  // namespace
}  // namespace bridgetest
