/*
 * Pins the exact output of the formatting, error, lazy-value, fault and UTF conversion code with
 * GoogleTest. Expected texts are spelled out in full, so a change of one character in a message
 * form shows up here. The error tests stack several layers and then search through them, which
 * covers the formatter and the cause search together. Each test builds its own values, so the
 * tests do not depend on the order they run in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/error.h"
#include "base/fault.h"
#include "base/format.h"
#include "base/once.h"

namespace base {
namespace {

// The Format calls all run while the table is being filled; the loop afterwards only compares
// strings.
TEST(Format, Placeholders) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string got, want;
  };
  // Several rows sit on both sides of a switch point: 123456.0 has decimal exponent 5 and stays
  // plain while 1e6 has 6 and becomes 1e+06, and 0.0001 stays plain while 0.00001 does not. 2.5
  // under %.0f is an exact tie and goes to the even digit, 2.
  const Case cases[] = {
      {Format("%v", 1e6), "1e+06"},
      {Format("%v", 123456.0), "123456"},
      {Format("%v", 1234567.0), "1.234567e+06"},
      {Format("%v", 0.0001), "0.0001"},
      {Format("%v", 0.00001), "1e-05"},
      {Format("%v", 0.1 + 0.2), "0.30000000000000004"},
      {Format("%v", -0.0), "-0"},
      {Format("%v", 30.0), "30"},
      {Format("%g", 600.0), "600"},
      {Format("%g", std::nan("")), "NaN"},
      {Format("%g", inf), "+Inf"},
      {Format("%g", -inf), "-Inf"},
      {Format("%v", 0.0010000000474974513f), "0.001"},
      {Format("%.4g", 86.5318), "86.53"},
      {Format("%.4g", 1000.0), "1000"},
      {Format("%.4g", 0.0123), "0.0123"},
      {Format("%.2f", 2.5), "2.50"},
      {Format("%.0f", 2.5), "2"},
      {Format("%.1f", -24.0), "-24.0"},
      {Format("%d|%5d|%-4d|%04d", 7, -3, 12, -5), "7|   -3|12  |-005"},
      {Format("0x%08X", static_cast<uint32_t>(-1)), "0xFFFFFFFF"},
      {Format("0x%08X", uint32_t{26}), "0x0000001A"},
      {Format("%x", -255), "-ff"},
      {Format("%x", std::string_view("\x01\xab")), "01ab"},
      {Format("%q", "a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\x01\""},
      {Format("%q", "Kl\xc3\xb6ppelwind"), "\"Kl\xc3\xb6ppelwind\""},
      {Format("%q", std::string_view("\xff", 1)), "\"\\xff\""},
      {Format("%s=%v %t", "x", true, false), "x=true false"},
      {Format("%v", Error()), "<nil>"},
      {Format("100%%"), "100%"},
      {Format("%d"), "%!d(MISSING)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Errors, WrapIsAndJoin) {
  const Error sentinel = Error::New("invalid number");
  const Error other = Error::New("invalid number");  // same text, other identity
  Error wrapped = Errorf("default value %v: %w", 1.5, sentinel);
  Error twice = Errorf("%q: %w", "Gain", wrapped);
  EXPECT_EQ(twice.Text(), "\"Gain\": default value 1.5: invalid number");
  EXPECT_TRUE(Is(twice, sentinel));
  EXPECT_FALSE(Is(twice, other));
  // Equality is by record, so this proves that the wrapped error itself came back and not a copy
  // of its text.
  EXPECT_EQ(twice.Unwrap(), wrapped);

  // The two empty entries must leave no trace, not even a blank line in the text.
  Error joined = Join({Error(), twice, Error(), other});
  EXPECT_EQ(joined.Text(), twice.Text() + "\n" + other.Text());
  EXPECT_TRUE(Is(joined, sentinel));
  EXPECT_TRUE(Is(joined, other));
  EXPECT_FALSE(Join({Error(), Error()}));
  EXPECT_FALSE(Errorf("no cause").Unwrap());

  struct Code {
    int value;
  };
  Error typed = Error::WithDetail("vst3: stream read failed", sentinel, Code{-1});
  Error outer = Errorf("read state header: %w", typed);
  // ASSERT leaves the test on null, which protects the dereference below.
  ASSERT_NE(As<Code>(outer), nullptr);
  EXPECT_EQ(As<Code>(outer)->value, -1);
  EXPECT_TRUE(Is(outer, sentinel));
}

TEST(Lazy, BuildsOnceAndRemembersFailure) {
  int runs = 0;
  // A second build would return 20, so both the value and the counter reveal a repeat.
  Lazy<int> ok([&] { return ++runs * 10; });
  EXPECT_EQ(ok.Get(), 10);
  EXPECT_EQ(ok.Get(), 10);
  EXPECT_EQ(runs, 1);

  int failures = 0;
  // The return type has to be written out: the body only panics, so it would be deduced as void.
  Lazy<int> bad([&]() -> int {
    ++failures;
    Panic("corrupt built-in data");
  });
  // The second pass must throw the same failure again without running the builder, hence the count
  // of 1.
  for (int i = 0; i < 2; ++i) {
    try {
      bad.Get();
      FAIL() << "no failure";
    } catch (const Fault& f) {
      EXPECT_STREQ(f.what(), "corrupt built-in data");
      EXPECT_FALSE(f.Stack().empty());
    }
  }
  EXPECT_EQ(failures, 1);
}

}  // namespace
}  // namespace base

#include "base/utf.h"

namespace base {
namespace {

TEST(UTF, RoundTripsAndReplacesWhatIsInvalid) {
  const std::string text = "Kl\xc3\xb6ppelwind \xe2\x82\xac \xf0\x9d\x84\x9e";  // 2-, 3- and 4-byte forms
  const std::u16string u = UTF8ToUTF16(text);
  EXPECT_EQ(u, u"Kl\u00f6ppelwind \u20ac \U0001D11E");
  // The count includes the terminating zero, and the result must still end before it.
  EXPECT_EQ(UTF16ToUTF8(u.c_str(), u.size() + 1), text);
  EXPECT_EQ(UTF16ToUTF8(u.c_str(), 4), "Kl\xc3\xb6p");  // stops at the unit count

  // Invalid UTF-8 costs one byte each: a stray continuation, an overlong form,
  // an encoded surrogate, a truncated sequence.
  EXPECT_EQ(UTF8ToUTF16("a\x80" "b\xc0\xaf" "c\xed\xa0\x80" "d\xe2\x82"), u"a\ufffdb\ufffd\ufffdc\ufffd\ufffd\ufffdd\ufffd\ufffd");
  // Starts as true so that the false checked below can only come from the decoder.
  bool valid = true;
  size_t i = 0;
  EXPECT_EQ(DecodeUTF8("\xff", i, &valid), ReplacementChar);
  EXPECT_FALSE(valid);
  EXPECT_EQ(i, 1u);

  // Unpaired surrogates in UTF-16 become U+FFFD; a pair cut by the unit count too.
  const char16_t lone[] = {u'x', 0xD800, u'y', 0xDC00, 0};
  EXPECT_EQ(UTF16ToUTF8(lone, 5), "x\xef\xbf\xbdy\xef\xbf\xbd");
  // Together the two units encode U+1D11E; a count of 1 hides the second.
  const char16_t pair[] = {0xD834, 0xDD1E, 0};
  EXPECT_EQ(UTF16ToUTF8(pair, 1), "\xef\xbf\xbd");
}

}  // namespace
}  // namespace base
