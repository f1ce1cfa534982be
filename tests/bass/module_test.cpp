// What a host sees of the module before it processes anything: the vendor,
// the class, the parameters with their texts, and the sample rates it takes.

#include <cmath>
#include <cstring>
#include <limits>

#include "plugins/bass/bass-drune/plugin.h"
#include "tests/bass/support.h"

namespace basstest {
namespace {

using tarvik::testhost::FromChar8;
using tarvik::testhost::FromUTF16;

// The factory is a table of function pointers, so every call through lpVtbl passes the object
// again as its first argument. The ASSERT lines guard what later lines depend on, such as a
// non-null factory, while a failed EXPECT lets the other fields still be checked.
TEST(Module, VendorAndClass) {
  ASSERT_TRUE(BassModule().Ok()) << BassModule().Error();
  abi::IPluginFactory* f = Factory();
  ASSERT_NE(f, nullptr);
  abi::PFactoryInfo info{};
  ASSERT_EQ(f->lpVtbl->getFactoryInfo(f, &info), abi::kResultOk);
  EXPECT_EQ(FromChar8(info.vendor, sizeof info.vendor), "Orvane");
  EXPECT_EQ(FromChar8(info.url, sizeof info.url), bassdrune::vendorURL);
  EXPECT_EQ(FromChar8(info.email, sizeof info.email), "");
  EXPECT_EQ(info.flags, 16);

  // With exactly one class, index 0 below is the only valid one.
  ASSERT_EQ(f->lpVtbl->countClasses(f), 1);
  abi::PClassInfo c{};
  ASSERT_EQ(f->lpVtbl->getClassInfo(f, 0, &c), abi::kResultOk);
  EXPECT_EQ(FromChar8(c.name, sizeof c.name), "Bass Drune");
  EXPECT_EQ(FromChar8(c.category, sizeof c.category), "Audio Module Class");
  EXPECT_EQ(c.cardinality, 2147483647);
  EXPECT_EQ(std::memcmp(c.cid, BassCID().data(), 16), 0);
  // The 16 bytes must have the form of a version 4 UUID: the high half of byte 6 is 4, and the top
  // two bits of byte 8 are 10, so byte 8 lies between 0x80 and 0xBF.
  EXPECT_EQ(c.cid[6] & 0xF0, 0x40);
  EXPECT_EQ(c.cid[8] & 0xC0, 0x80);

  BassInstance in;
  EXPECT_TRUE(in.Ok());
}

TEST(Module, Parameters) {
  BassInstance in;
  ASSERT_TRUE(in.Ok());
  abi::IEditController* ec = in.controller;
  ASSERT_EQ(ec->lpVtbl->getParameterCount(ec), 10);
  struct Row {
    uint32_t id;
    const char *title, *shortTitle, *units;
    // 0 means a continuous parameter; n means n + 1 values, so 4 gives five choices at 0, 0.25,
    // 0.5, 0.75 and 1.
    int32_t steps;
    int32_t flags;
    // In the parameter's own units, not 0 to 1; the loop converts it with the controller's own
    // mapping, so the comparison can be exact.
    double plainDefault;
  } rows[] = {
      {0, "Input Level", "Input", "dB", 0, 1, 0},
      {1, "Frequency", "Freq", "Hz", 0, 1, 80},
      {2, "FilterType", "FilterT", "", 4, 1 | 8, 1},
      {3, "Lowcut", "Lowcut", "Hz", 0, 1, 4},
      {4, "Algorithm Type", "Algo", "", 1, 1, 0},
      {5, "Response", "Response", "ms", 0, 1, 10},
      {6, "HF Level", "HFLevel", "dB", 0, 1, 0},
      {7, "Bass Mix", "BassMix", "%", 0, 1, 50},
      {8, "Output Level", "Output", "dB", 0, 1, 0},
      {9, "Program", "Program", "", 4, 1 | 8 | 0x8000, 0},
  };
  // Rows are matched by index, so they must stay in the order the controller lists its parameters.
  // A new parameter also changes the count above, this bound and the out-of-range index below.
  for (int i = 0; i < 10; ++i) {
    const Row& r = rows[i];
    abi::ParameterInfo p{};
    ASSERT_EQ(ec->lpVtbl->getParameterInfo(ec, i, &p), abi::kResultOk);
    SCOPED_TRACE(r.title);
    EXPECT_EQ(p.id, r.id);
    EXPECT_EQ(FromUTF16(p.title), r.title);
    EXPECT_EQ(FromUTF16(p.shortTitle), r.shortTitle);
    EXPECT_EQ(FromUTF16(p.units), r.units);
    EXPECT_EQ(p.stepCount, r.steps);
    EXPECT_EQ(p.flags, r.flags);
    EXPECT_EQ(p.unitId, 0);
    EXPECT_EQ(p.defaultNormalizedValue, ec->lpVtbl->plainParamToNormalized(ec, r.id, r.plainDefault));
    // A fresh instance must already hold the default it advertises.
    EXPECT_EQ(Get(in, r.id), p.defaultNormalizedValue);
  }
  // Valid indices are 0 to 9, so 10 is the first that must be refused.
  abi::ParameterInfo none{};
  EXPECT_EQ(ec->lpVtbl->getParameterInfo(ec, 10, &none), abi::kResultFalse);
}

TEST(Module, ParameterTexts) {
  BassInstance in;
  abi::IEditController* ec = in.controller;
  struct Case {
    uint32_t id;
    // Between steps the text is that of a whole step: 0.5 on the two-valued parameter 4 reads "1".
    double normalized;
    const char* text;
  } cases[] = {
      {1, ec->lpVtbl->plainParamToNormalized(ec, 1, 86.5318), "86.53"},
      {1, 0, "30"},
      {1, 1, "300"},
      {3, 0, "Disabled"},
      {3, 1, "300"},
      {4, 0, "0"},
      {4, 0.5, "1"},
      {5, 1, "1000"},
      {5, 0, "0.001"},
      {0, 0, "-24.0"},
      {0, ec->lpVtbl->plainParamToNormalized(ec, 0, 0), "0.0"},
      {7, 1, "100.0"},
      {2, 0.25, "12 dB/Oct (Linkwitz-Riley)"},
      {2, 1, "30 dB/Oct (Butterworth)"},
      {9, 1, "Klöppelwind"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(in, c.id, c.normalized), c.text) << c.id << " " << c.normalized;

  auto parse = [&](uint32_t id, const char* text, double& out) {
    std::u16string s = tarvik::testhost::ToUTF16(text);
    return ec->lpVtbl->getParamValueByString(ec, id, s.data(), &out);
  };
  // Outside the normalized range, so a first parse that succeeds without writing its result is
  // caught.
  double v = -1;
  ASSERT_EQ(parse(1, "120", v), abi::kResultOk);
  EXPECT_EQ(v, ec->lpVtbl->plainParamToNormalized(ec, 1, 120));
  // Matching ignores case, and the third of five choices gives 2 / 4 = 0.5.
  ASSERT_EQ(parse(2, "18 db/oct (butterworth)", v), abi::kResultOk);
  EXPECT_EQ(v, 0.5);
  ASSERT_EQ(parse(3, "Disabled", v), abi::kResultOk);  // what Lowcut shows at its minimum
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(ec->lpVtbl->normalizedParamToPlain(ec, 1, 1), 300);
}

TEST(Module, SampleRates) {
  // The lower limit is exclusive: 600 is refused here and 600.0001 accepted below. NaN needs its
  // own case because every ordered comparison with it is false, so a plain "too low" test would
  // let it through.
  for (double rate : {600.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.0}) {
    BassInstance in;
    ASSERT_EQ(in.component->lpVtbl->initialize(in.component, nullptr), abi::kResultOk);
    abi::ProcessSetup setup{abi::kRealtime, abi::kSample32, 512, rate};
    EXPECT_EQ(in.processor->lpVtbl->setupProcessing(in.processor, &setup), abi::kResultFalse) << rate;
  }
  for (double rate : {600.0001, 44100.0, 48000.0, 96000.0, 192000.0}) {
    BassInstance in;
    EXPECT_EQ(in.StartProcessing(rate, 256), abi::kResultOk) << rate;
  }
  BassInstance in;
  abi::IAudioProcessor* ap = in.processor;
  EXPECT_EQ(ap->lpVtbl->canProcessSampleSize(ap, abi::kSample32), abi::kResultTrue);
  EXPECT_EQ(ap->lpVtbl->canProcessSampleSize(ap, abi::kSample64), abi::kResultFalse);
  EXPECT_EQ(ap->lpVtbl->getLatencySamples(ap), 0u);
  EXPECT_EQ(ap->lpVtbl->getTailSamples(ap), 0u);
  // A speaker arrangement is a bit mask with one bit per speaker, so 3 means two channels.
  abi::SpeakerArrangement stereo = 3;
  EXPECT_EQ(ap->lpVtbl->setBusArrangements(ap, &stereo, 1, &stereo, 1), abi::kResultOk);
}

}  // namespace
}  // namespace basstest
