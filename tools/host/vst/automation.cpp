/*
 * Turns the text of settings, times and automation files into values and returns bad input as an
 * error. ParseAutomation works line by line: it drops the comment, gives the first word to
 * ParseTime and the rest, less a leading "ramp", to ParseSetting. Seconds stay seconds until
 * FramesAt is given a rate, so a time can parse and still be refused there. Nothing is kept
 * between calls.
 */
#include "tools/host/vst/automation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/format.h"

namespace tools::host {

namespace {

// A newline is left out: lines are already split at it, and Trim drops it only at the end of a
// text.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Removes a comment: "#" at the start or after white space.
std::string_view stripComment(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '#' && (i == 0 || isSpace(line[i - 1]))) return line.substr(0, i);
  }
  return line;
}

}  // namespace

// The number must fill the whole text, so "12 Hz" fails where from_chars stops early. On failure
// out keeps its old value.
bool ParseNumber(std::string_view text, double& out) {
  if (text.empty()) return false;
  // from_chars takes a minus sign but no plus sign.
  if (text.front() == '+') text.remove_prefix(1);
  double v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  // from_chars also reads "inf" and "nan", hence the isfinite test.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

std::optional<Decimal> ScanDecimal(std::string_view text) {
  std::string_view t = text;
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  const size_t e = t.find_first_of("eE");
  const std::string_view mantissa = t.substr(0, e);
  const size_t dot = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
  auto allDigits = [](std::string_view d) { return d.find_first_not_of("0123456789") == std::string_view::npos; };
  // Either side of the point may be empty, but not both: "5." and ".5" pass, "." does not. A
  // second point ends up in fraction and fails the digit test.
  if (whole.size() + fraction.size() == 0 || !allDigits(whole) || !allDigits(fraction)) return std::nullopt;
  // Saturated far beyond any exponent a double has, so the sums below cannot
  // overflow.
  constexpr int64_t kFar = int64_t{1} << 40;
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view x = t.substr(e + 1);
    bool negativeExponent = false;
    if (!x.empty() && (x.front() == '+' || x.front() == '-')) {
      negativeExponent = x.front() == '-';
      x.remove_prefix(1);
    }
    if (x.empty() || !allDigits(x)) return std::nullopt;
    // Capped at every step, so an exponent of any length stays in range: the product is never more
    // than ten times kFar.
    for (char c : x) exponent = std::min(exponent * 10 + (c - '0'), kFar);
    if (negativeExponent) exponent = -exponent;
  }

  Decimal d;
  double v = 0;
  // The syntax is already checked here, so a failure means that the number lies outside a double's
  // range.
  if (ParseNumber(text, v)) {
    d.value = v;
    d.shown = base::Format("%g", v);
    return d;
  }
  // Beyond a double. The power of ten of the first significant digit, and the
  // digits from there.
  const std::string digits = std::string(whole) + std::string(fraction);
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return std::nullopt;  // zero always fits
  // For 400 digits without a point and no leading zero, lead is 400 - 1 - 0 = 399. For "0.001" the
  // digits are "0001", first is 3 and lead is 1 - 1 - 3 = -3.
  const int64_t lead = static_cast<int64_t>(whole.size()) - 1 - static_cast<int64_t>(first);
  const int64_t power = std::clamp(lead + exponent, -kFar, kFar);
  // Five more digits at most, cut off and not rounded: 309 nines show as 9.99999e+308.
  std::string rest = digits.substr(first + 1, 5);
  while (!rest.empty() && rest.back() == '0') rest.pop_back();
  const std::string shown = digits.substr(first, 1) + (rest.empty() ? "" : "." + rest);
  d.shown = base::Format("%s%se%s%02d", negative ? "-" : "", shown, power < 0 ? "-" : "+", power < 0 ? -power : power);
  // Only numbers too large or too close to 0 get this far, so the sign of the power tells which it
  // is.
  const double magnitude = power > 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::denorm_min();
  d.value = negative ? -magnitude : magnitude;
  return d;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && (isSpace(s.back()) || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

std::expected<Setting, base::Error> ParseSetting(std::string_view text) {
  // Only the first "=" splits, so "Label=a=b" gives the name "Label" and the value "a=b".
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    return std::unexpected(base::Errorf("invalid setting %q: want NAME=VALUE", text));
  }
  if (text.find('\0') != std::string_view::npos) {
    return std::unexpected(base::Errorf("invalid setting %q: it contains a NUL character", text));
  }
  Setting s{std::string(Trim(text.substr(0, eq))), std::string(Trim(text.substr(eq + 1)))};
  if (s.name.empty()) return std::unexpected(base::Errorf("invalid setting %q: missing parameter name", text));
  if (s.value.empty()) return std::unexpected(base::Errorf("invalid setting %q: missing value", text));
  return s;
}

namespace {

// at: where the time lands, when that takes a rate to say.
base::Error tooLate(std::string_view text, std::string_view at = "") {
  return base::Errorf("the time %q%s does not fit a 64-bit frame count (the last frame a render can reach is %d)",
                      text, at, kLastFrame);
}

}  // namespace

std::expected<int64_t, base::Error> Time::FramesAt(double rate) const {
  if (!seconds) return frames;
  // For example, 1.5 s at 48000 Hz is frame 72000. A negative value isn't tested here: ParseTime
  // has already refused it.
  const double f = std::round(value * rate);
  // Compared in double: the largest double below 2^63 is far below kLastFrame
  // too, so a value that passes converts exactly.
  if (!(f < 0x1p63)) {
    return std::unexpected(tooLate(text, base::Format(" (frame %g at %g Hz)", f, rate)));
  }
  return static_cast<int64_t>(f);
}

std::expected<Time, base::Error> ParseTime(std::string_view text) {
  auto bad = [&] {
    return std::unexpected(
        base::Errorf("invalid time %q: want samples (48000), seconds (1.5s) or milliseconds (250ms)", text));
  };
  Time t;
  t.text = std::string(text);
  double v = 0;
  if (text.ends_with("s")) {
    // Seconds or milliseconds, of any length: a number too large for a
    // double is a time no render reaches.
    const bool ms = text.ends_with("ms");
    // "ms" also ends in "s", so both units come through here and differ in how much is cut off:
    // "250ms" leaves "250", which becomes 0.25 seconds.
    std::optional<Decimal> number = ScanDecimal(text.substr(0, text.size() - (ms ? 2 : 1)));
    if (!number) return bad();
    v = number->value;
    // Tested before infinity, so that "-1e400s" is reported as negative and not as too late.
    if (v < 0) return std::unexpected(base::Errorf("invalid time %q: times start at 0", text));
    if (std::isinf(v)) return std::unexpected(tooLate(text));
    t.seconds = true;
    t.value = ms ? v / 1000.0 : v;
  } else {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), t.frames);
    // from_chars moves past all the digits even when the number overflows. Testing the end first
    // therefore separates malformed text, such as "1.5", from a well-formed number that is too
    // large.
    if (digits.empty() || res.ptr != digits.data() + digits.size()) return bad();
    if (res.ec == std::errc::result_out_of_range) {
      if (digits.front() == '-') return std::unexpected(base::Errorf("invalid time %q: times start at 0", text));
      return std::unexpected(tooLate(text));
    }
    if (res.ec != std::errc()) return bad();
    if (t.frames > kLastFrame) return std::unexpected(tooLate(text));
    // Only the sign of v matters from here on, so rounding a large frame count does no harm.
    v = static_cast<double>(t.frames);
  }
  if (v < 0) return std::unexpected(base::Errorf("invalid time %q: times start at 0", text));
  return t;
}

std::expected<std::vector<AutomationPoint>, base::Error> ParseAutomation(std::string_view text,
                                                                          std::string_view source) {
  std::vector<AutomationPoint> points;
  // Editors that save "UTF-8 with BOM" put a byte-order mark first.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  int lineNo = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view raw = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Counted before blank and comment lines are skipped, so that error messages give the line an
    // editor shows.
    ++lineNo;
    // The comment goes first, so that the white space before "#" is trimmed with the rest.
    std::string_view line = Trim(stripComment(raw));
    if (line.empty()) continue;
    auto fail = [&](const base::Error& err) {
      return std::unexpected(base::Errorf("%s:%d: %w", source, lineNo, err));
    };

    size_t sp = 0;
    while (sp < line.size() && !isSpace(line[sp])) ++sp;
    std::string_view timeText = line.substr(0, sp);
    std::string_view rest = Trim(line.substr(sp));
    // An "=" in the first word means that the time was left out, as in "Frequency=80". This gives
    // a clearer message than an invalid time would.
    if (timeText.find('=') != std::string_view::npos || rest.empty()) {
      return fail(base::Errorf("want TIME [ramp] NAME=VALUE, got %q", line));
    }
    auto time = ParseTime(timeText);
    if (!time) return fail(time.error());

    AutomationPoint p;
    p.line = lineNo;
    p.time = *time;
    // White space must follow "ramp", so that "ramp=5" or "rampTime=5" still names a parameter.
    if (rest.starts_with("ramp") && rest.size() > 4 && isSpace(rest[4])) {
      p.ramp = true;
      rest = Trim(rest.substr(4));
    }
    auto setting = ParseSetting(rest);
    if (!setting) return fail(setting.error());
    p.setting = std::move(*setting);
    // Points stay in file order; they are not sorted by time. The first bad line ends the parse,
    // and no points are returned.
    points.push_back(std::move(p));
  }
  return points;
}

std::expected<bool, base::Error> ParseNormalizedValue(std::string_view text, double& value) {
  constexpr std::string_view prefix = "norm:";
  // Text without the prefix is no error: the caller gets false and value is untouched, as it is
  // when an error is returned.
  if (!text.starts_with(prefix)) return false;
  double v = 0;
  // A NaN would pass both range comparisons, but ParseNumber has already refused it.
  if (!ParseNumber(Trim(text.substr(prefix.size())), v) || v < 0 || v > 1) {
    return std::unexpected(base::Errorf("invalid normalized value %q: want norm:X with X from 0 to 1", text));
  }
  value = v;
  return true;
}

}  // namespace tools::host
