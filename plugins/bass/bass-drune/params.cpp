/*
 * Builds the plug-in's nine parameters and the text conversions they use. newControls joins each
 * range, default and unit with one of the formatters here, while the filter type takes its texts
 * from its list of choices. The formatters first narrow a value to single precision, so the text
 * describes the float, not the double passed in. Lowcut also has a parser, which reads back the
 * word its formatter writes at the low end.
 */
#include "plugins/bass/bass-drune/params.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/format.h"

namespace bassdrune {

namespace {
double toSingle(double v) { return static_cast<float>(v); }
}  // namespace

double roundHalfEven(double v) {
  // nearbyint rounds in the current mode, which is to nearest, ties to even,
  // unless someone changed it; do not depend on that.
  const double r = std::round(v);  // halves away from zero
  // A tie that went to an odd number moves one step back towards zero: 2.5 rounds to 3 and becomes
  // 2, -2.5 becomes -2, while 3.5 has already reached the even 4.
  if (std::fabs(r - v) == 0.5 && std::fmod(r, 2) != 0) return r - std::copysign(1.0, v);
  return r;
}

// Four significant digits, so 123.456 reads 123.5 and 1000 stays 1000.
std::string format(double v) { return base::Format("%.4g", toSingle(v)); }

std::string formatLevel(double v) {
  // A value that rounds to zero is zero, whichever side it comes from (a host
  // that keeps normalized values in single precision hands back levels just
  // below it).
  std::string text = base::Format("%.1f", toSingle(v));
  // For example -0.04 prints as -0.0 and loses its sign here.
  if (text == "-0.0") text.erase(0, 1);
  return text;
}

std::string formatLowcut(double v) {
  // The comparison uses the narrowed value too, so the word and the number switch at the same
  // float.
  if (toSingle(v) < lowcutDisabledBelow) return "Disabled";
  return format(v);
}

std::expected<double, base::Error> parseLowcut(std::string_view text) {
  std::string_view t = text;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  constexpr std::string_view disabled = "disabled";
  // The lengths are compared first, which keeps std::equal within the word. Letter case and
  // surrounding spaces do not matter: " DISABLED " gives lowcutMin.
  if (t.size() == disabled.size() &&
      std::equal(t.begin(), t.end(), disabled.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
      })) {
    return lowcutMin;
  }
  // Other text is passed on as it was given, not in its trimmed form.
  return tarvik::param::ParseDecimal(text);
}

std::string formatAlgorithm(double v) {
  // Rounding comes before the cast, which would otherwise cut 0.9 down to 0.
  return base::Format("%d", static_cast<int64_t>(roundHalfEven(toSingle(v))));
}

std::array<tarvik::param::ParameterPtr, controlsCount> newControls() {
  // Shared by the three dB parameters, which differ in id, names and range; 0 must lie within min
  // and max, as it is the default.
  auto level = [](uint32_t id, std::string name, std::string shortName, double min, double max) {
    return tarvik::param::New(id, std::move(name))
        .ShortName(std::move(shortName))
        .Range(min, max)
        .Unit("dB")
        .Default(0)
        .Formatter(formatLevel, nullptr)
        .Build();
  };

  std::vector<tarvik::param::ChoiceOption> filterTypes;
  for (size_t i = 0; i < filterTypeNames.size(); ++i) {
    // An option's value is its index in filterTypeNames, so reordering the names changes what a
    // stored value means.
    filterTypes.push_back({static_cast<double>(i), std::string(filterTypeNames[i]), {}});
  }

  // The order matches dialNames in layout.h, with the two selector parameters in places 2 and 4,
  // where that table has empty names.
  return {
      level(inputLevelID, "Input Level", "Input", -24, 1),
      tarvik::param::New(frequencyID, "Frequency")
          .ShortName("Freq")
          .Unit("Hz")
          .Range(30, 300)
          .Logarithmic(10)
          .Default(80)
          .Formatter(format, nullptr)
          .Build(),
      tarvik::param::Choice(filterTypeID, "FilterType", std::move(filterTypes)).ShortName("FilterT").Default(1).Build(),
      tarvik::param::New(lowcutID, "Lowcut")
          .ShortName("Lowcut")
          .Unit("Hz")
          .Range(lowcutMin, 300)
          .Logarithmic(75)
          .Default(lowcutMin)
          .Formatter(formatLowcut, parseLowcut)
          .Build(),
      tarvik::param::New(algorithmID, "Algorithm Type")
          .ShortName("Algo")
          .Range(0, 1)
          .Steps(1)
          .Default(0)
          .Formatter(formatAlgorithm, nullptr)
          .Build(),
      tarvik::param::New(responseID, "Response")
          .ShortName("Response")
          .Unit("ms")
          .Range(responseMin, 1000)
          .Logarithmic(responseFactor)
          .Default(10)
          .Formatter(format, nullptr)
          .Build(),
      level(hfLevelID, "HF Level", "HFLevel", -50, 6),
      tarvik::param::New(bassMixID, "Bass Mix")
          .ShortName("BassMix")
          .Unit("%")
          .Range(0, 100)
          .Default(50)
          .Formatter(formatLevel, nullptr)
          .Build(),
      level(outputLevelID, "Output Level", "Output", -24, 1),
  };
}

}  // namespace bassdrune
