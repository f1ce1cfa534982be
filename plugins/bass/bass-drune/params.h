// The bass plug-in's nine parameters: identifiers, ranges, mappings and the
// texts the host and the editor show for them.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"
#include "tarvik/pkg/framework/param/param.h"

namespace bassdrune {

// Parameter identifiers; the index of a control is its identifier.
inline constexpr uint32_t inputLevelID = 0;
inline constexpr uint32_t frequencyID = 1;
inline constexpr uint32_t filterTypeID = 2;
inline constexpr uint32_t lowcutID = 3;
inline constexpr uint32_t algorithmID = 4;
inline constexpr uint32_t responseID = 5;
inline constexpr uint32_t hfLevelID = 6;
inline constexpr uint32_t bassMixID = 7;
inline constexpr uint32_t outputLevelID = 8;
// The framework's program-change parameter, added after the nine.
inline constexpr uint32_t programID = 9;
inline constexpr int controlsCount = 9;

// The Response minimum is the single-precision value nearest 0.001, and its
// curve factor the single-precision quotient of maximum and minimum.
inline constexpr double responseMin = 0.0010000000474974513;
inline constexpr double responseFactor = 999999.9375;
// The Lowcut minimum, which shows as "Disabled".
inline constexpr double lowcutMin = 4;
// Below this Lowcut value the low cut shows as disabled.
inline constexpr double lowcutDisabledBelow = 5;

// The crossover choices, values 0 to 4.
inline constexpr std::array<std::string_view, 5> filterTypeNames = {
    "6 dB/Oct (Simple)", "12 dB/Oct (Linkwitz-Riley)", "18 dB/Oct (Butterworth)",
    "24 dB/Oct (Linkwitz-Riley)", "30 dB/Oct (Butterworth)",
};

// Display texts. Each works on the plain value rounded to single precision.
// Four significant digits, shortest form: 86.5318 shows as 86.53.
std::string format(double v);
// One decimal: -24 shows as -24.0; what rounds to zero shows as 0.0, also
// from below.
std::string formatLevel(double v);
// "Disabled" below 5 Hz, else as format.
std::string formatLowcut(double v);
// The nearest integer, halves to even: 0 or 1.
std::string formatAlgorithm(double v);

// Text entry for Lowcut: what formatLowcut shows can be typed back, so
// "Disabled" (in any case, blanks around it allowed) is the minimum, 4 Hz;
// anything else is read as a decimal number.
std::expected<double, base::Error> parseLowcut(std::string_view text);

// Rounds to the nearest integer, halves to even.
double roundHalfEven(double v);

// The nine parameters, built at their defaults, in identifier order.
std::array<tarvik::param::ParameterPtr, controlsCount> newControls();

}  // namespace bassdrune
