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

// Splits NAME=VALUE at its first "="; both sides are trimmed and must not be empty.
std::expected<Setting, base::Error> ParseSetting(std::string_view text);

// A time as written: in frames or in seconds.
struct Time {
  bool seconds = false;
  double value = 0;  // frames when !seconds
  int64_t FramesAt(double rate) const;
};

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

std::string_view Trim(std::string_view s);

}  // namespace tools::host
