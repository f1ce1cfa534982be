/*
 * Exercises parameters from building to use: value mapping, text formatting and parsing,
 * validation, choice lists, the registry and smoothing. Tests build a parameter through a Builder
 * chain and then check the numbers or text it gives back, where normalized values run from 0 to 1
 * and plain values over the parameter's own range. Chains expected to be valid mostly go through
 * mustBuild; TryBuild is called directly where the error is under test, because it hands back a
 * parameter along with the error. Several checks compare the exact error text, so a change of
 * wording fails here too.
 */
#include "tarvik/pkg/framework/param/param.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace tarvik::param {
namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// EXPECT is used because ASSERT needs a function returning void. A build error marks the test as
// failed, but p is still returned and the caller runs on.
ParameterPtr mustBuild(Builder b) {
  auto [p, err] = b.TryBuild();
  EXPECT_FALSE(err) << err.Text();
  return p;
}

TEST(Mapping, LinearAndDegenerateRanges) {
  // The range is 48 wide, so plain 0 lies 24/48 = 0.5 of the way up and 0.75 maps back to -24 + 36
  // = 12. Input outside the range is clamped, and NaN lands on the lower end in both directions.
  auto p = mustBuild(New(1, "Gain").Range(-24, 24));
  EXPECT_DOUBLE_EQ(p->Normalize(0), 0.5);
  EXPECT_DOUBLE_EQ(p->Normalize(-100), 0);
  EXPECT_DOUBLE_EQ(p->Normalize(100), 1);
  EXPECT_DOUBLE_EQ(p->Denormalize(0.75), 12);
  EXPECT_DOUBLE_EQ(p->Denormalize(2), 24);
  EXPECT_DOUBLE_EQ(p->Denormalize(nan), -24);
  EXPECT_EQ(p->Normalize(nan), 0);

  // A continuous parameter whose range is empty or inverted maps everything to 0.
  for (auto [min, max] : {std::pair{5.0, 5.0}, std::pair{5.0, 1.0}}) {
    // The error comes with a parameter that must still map without surprises. Plain linear
    // arithmetic would divide by zero for 5..5, and for 5..1 it would put 3 at (3 - 5) / (1 - 5) =
    // 0.5 instead of 0.
    auto [q, err] = New(2, "Flat").Range(min, max).TryBuild();
    EXPECT_TRUE(base::Is(err, ErrInvalidRange));
    for (double plain : {-10.0, 1.0, 3.0, 5.0, 100.0}) EXPECT_EQ(q->Normalize(plain), 0) << min << ".." << max;
  }
}

TEST(Mapping, SteppedRoundsOnlyWhenDenormalizing) {
  auto p = mustBuild(New(1, "Order").Range(0, 4).Steps(4));
  EXPECT_EQ(p->Denormalize(0.125), 1);  // 0.5 steps rounds away from zero
  EXPECT_EQ(p->Denormalize(0.1), 0);
  // 0.374 * 4 = 1.496 steps, just short of the 1.5 that would round up to 2.
  EXPECT_EQ(p->Denormalize(0.374), 1);
  EXPECT_EQ(p->Denormalize(1), 4);
  EXPECT_EQ(p->Normalize(2.5), 0.625);  // no snapping to a step
  EXPECT_EQ(p->Normalize(9), 1);

  auto shifted = mustBuild(New(2, "Shifted").Range(1, 5).Steps(4));
  // A minimum other than 0 shows that the offset is applied both ways: 0.5 * 4 = 2 steps above 1
  // is 3, and (2 - 1) / 4 = 0.25.
  EXPECT_EQ(shifted->Denormalize(0.5), 3);
  EXPECT_EQ(shifted->Normalize(2), 0.25);
}

TEST(Mapping, LogarithmicIsExactAtEndsAndInverts) {
  // The midpoint check below follows log(1 + 10 * t) / log(11), with t the position within the
  // range: 165 gives t = 135 / 270 = 0.5, hence log(6) / log(11), about 0.747. The four end checks
  // use EXPECT_EQ, so not even a rounding error in the last bit is accepted there.
  auto p = mustBuild(New(1, "Frequency").Range(30, 300).Logarithmic(10));
  EXPECT_EQ(p->Normalize(30), 0);
  EXPECT_EQ(p->Normalize(300), 1);
  EXPECT_EQ(p->Denormalize(0), 30);
  EXPECT_EQ(p->Denormalize(1), 300);
  // Midway through the plain range lies well past the middle of the dial.
  EXPECT_NEAR(p->Normalize(165), std::log(6.0) / std::log(11.0), 1e-15);
  // 0 and 1 are left out because the strict bounds below hold only inside the range.
  for (int i = 1; i < 100; ++i) {
    const double n = i / 100.0;
    const double plain = p->Denormalize(n);
    EXPECT_GT(plain, 30);
    EXPECT_LT(plain, 300);
    EXPECT_NEAR(p->Normalize(plain), n, 1e-12) << n;
  }
  // Plain values keep rising with the normalized value.
  EXPECT_LT(p->Denormalize(0.2), p->Denormalize(0.3));
}

TEST(Values, SetNormalizedClampsAndIgnoresNonFinite) {
  auto p = mustBuild(New(1, "Mix").Default(0.3));
  // Default takes a plain value; on the initial range 0..1 it equals the normalized one.
  EXPECT_DOUBLE_EQ(p->GetNormalized(), 0.3);
  EXPECT_DOUBLE_EQ(p->DefaultValue, 0.3);
  // Non-finite input leaves the stored value alone, unlike Normalize, which turns NaN into 0.
  // Finite input outside the range is clamped instead, as the calls after the loop show.
  for (double bad : {nan, inf, -inf}) {
    p->SetNormalized(bad);
    EXPECT_DOUBLE_EQ(p->GetNormalized(), 0.3);
    p->SetPlain(bad);
    EXPECT_DOUBLE_EQ(p->GetNormalized(), 0.3);
  }
  p->SetNormalized(-0.5);
  EXPECT_EQ(p->GetNormalized(), 0);
  p->SetNormalized(7);
  EXPECT_EQ(p->GetNormalized(), 1);

  auto hz = mustBuild(New(2, "Cut").Range(20, 220));
  hz->SetPlain(70);
  // (70 - 20) / 200 = 0.25.
  EXPECT_DOUBLE_EQ(hz->GetNormalized(), 0.25);
  EXPECT_DOUBLE_EQ(hz->GetPlain(), 70);
}

TEST(Values, FormatValue) {
  auto cont = mustBuild(New(1, "Level").Range(-24, 24));
  // Continuous parameters print two decimals, and stepped ones print a whole number.
  EXPECT_EQ(cont->FormatValue(0.5), "0.00");
  EXPECT_EQ(cont->FormatValue(1), "24.00");
  EXPECT_EQ(cont->FormatValue(0.25), "-12.00");
  auto stepped = mustBuild(New(2, "Order").Range(1, 5).Steps(4));
  EXPECT_EQ(stepped->FormatValue(0.5), "3");
  // The formatter receives the plain value 0.5 * 10 = 5, not the normalized 0.5. The second
  // argument is the parser, left null here.
  auto custom = mustBuild(New(3, "Custom").Range(0, 10).Formatter(
      [](double v) { return std::to_string(static_cast<int>(v)) + " units"; }, nullptr));
  EXPECT_EQ(custom->FormatValue(0.5), "5 units");
}

TEST(Values, ParseValueReadsDecimalNumbers) {
  auto p = mustBuild(New(1, "Level").Range(-10, 10));
  struct Case {
    const char* text;
    double plain;
  };
  // Numbers too small for a double are accepted as 0, whatever their sign. 100 lies above the
  // range and ends up at its maximum, 10.
  const Case good[] = {{"0", 0},   {"5", 5},      {"+2.5", 2.5}, {"-7.5", -7.5}, {".5", 0.5},
                       {"5.", 5},  {"1e-1", 0.1}, {"2E0", 2},    {"-1e+0", -1},  {"1e-400", 0}, {"-1e-99999", 0},
                       {"100", 10}};
  for (const Case& c : good) {
    auto n = p->ParseValue(c.text);
    // The text after << is evaluated only when the assertion fails, so n.error() is not touched
    // while n holds a value.
    ASSERT_TRUE(n.has_value()) << c.text << ": " << n.error().Text();
    // ParseValue returns a normalized value, so the expected plain number goes through Normalize
    // first.
    EXPECT_DOUBLE_EQ(*n, p->Normalize(c.plain)) << c.text;
  }
  // The whole text has to be one decimal number. Surrounding spaces, an exponent without digits, a
  // decimal comma, and the inf, nan and hexadecimal forms that strtod accepts are all refused.
  const char* bad[] = {"", " 1", "1 ", "abc", "1e", "e5", ".", "-", "+-1", "--1", "1.2.3", "inf", "nan", "0x10",
                       "1,5"};
  for (const char* text : bad) {
    auto n = p->ParseValue(text);
    ASSERT_FALSE(n.has_value()) << text;
    EXPECT_TRUE(base::Is(n.error(), ErrInvalidNumber)) << text;
  }
  EXPECT_EQ(p->ParseValue("1x").error().Text(), "invalid number: \"1x\"");
  // Overflow is an error with its own wording, whereas underflow above is read as 0.
  EXPECT_EQ(p->ParseValue("1e999").error().Text(), "invalid number: \"1e999\" is out of range");
  EXPECT_EQ(p->ParseValue("-1e99999").error().Text(), "invalid number: \"-1e99999\" is out of range");
}

TEST(Values, ParseValueUsesTheParser) {
  const base::Error mine = base::Error::New("not a frequency");
  // The parser returns a plain value, so 50 on 0..100 becomes 0.5. It replaces the built-in number
  // reading completely: "50" is a valid number, yet it fails because this parser does not know it.
  auto p = mustBuild(New(1, "Freq").Range(0, 100).Formatter(nullptr, [&](std::string_view t) -> std::expected<double, base::Error> {
    if (t == "half") return 50.0;
    return std::unexpected(mine);
  }));
  EXPECT_DOUBLE_EQ(p->ParseValue("half").value(), 0.5);
  auto err = p->ParseValue("50");
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error(), mine);  // returned as is, not wrapped
}

TEST(Builder, DefaultsOfNew) {
  auto p = New(7, "Bass Mix").Build();
  EXPECT_EQ(p->ID, 7u);
  EXPECT_EQ(p->Name, "Bass Mix");
  EXPECT_EQ(p->ShortName, "Bass Mix");
  EXPECT_EQ(p->Unit, "");
  EXPECT_EQ(p->Min, 0);
  EXPECT_EQ(p->Max, 1);
  EXPECT_EQ(p->StepCount, 0);
  EXPECT_EQ(p->Flags, CanAutomate);
  EXPECT_EQ(p->UnitID, 0);
  EXPECT_EQ(p->DefaultValue, 0);

  // Default(300) is plain and equals the maximum, so it is stored as 1, and the current value
  // starts there too. AddFlags keeps the CanAutomate flag that New has set.
  auto q = New(8, "Frequency").ShortName("Freq").Unit("Hz").Range(30, 300).Default(300).AddFlags(IsHidden).Build();
  EXPECT_EQ(q->ShortName, "Freq");
  EXPECT_EQ(q->Unit, "Hz");
  EXPECT_EQ(q->Flags, CanAutomate | IsHidden);
  EXPECT_EQ(q->DefaultValue, 1);
  EXPECT_EQ(q->GetNormalized(), 1);
}

TEST(Builder, ValidationMessages) {
  // An empty sentinel marks a row whose build must succeed.
  struct Case {
    Builder builder;
    base::Error sentinel;
    std::string text;
  };
  // The step count has to match the width of the range: 0..4 is 4 wide, so 3 steps are refused.
  // The valid row 3..1e6 is followed by the same bounds swapped, which shows that only their order
  // makes the difference.
  Case cases[] = {
      {New(1, "Order").Range(0, 4).Steps(3), ErrInvalidStepCount,
       "\"Order\": range 0..4 does not span 3 steps: invalid step count"},
      {New(1, "Freq").Range(0, 1).Steps(1).Logarithmic(10), ErrInvalidStepCount,
       "\"Freq\": logarithmic normalization requires a continuous parameter: invalid step count"},
      {New(1, "Wide").Range(0, inf).Logarithmic(2), ErrInvalidRange,
       "\"Wide\": logarithmic normalization requires a finite range span: parameter max must be greater than min"},
      {New(1, "Gain").Range(3, 1e6), base::Error(), ""},
      {New(1, "Gain").Range(1e6, 3), ErrInvalidRange, "\"Gain\": min 1e+06, max 3: parameter max must be greater than min"},
      {New(1, ""), ErrMissingName, "parameter name must not be empty"},
      {New(1, "Lin").Logarithmic(0), ErrInvalidCurveFactor, "factor 0: invalid logarithmic curve factor"},
      {New(1, "Lin").Logarithmic(nan), ErrInvalidCurveFactor, "factor NaN: invalid logarithmic curve factor"},
      {New(1, "D").Default(inf), ErrInvalidNumber, "default value +Inf: invalid number"},
      {New(1, "S").Steps(-2), ErrInvalidStepCount, "step count -2: invalid step count"},
  };
  for (Case& c : cases) {
    auto [p, err] = c.builder.TryBuild();
    // Rejected chains yield a parameter as well, so callers get a non-null pointer next to the
    // error.
    ASSERT_NE(p, nullptr);
    if (!c.sentinel) {
      EXPECT_FALSE(err) << err.Text();
      continue;
    }
    EXPECT_TRUE(base::Is(err, c.sentinel)) << err.Text();
    EXPECT_EQ(err.Text(), c.text);
  }
}

TEST(Builder, RejectedStepsKeepTheParameterAsItWas) {
  // A refused factor or step count is not stored; both stay 0 and the mapping stays linear, so 0.5
  // of 0..10 is 5.
  auto [p, err] = New(1, "Lin").Range(0, 10).Logarithmic(-1).Steps(-1).TryBuild();
  EXPECT_TRUE(err);
  EXPECT_EQ(p->LogarithmicFactor(), 0);
  EXPECT_EQ(p->StepCount, 0);
  EXPECT_DOUBLE_EQ(p->Denormalize(0.5), 5);  // still linear
}

TEST(Builder, JoinsEveryErrorInOrder) {
  // The empty name is given before the bad factor but reported after it: the factor is refused as
  // it is set, while name, range and step count are checked once the chain is complete. One
  // mistake does not hide the next.
  auto [p, err] = New(1, "").Logarithmic(-1).Range(4, 0).Steps(2).TryBuild();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(),
            "factor -1: invalid logarithmic curve factor\n"
            "parameter name must not be empty\n"
            "\"\": min 4, max 0: parameter max must be greater than min\n"
            "\"\": range 4..0 does not span 2 steps: invalid step count");
  for (const base::Error& s : {ErrInvalidCurveFactor, ErrMissingName, ErrInvalidRange, ErrInvalidStepCount}) {
    EXPECT_TRUE(base::Is(err, s)) << s.Text();
  }
  // A sentinel that was not raised must not match, or the loop above would prove nothing.
  EXPECT_FALSE(base::Is(err, ErrNoOptions));
}

// Each value equals its position in the list, so lookups by value and by index agree here. Only
// option 1 has aliases, and the last name tests case folding beyond ASCII.
std::vector<ChoiceOption> filterOptions() {
  return {{0, "6 dB/Oct", {}},
          {1, "12 dB/Oct (Linkwitz-Riley)", {"lr12", "LR-12"}},
          {2, "18 dB/Oct", {}},
          {3, "24 dB/Oct", {}},
          {4, "Ärger", {}}};
}

TEST(Choice, BuildsAListParameter) {
  // Range and step count come from the options: values 0 to 4 give 4 steps, one fewer than there
  // are options.
  auto p = mustBuild(Choice(5, "Filter", filterOptions()));
  EXPECT_EQ(p->Min, 0);
  EXPECT_EQ(p->Max, 4);
  EXPECT_EQ(p->StepCount, 4);
  EXPECT_EQ(p->Flags, CanAutomate | IsList);
  EXPECT_EQ(p->DefaultValue, 0);
  EXPECT_EQ(p->FormatValue(0.5), "18 dB/Oct");
}

TEST(Choice, FormatterCases) {
  auto p = mustBuild(Choice(5, "Filter", filterOptions()));
  struct Case {
    double plain;
    const char* want;
  };
  // Fractions are cut off toward zero, not rounded: 2.7 gives index 2 and -0.5 gives index 0. -1
  // and 5 fall just outside the list.
  const Case cases[] = {{2.0, "18 dB/Oct"}, {2.7, "18 dB/Oct"}, {-0.5, "6 dB/Oct"}, {4, "Ärger"},
                        {5, "Unknown"},     {7, "Unknown"},    {-1, "Unknown"},   {nan, "Unknown"}};
  for (const Case& c : cases) EXPECT_EQ(p->FormatPlain(c.plain), c.want) << c.plain;

  // An exact value match wins over the index.
  auto odd = Choice(6, "Odd", {{2, "two", {}}, {0, "zero", {}}, {1, "one", {}}}).Build();
  // Value 0 sits at index 1, so trying the index first would give "two".
  EXPECT_EQ(odd->FormatPlain(0), "zero");
  EXPECT_EQ(odd->FormatPlain(1.5), "zero");  // index 1
  EXPECT_EQ(odd->FormatPlain(3), "Unknown");
}

TEST(Choice, ParserMatchesNamesAndAliases) {
  auto p = mustBuild(Choice(5, "Filter", filterOptions()));
  struct Case {
    const char* text;
    double plain;  // -1: rejected
  };
  // Names ignore case but must match in full, spaces included, so a leading space is refused.
  // Aliases also ignore surrounding spaces, which is why "  LR12 " is found.
  const Case cases[] = {
      {"12 dB/Oct (Linkwitz-Riley)", 1}, {"12 db/oct (linkwitz-riley)", 1}, {" 12 dB/Oct (Linkwitz-Riley)", -1},
      {"lr12", 1},                       {"  LR12 ", 1},                    {"lr-12", 1},
      {"24 DB/OCT", 3},                  {"ärger", 4},                      {"ÄRGER", 4},
      {"6 dB", -1},                      {"", -1},
  };
  for (const Case& c : cases) {
    auto n = p->ParseValue(c.text);
    if (c.plain < 0) {
      ASSERT_FALSE(n.has_value()) << c.text;
      EXPECT_TRUE(base::Is(n.error(), ErrUnknownOption));
      EXPECT_EQ(n.error().Text(), std::string("unknown option: ") + c.text);
    } else {
      ASSERT_TRUE(n.has_value()) << c.text;
      EXPECT_DOUBLE_EQ(*n, p->Normalize(c.plain)) << c.text;
    }
  }
}

TEST(Choice, InvalidBytesMatchOnlyThemselves) {
  // Bytes that are no UTF-8 are not folded into one replacement character: each
  // matches only itself, and none matches a real U+FFFD.
  auto p = mustBuild(Choice(5, "Raw", {{0, "a\xFF", {}}, {1, "a\xFE", {}}, {2, "a\xEF\xBF\xBD", {}}}));
  struct Case {
    const char* text;
    double plain;  // -1: rejected
  };
  // The letter before the odd byte is still matched without regard to case. The last text ends in
  // an incomplete UTF-8 sequence that no option contains.
  for (const Case& c : {Case{"A\xFF", 0}, {"a\xFE", 1}, {"A\xEF\xBF\xBD", 2}, {"a\xC3", -1}}) {
    auto n = p->ParseValue(c.text);
    if (c.plain < 0) {
      EXPECT_FALSE(n.has_value()) << c.text;
    } else {
      ASSERT_TRUE(n.has_value()) << c.text;
      EXPECT_DOUBLE_EQ(*n, p->Normalize(c.plain)) << c.text;
    }
  }
}

TEST(Choice, WithoutOptions) {
  // Without options the parameter lacks its list parts: no parser, no IsList flag, and empty text
  // from the formatter.
  auto [p, err] = Choice(9, "Empty", {}).TryBuild();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(base::Is(err, ErrNoOptions));
  EXPECT_EQ(err.Text(), "\"Empty\": choice parameter requires at least one option");
  EXPECT_EQ(p->FormatValue(0.3), "");
  EXPECT_FALSE(p->HasParser());
  EXPECT_EQ(p->Flags, CanAutomate);
}

TEST(Choice, ValuesMustRunInWholeSteps) {
  // Two options make 1 step, but the values 0 and 5 lie 5 apart, so a gap between values is
  // refused.
  auto [p, err] = Choice(9, "Sparse", {{0, "a", {}}, {5, "b", {}}}).TryBuild();
  EXPECT_EQ(err.Text(), "\"Sparse\": range 0..5 does not span 1 steps: invalid step count");
}

TEST(Registry, AddLookupAndOrder) {
  Registry reg;
  auto a = New(10, "A").Build(), b = New(2, "B").Build(), c = New(7, "C").Build();
  // Add returns an error that tests false on success. The IDs 10, 2 and 7 are out of order on
  // purpose: index and All follow the order of adding, not the ID.
  EXPECT_FALSE(reg.Add({a, b}));
  EXPECT_FALSE(reg.Add(c));
  EXPECT_EQ(reg.Count(), 3);
  EXPECT_EQ(reg.GetByIndex(0), a);
  EXPECT_EQ(reg.GetByIndex(1), b);
  EXPECT_EQ(reg.GetByIndex(2), c);
  EXPECT_EQ(reg.GetByIndex(-1), nullptr);
  EXPECT_EQ(reg.GetByIndex(reg.Count()), nullptr);
  EXPECT_EQ(reg.All(), (std::vector<ParameterPtr>{a, b, c}));
  EXPECT_EQ(reg.Get(7), c);
  EXPECT_EQ(reg.Get(8), nullptr);
  EXPECT_EQ(reg.GetOK(8), (std::pair<ParameterPtr, bool>{nullptr, false}));
  b->SetNormalized(0.25);
  EXPECT_EQ(reg.GetNormalized(2), (std::pair{0.25, true}));
  // The flag tells an unknown ID from a parameter whose value is 0.
  EXPECT_EQ(reg.GetNormalized(3), (std::pair{0.0, false}));
  // The lock-free lookup finds the same, for IDs near and far.
  auto far = New(5000000, "Far").Build();
  EXPECT_FALSE(reg.Add(far));
  for (const ParameterPtr& p : {a, b, c, far}) EXPECT_EQ(reg.Find(p->ID), p.get()) << p->ID;
  // 8 is an unused slot among the near IDs, the two beside 5000000 would expose an inexact match
  // in the sorted part, and the largest ID runs past its end.
  for (uint32_t id : {0u, 8u, 4999999u, 5000001u, 0xFFFFFFFFu}) EXPECT_EQ(reg.Find(id), nullptr) << id;
  // Nothing has been added, so Find has no table to search.
  EXPECT_EQ(Registry().Find(0), nullptr);
}

TEST(Registry, DuplicateStopsTheCall) {
  Registry reg;
  auto one = New(1, "One").Build(), two = New(2, "Two").Build(), again = New(1, "Again").Build(),
       three = New(3, "Three").Build();
  // Entries before the duplicate stay registered and those after it are not reached. Find must see
  // "Two" although the call failed.
  base::Error err = reg.Add({one, two, again, three});
  EXPECT_TRUE(base::Is(err, ErrDuplicateID));
  EXPECT_EQ(err.Text(), "parameter ID already registered: 1");
  EXPECT_EQ(reg.Count(), 2);
  EXPECT_EQ(reg.Get(1), one);
  EXPECT_EQ(reg.Get(3), nullptr);
  EXPECT_EQ(reg.Find(2), two.get());
  EXPECT_EQ(reg.Find(3), nullptr);
  EXPECT_TRUE(reg.Add(ParameterPtr()));
  EXPECT_EQ(reg.Count(), 2);
}

TEST(Registry, ConcurrentUseSmoke) {
  auto reg = NewRegistry();
  // Added before the reader starts, so its lookups of ID 0 and of the last ID hold from the first
  // pass.
  ASSERT_FALSE(reg->Add(New(0, "P0").Build()));
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      for (const ParameterPtr& p : reg->All()) {
        const double v = p->GetNormalized();
        ASSERT_TRUE(v == 0 || v == 1) << v;  // never a torn or partial value
      }
      ASSERT_NE(reg->Get(0), nullptr);
      // Whatever was registered before is found without a lock, also while
      // the table is being replaced.
      const int32_t n = reg->Count();
      // IDs are added as 0, 1, 2 and so on, so a count of n means that ID n - 1 is registered.
      ASSERT_NE(reg->Find(static_cast<uint32_t>(n - 1)), nullptr) << n;
    }
  });
  auto p0 = reg->Get(0);
  for (uint32_t id = 1; id <= 200; ++id) {
    ASSERT_FALSE(reg->Add(New(id, "P").Build()));
    p0->SetNormalized(id % 2);
  }
  stop = true;
  reader.join();
  EXPECT_EQ(reg->Count(), 201);
}

TEST(Smoother, TargetFollowsTheParameter) {
  auto p = mustBuild(New(1, "Gain").Range(0, 10));
  // 0.5 acts as the threshold, in plain units: a change of 0.2 leaves the target at 0, while the
  // move to 8 is passed on.
  auto s = std::make_shared<Smoother>(LinearSmoothing, 0.01, 0.5);
  p->AttachSmoother(s);
  EXPECT_EQ(p->GetSmoother(), s.get());
  p->SetNormalized(0.02);  // plain 0.2: below the threshold
  EXPECT_EQ(s->Target(), 0);
  EXPECT_FALSE(s->IsSmoothing());
  p->SetNormalized(0.8);
  EXPECT_DOUBLE_EQ(s->Target(), 8);
  EXPECT_TRUE(s->IsSmoothing());
  p->SetNormalized(nan);
  EXPECT_DOUBLE_EQ(s->Target(), 8);
  // The smoother refuses non-finite targets itself, apart from the parameter's own check.
  s->SetTarget(inf);
  EXPECT_DOUBLE_EQ(s->Target(), 8);
  // Attaching null detaches the smoother; the test's own shared pointer keeps it alive to show
  // that it no longer follows.
  p->AttachSmoother(nullptr);
  p->SetNormalized(0.1);
  EXPECT_DOUBLE_EQ(s->Target(), 8);
}

}  // namespace
}  // namespace tarvik::param
