// Settings, times and automation files as they are written.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/host/vst/automation.h"

namespace tools::host {
namespace {

TEST(Setting, SplitsAtTheFirstEqualsSignAndTrims) {
  // Spaces around the name and value go, while the one inside "Bass Mix" stays.
  auto s = ParseSetting("  Bass Mix = 75 ");
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ(s->name, "Bass Mix");
  EXPECT_EQ(s->value, "75");
  auto eq = ParseSetting("Label=a=b");
  ASSERT_TRUE(eq);
  EXPECT_EQ(eq->value, "a=b");
  // The last two texts hold a NUL, one in the value and one in the name. They need an explicit
  // length, since a view built from a plain literal would end at the NUL.
  for (std::string_view bad : {std::string_view("Frequency"), std::string_view("=80"), std::string_view("Frequency="),
                                std::string_view("  =  "), std::string_view("Gain=4\0\x30", 8),
                                std::string_view("Ga\0in=4", 8)}) {
    EXPECT_FALSE(ParseSetting(bad)) << bad;
  }
}

TEST(Time, ReadsFramesSecondsAndMilliseconds) {
  struct Case {
    const char* text;
    int64_t framesAt48k;
  };
  // "0.5e1s" is 5 seconds, or 240000 frames. "1e14s" gives 4.8e18 frames, still below 2^63, which
  // is about 9.22e18.
  for (Case c : {Case{"0", 0}, Case{"96000", 96000}, Case{"1.5s", 72000}, Case{"250ms", 12000}, Case{"0.5e1s", 240000},
                 Case{"+10", 10}, Case{"9223372036854775806", kLastFrame}, Case{"1e14s", 4800000000000000000}}) {
    auto t = ParseTime(c.text);
    ASSERT_TRUE(t) << c.text << ": " << t.error().Text();
    auto frames = t->FramesAt(48000);
    ASSERT_TRUE(frames) << c.text << ": " << frames.error().Text();
    EXPECT_EQ(*frames, c.framesAt48k) << c.text;
  }
  // "1.5" has no unit and so must be a whole frame count. "nans" and "infs" end in "s" like a time
  // in seconds, but what is left is no decimal number. The last text overflows 64 bits on the
  // negative side.
  for (const char* bad : {"", "s", "1.5", "-1", "-2s", "1.5x", "abc", "1 s", "nans", "infs", "-99999999999999999999"}) {
    EXPECT_FALSE(ParseTime(bad)) << bad;
  }
  // Frames that no 64-bit count reaches are refused when read, seconds when
  // the rate turns them into frames.
  for (const char* late : {"9223372036854775807", "99999999999999999999", "1e400s", "1e99999999999999999999999ms"}) {
    auto t = ParseTime(late);
    ASSERT_FALSE(t) << late;
    EXPECT_THAT(t.error().Text(), ::testing::HasSubstr("does not fit a 64-bit frame count")) << late;
  }
  // 192153584101142 is the first whole second too late at 48000 Hz: it gives 9223372036854816000
  // frames, just above 2^63, while one second less still fits.
  for (const char* late : {"1e20s", "192153584101142s", "1e300s"}) {
    auto t = ParseTime(late);
    ASSERT_TRUE(t) << late;
    auto frames = t->FramesAt(48000);
    ASSERT_FALSE(frames) << late << " gave " << *frames;
    EXPECT_THAT(frames.error().Text(), ::testing::HasSubstr("at 48000 Hz) does not fit a 64-bit frame count")) << late;
  }
}

// Numbers of any length are numbers: beyond a double they become its
// infinities, or the double next to 0 on their side, so that a range check
// still sees where they lie.
TEST(Decimal, ReadsNumbersBeyondWhatADoubleHolds) {
  const std::string fours(400, '4'), nines(309, '9'), zeros(400, '0');
  const double inf = std::numeric_limits<double>::infinity(), tiny = std::numeric_limits<double>::denorm_min();
  struct Case {
    std::string text;
    double value;
    std::string shown;
  };
  // The long "fours" text overflows by itself, but with "e-399" it comes back into range and reads
  // as an ordinary double. In the "12000e-..." case the exponent is capped at -2^40 =
  // -1099511627776, and the four places of 12000 raise it to -1099511627772.
  for (const Case& c : {Case{"1.5", 1.5, "1.5"}, Case{"-0", -0.0, "-0"}, Case{"+00012e-3", 0.012, "0.012"},
                        Case{"0.0e99999999999999999999", 0, "0"}, Case{fours, inf, "4.44444e+399"},
                        Case{"-" + nines, -inf, "-9.99999e+308"}, Case{"0." + zeros + "1", tiny, "1e-401"},
                        Case{"-0." + zeros + "1", -tiny, "-1e-401"}, Case{"12000e-99999999999999999999999", tiny,
                                                                          "1.2e-1099511627772"},
                        Case{fours + "e-399", 4.444444444444445, "4.444444444444445"}, Case{"1e400", inf, "1e+400"}}) {
    auto d = ScanDecimal(c.text);
    ASSERT_TRUE(d) << c.text;
    EXPECT_EQ(d->value, c.value) << c.text;
    // -0.0 equals 0.0, so the comparison above can't see a lost sign.
    EXPECT_EQ(std::signbit(d->value), std::signbit(c.value)) << c.text;
    EXPECT_EQ(d->shown, c.shown) << c.text;
  }
  // "e5" has an exponent but no digits before it, "1e" and "1e+" have no digits after it.
  // Hexadecimal, "nan" and "inf" are refused as well.
  for (const char* bad : {"", "-", ".", "1.2.3", "e5", "1e", "1e+", "0x10", "nan", "inf", "1 2", "12 Hz"}) {
    EXPECT_FALSE(ScanDecimal(bad)) << bad;
  }
}

TEST(Automation, ParsesChangesRampsAndComments) {
  auto pts = ParseAutomation(
      "# a header comment\n"
      "\n"
      "0        Frequency=80\n"
      "2s ramp  Frequency=150   # glide\n"
      "  250ms  FilterType=24 dB/Oct (Linkwitz-Riley)\r\n"
      "96000    Label=C#minor\n",
      "auto.txt");
  ASSERT_TRUE(pts) << pts.error().Text();
  ASSERT_EQ(pts->size(), 4u);
  EXPECT_EQ((*pts)[0].line, 3);
  EXPECT_FALSE((*pts)[0].ramp);
  EXPECT_EQ((*pts)[1].setting.name, "Frequency");
  EXPECT_EQ((*pts)[1].setting.value, "150");
  EXPECT_TRUE((*pts)[1].ramp);
  // The value keeps its inner spaces, and the carriage return of the "\r\n" line end is trimmed
  // away.
  EXPECT_EQ((*pts)[2].setting.value, "24 dB/Oct (Linkwitz-Riley)");
  EXPECT_EQ((*pts)[2].time.FramesAt(48000).value(), 12000);
  // "#" inside a word is part of the value.
  EXPECT_EQ((*pts)[3].setting.value, "C#minor");

  // A byte-order mark before the first line is no part of it.
  auto bom = ParseAutomation("\xEF\xBB\xBF" "0 Bass Mix=40\n", "bom.txt");
  ASSERT_TRUE(bom) << bom.error().Text();
  ASSERT_EQ(bom->size(), 1u);
  EXPECT_EQ((*bom)[0].time.frames, 0);
  // Only the first word is the time, so a name with a space in it needs no quotes.
  EXPECT_EQ((*bom)[0].setting.name, "Bass Mix");
}

TEST(Automation, ErrorsNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The last case has a valid time and "ramp", and its message quotes the setting alone because
  // both are taken off before ParseSetting runs.
  for (Case c : {Case{"0 Frequency=80\nsoon Frequency=90\n", "auto.txt:2: invalid time \"soon\""},
                 Case{"Frequency=80\n", "auto.txt:1: want TIME [ramp] NAME=VALUE"},
                 Case{"\n\n10\n", "auto.txt:3: want TIME [ramp] NAME=VALUE"},
                 Case{"10 Frequency\n", "auto.txt:1: invalid setting \"Frequency\""},
                 Case{"10 ramp Frequency=\n", "auto.txt:1: invalid setting \"Frequency=\": missing value"}}) {
    auto pts = ParseAutomation(c.text, "auto.txt");
    ASSERT_FALSE(pts) << c.text;
    // Compared from the start only, so the hints that follow in some messages can change without
    // breaking the test.
    EXPECT_TRUE(pts.error().Text().starts_with(c.message)) << pts.error().Text();
  }
}

TEST(NormalizedValue, RecognisesOnlyTheNormPrefix) {
  double v = -1;
  // Comparing with true demands both that there is no error and that the form was recognised.
  EXPECT_EQ(ParseNormalizedValue("norm:0.25", v), true);
  EXPECT_EQ(v, 0.25);
  EXPECT_EQ(ParseNormalizedValue("0.25", v), false);
  for (const char* bad : {"norm:", "norm:1.5", "norm:-0.1", "norm:x", "norm:nan"}) {
    // has_value tells an error from a plain "not this form", which is a successful result holding
    // false.
    EXPECT_FALSE(ParseNormalizedValue(bad, v).has_value()) << bad;
  }
}

}  // namespace
}  // namespace tools::host
