#include "dsp/effects/dynamics/dynamics.h"

#include "base/format.h"

namespace dsp::dynamics {

namespace {
// 1/(20·log10 2) rounded to single precision: decibels to log2 units.
constexpr double dbToLog2 = static_cast<float>(0.16609640474436813);
static_assert(std::bit_cast<uint32_t>(static_cast<float>(dbToLog2)) == 0x3E2A152Du);
}  // namespace

std::expected<ORVSoftKneeGain, base::Error> NewORVSoftKneeGain(double thresholdDB, double kneeDB) {
  const double t = toSingle(thresholdDB);
  const double kn = toSingle(kneeDB);
  const double knee = (kn * 2) * dbToLog2;
  const float squared = toSingle(knee * knee);
  const float threshold = toSingle(t * dbToLog2);
  if (!(kneeDB >= 0) || !std::isfinite(squared) || !std::isfinite(threshold)) {
    return std::unexpected(base::Errorf("invalid ORV soft knee: threshold %g dB, knee %g dB", thresholdDB, kneeDB));
  }
  ORVSoftKneeGain g;
  g.thresholdLog2_ = threshold;
  g.kneeSquared_ = squared;
  return g;
}

}  // namespace dsp::dynamics
