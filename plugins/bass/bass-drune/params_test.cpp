/*
 * Checks the bass parameters from two sides: the display functions called directly with plain
 * values, and the parameter objects driven with normalized values from 0 to 1. Tests that need
 * parameters build their own set with newControls, so no value carries over from one test to the
 * next. Formatting and parsing are tested apart first and then joined, with shown texts fed back
 * through ParseValue. Expected texts are compared exactly, so a change in rounding, sign or
 * decimals fails here.
 */
#include "plugins/bass/bass-drune/params.h"

#include <gtest/gtest.h>

namespace bassdrune {
namespace {

using tarvik::param::CanAutomate;
using tarvik::param::IsList;

// Rows stand in identifier order, because the loop uses one index for the row, the control and the
// expected identifier.
TEST(Params, Table) {
  struct Row {
    const char* name;
    const char* shortName;
    const char* unit;
    double min, max, plainDefault;
    // Steps between choices, not choices: five filter types give 4, the two algorithm types give
    // 1, and 0 marks a continuous range.
    int32_t steps;
    uint32_t flags;
    // Maximum over minimum for the three curved ranges, such as 300 / 30 = 10 for Frequency and
    // 300 / 4 = 75 for Lowcut; the other rows expect 0.
    double logFactor;
  } rows[] = {
      {"Input Level", "Input", "dB", -24, 1, 0, 0, CanAutomate, 0},
      {"Frequency", "Freq", "Hz", 30, 300, 80, 0, CanAutomate, 10},
      {"FilterType", "FilterT", "", 0, 4, 1, 4, CanAutomate | IsList, 0},
      {"Lowcut", "Lowcut", "Hz", 4, 300, 4, 0, CanAutomate, 75},
      {"Algorithm Type", "Algo", "", 0, 1, 0, 1, CanAutomate, 0},
      {"Response", "Response", "ms", 0.0010000000474974513, 1000, 10, 0, CanAutomate, 999999.9375},
      {"HF Level", "HFLevel", "dB", -50, 6, 0, 0, CanAutomate, 0},
      {"Bass Mix", "BassMix", "%", 0, 100, 50, 0, CanAutomate, 0},
      {"Output Level", "Output", "dB", -24, 1, 0, 0, CanAutomate, 0},
  };
  const auto controls = newControls();
  for (uint32_t id = 0; id < controlsCount; ++id) {
    const Row& r = rows[id];
    const tarvik::param::Parameter& p = *controls[id];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(p.ID, id);
    EXPECT_EQ(p.Name, r.name);
    EXPECT_EQ(p.ShortName, r.shortName);
    EXPECT_EQ(p.Unit, r.unit);
    EXPECT_EQ(p.Min, r.min);
    EXPECT_EQ(p.Max, r.max);
    EXPECT_EQ(p.StepCount, r.steps);
    EXPECT_EQ(p.Flags, r.flags);
    EXPECT_EQ(p.UnitID, 0);
    EXPECT_EQ(p.LogarithmicFactor(), r.logFactor);
    // The stored default is a normalized value, so the table's plain default goes through the
    // parameter's own mapping before the exact comparison.
    EXPECT_EQ(p.DefaultValue, p.Normalize(r.plainDefault));
    EXPECT_EQ(p.GetNormalized(), p.DefaultValue);
    EXPECT_TRUE(p.HasFormatter());
    EXPECT_EQ(p.HasParser(), id == filterTypeID || id == lowcutID);  // names: the choice's, and "Disabled"
  }
  // Going through the curve and back need not give exactly 10 in double precision, so the result
  // is narrowed first, as the processor does with it.
  EXPECT_EQ(static_cast<float>(controls[responseID]->GetPlain()), 10.0f);
}

// Calls the functions with plain values, so no parameter mapping can blur the edge cases: the 5 Hz
// limit, halves, and values that change when narrowed to single precision.
TEST(Params, Formatters) {
  struct Case {
    std::string (*f)(double);
    double v;
    const char* want;
  } cases[] = {
      {format, 80, "80"},
      {format, 1000, "1000"},
      {format, 86.5318, "86.53"},
      {format, 0.0123, "0.0123"},
      {format, 0.0010000000474974513, "0.001"},
      {format, 86.535, "86.54"},  // single precision first: 86.53500366
      {formatLevel, 0, "0.0"},
      {formatLevel, -24, "-24.0"},
      {formatLevel, 50, "50.0"},
      {formatLevel, 0.95, "0.9"},  // single 0.94999999
      // Zero has no sign, also where single-precision normalized values
      // land just below it.
      {formatLevel, -0.0, "0.0"},
      {formatLevel, -0.04, "0.0"},
      {formatLevel, -2.384185791015625e-06, "0.0"},
      {formatLevel, -0.05, "-0.1"},  // single -0.0500000007
      {formatLowcut, 4, "Disabled"},
      {formatLowcut, 4.9999, "Disabled"},
      {formatLowcut, 5, "5"},
      {formatLowcut, 123.456, "123.5"},
      {formatAlgorithm, 0, "0"},
      {formatAlgorithm, 1, "1"},
      {formatAlgorithm, 0.5, "0"},
      {formatAlgorithm, 1.5, "2"},
      {formatAlgorithm, 0.6, "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.f(c.v), c.want) << c.v;
}

// Here the text passes through FormatValue, which takes a normalized value and maps it to the
// plain one before formatting.
TEST(Params, TextsOfNormalizedValues) {
  const auto controls = newControls();
  EXPECT_EQ(controls[frequencyID]->FormatValue(controls[frequencyID]->Normalize(86.5318)), "86.53");
  EXPECT_EQ(controls[lowcutID]->FormatValue(0), "Disabled");
  EXPECT_EQ(controls[lowcutID]->FormatValue(1), "300");
  EXPECT_EQ(controls[responseID]->FormatValue(1), "1000");
  EXPECT_EQ(controls[inputLevelID]->FormatValue(0), "-24.0");
  EXPECT_EQ(controls[bassMixID]->FormatValue(0.5), "50.0");
  // Zero dB as a host hands it back after keeping it in single precision.
  EXPECT_EQ(controls[hfLevelID]->FormatValue(0.8928571343421936), "0.0");
  // On the range -24 to 1, zero dB sits at 24 / 25 = 0.96. The single-precision value just below
  // that maps to about -0.0000005 dB, which must not show a minus sign.
  EXPECT_EQ(controls[inputLevelID]->FormatValue(0.9599999785423279), "0.0");
  EXPECT_EQ(controls[outputLevelID]->FormatValue(0.9599999785423279), "0.0");
  // Five choices span four steps, so choice i sits at i / 4.
  for (size_t i = 0; i < filterTypeNames.size(); ++i) {
    EXPECT_EQ(controls[filterTypeID]->FormatValue(i / 4.0), filterTypeNames[i]);
  }
  // The display denormalizes with halves away from zero.
  EXPECT_EQ(controls[algorithmID]->FormatValue(0.5), "1");
}

TEST(Params, TextEntry) {
  const auto controls = newControls();
  // The levels read zero with and without a sign (texts shown before zero
  // lost its sign, and what users type).
  for (const char* zero : {"0.0", "-0.0", "-0"}) {
    // The parsed result is normalized, so it can go straight back into FormatValue.
    auto z = controls[hfLevelID]->ParseValue(zero);
    ASSERT_TRUE(z.has_value()) << zero;
    EXPECT_EQ(controls[hfLevelID]->FormatValue(*z), "0.0") << zero;
  }
  auto v = controls[frequencyID]->ParseValue("120");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, controls[frequencyID]->Normalize(120));
  // Choice names match without regard to case.
  v = controls[filterTypeID]->ParseValue("24 db/oct (linkwitz-riley)");
  ASSERT_TRUE(v.has_value());
  // The name has index 3, and 3 / 4 is 0.75.
  EXPECT_EQ(*v, 0.75);
  EXPECT_FALSE(controls[filterTypeID]->ParseValue("48 dB/Oct").has_value());
  // Lowcut's "Disabled" is its minimum; numbers read as everywhere else.
  for (const char* text : {"Disabled", "disabled", " DISABLED "}) {
    v = controls[lowcutID]->ParseValue(text);
    ASSERT_TRUE(v.has_value()) << text;
    EXPECT_EQ(*v, 0.0) << text;
  }
  v = controls[lowcutID]->ParseValue("40");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, controls[lowcutID]->Normalize(40));
  // The whole text has to fit: part of the word, a word with a unit after it, a number split by a
  // blank and an empty text are all refused.
  for (const char* bad : {"Disable", "Disabled Hz", "off", "4 0", ""}) {
    EXPECT_FALSE(controls[lowcutID]->ParseValue(bad).has_value()) << bad;
  }
}

// A host that lets users type a value shows them the formatter's text first;
// typing that text back must give a value that shows the same text, at every
// position of every parameter.
TEST(Params, EveryShownTextParsesBackToItself) {
  const auto controls = newControls();
  // Both ends are included, giving 4001 positions. On a 25 dB range one step is 0.00625 dB, finer
  // than the one decimal shown, so neighbouring positions often share a text.
  constexpr int positions = 4000;
  for (const auto& p : controls) {
    SCOPED_TRACE(p->Name);
    int failures = 0;
    // Stops after five failures for a parameter, so that one broken formatter does not flood the
    // log.
    for (int i = 0; i <= positions && failures < 5; ++i) {
      const double n = static_cast<double>(i) / positions;
      const std::string text = p->FormatValue(n);
      auto back = p->ParseValue(text);
      // Differing texts still pass if both read as the same number. The unequal fallbacks, 1 and
      // -1, keep two unreadable texts from counting as equal.
      if (!back.has_value()) {
        ADD_FAILURE() << "\"" << text << "\" (at " << n << ") does not parse: " << back.error().Text();
        ++failures;
      } else if (const std::string again = p->FormatValue(*back);
                 again != text && !(tarvik::param::ParseDecimal(again).value_or(1) ==
                                    tarvik::param::ParseDecimal(text).value_or(-1))) {
        ADD_FAILURE() << "\"" << text << "\" (at " << n << ") parses to " << *back << ", shown as \""
                      << p->FormatValue(*back) << "\"";
        ++failures;
      }
    }
  }
}

// Ties go to the even neighbour, so 1.5 and 2.5 both give 2. For -0.5 a negative zero would pass
// too, since it compares equal to 0.
TEST(Params, RoundHalfEven) {
  const double cases[][2] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {0.49, 0}, {0.51, 1}, {3, 3}};
  for (const auto& [v, want] : cases) EXPECT_EQ(roundHalfEven(v), want) << v;
}

}  // namespace
}  // namespace bassdrune
