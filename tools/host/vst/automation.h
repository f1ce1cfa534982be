// Parameter settings and automation files.
//
// A setting is NAME=VALUE, as given to --param. NAME is a parameter's title,
// its short title or its numeric id; VALUE is a text the plug-in itself
// understands (it goes through the plug-in's text parser), or norm:X for a
// normalized value X between 0 and 1.
//
// An automation file holds one change per line:
//
//     TIME [ramp] NAME=VALUE
//
// TIME is a sample frame (48000), seconds (1.5s) or milliseconds (250ms),
// counted from the start of the input. A change without "ramp" takes effect
// at exactly that sample; with "ramp" the parameter glides from its previous
// point (or from its value at the start) and arrives at VALUE at TIME. Blank
// lines are ignored and "#" starts a comment at the start of a line or after
// white space.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tools::host {

// Automation files are read whole; anything larger than this is no
// hand-written list of changes.
inline constexpr uint64_t kMaxAutomationFileBytes = uint64_t{16} << 20;

struct Setting {
  std::string name;
  std::string value;
};

// Splits NAME=VALUE at its first "="; both sides are trimmed and must not be
// empty. A NUL character anywhere is refused: the plug-in would read the text
// only up to it.
std::expected<Setting, base::Error> ParseSetting(std::string_view text);

// The last frame a render can reach: every frame before it and the frame
// itself must be countable in 64 bits.
inline constexpr int64_t kLastFrame = INT64_MAX - 1;

// A time as written: in frames or in seconds.
struct Time {
  std::string text;     // as written, for messages
  bool seconds = false;
  double value = 0;     // seconds, when seconds is set
  int64_t frames = 0;   // otherwise
  // The frame at that rate (seconds are rounded to the nearest frame), or an
  // error when it lies beyond kLastFrame.
  std::expected<int64_t, base::Error> FramesAt(double rate) const;
};

// Reads frames (48000), seconds (1.5s) or milliseconds (250ms). Frames beyond
// kLastFrame are refused here; seconds, whose frame depends on the rate, by
// FramesAt.
std::expected<Time, base::Error> ParseTime(std::string_view text);

struct AutomationPoint {
  int line = 0;  // 1-based line in the file
  Time time;
  bool ramp = false;
  Setting setting;
};

// Parses an automation file's text; source names the file in error messages
// ("file.txt:3: ...").
std::expected<std::vector<AutomationPoint>, base::Error> ParseAutomation(std::string_view text,
                                                                          std::string_view source);

// Recognises a value written as norm:X: true (and value = X) for that form,
// false for any other text, an error when X is not a number from 0 to 1.
std::expected<bool, base::Error> ParseNormalizedValue(std::string_view text, double& value);

// Reads the whole text as a finite decimal number (an optional sign, digits,
// point, exponent).
bool ParseNumber(std::string_view text, double& out);

// A decimal number as written, of any length: one beyond what a double holds
// is still a number, only too large or too small for one.
struct Decimal {
  // The nearest double; ±infinity beyond the largest, and the smallest
  // positive or negative double for a number that is not 0 but closer to it
  // than any double (so it keeps its sign and its place against 0).
  double value = 0;
  // For messages: %g of the value, or the written number in that form where
  // no double holds it ("4.44444e+399").
  std::string shown;
};
// The whole text as such a number (the syntax of ParseNumber), or nothing.
std::optional<Decimal> ScanDecimal(std::string_view text);

std::string_view Trim(std::string_view s);

}  // namespace tools::host
