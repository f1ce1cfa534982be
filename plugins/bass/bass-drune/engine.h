// The bass engine: the effect's signal path for two channels.
//
// Each sample is scaled by the input gain and split at the crossover into a
// low and a high band. The low band is bent by a second-order harmonic
// shaper, high-passed by the low cut and driven through a level-dependent
// gain that follows its peak; the processed bass, the untouched low band and
// the high band are then mixed. Everything runs in double precision, rounded
// to single precision at fixed points (single(...) below) that are part of
// the sound and must stay exactly where they are.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/effects/dynamics/dynamics.h"
#include "dsp/filter/biquad/biquad.h"

namespace bassdrune {

// What the engine is configured with, in engine units. Compared field by
// field with exact equality to decide what to reconfigure.
struct settings {
  double frequency = 0;  // crossover, Hz
  double lowcut = 0;     // low-cut corner, Hz; 0 means no cut
  double response = 0;   // peak-follower half-life, ms
  double input = 0;      // linear gains
  double high = 0;
  double mix = 0;  // share of the processed bass, 0..1
  double output = 0;
  int order = 0;      // crossover order 1..5
  int algorithm = 0;  // 0 or 1
  uint32_t algorithmRevision = 0;  // 0 until the algorithm type was first changed

  // NaN never compares equal, so a NaN field always counts as changed.
  friend bool operator==(const settings&, const settings&) = default;
};

// 0.5·10^-0.75 in single precision: the shaper's second-harmonic amount.
extern const double decay;
// 10^0.15: the make-up gain after the soft knee.
extern const double kneeMakeup;
// The soft-knee curve: threshold 0 dB, knee 6 dB.
extern const dsp::dynamics::ORVSoftKneeGain kneeCurve;
// The rate at which response times are measured once the algorithm type has
// been changed, whatever the real sample rate.
inline constexpr double limiterStartRate = 44100;

inline double single(double v) { return static_cast<float>(v); }

// One band of a crossover split: up to two biquads and one first-order
// section, with unity numerator leading coefficients and the gains gathered
// in `gain` at the branch input.
struct filterBranch {
  std::array<dsp::biquad::Section, 3> sections{};
  int count = 0;
  bool odd = false;  // the last section in use is first order
  double gain = 0;
  // The gain each section in use was normalized by (to B0 = 1); their
  // product is the branch's input gain, up to rounding. Since the whole gain
  // is applied at the input, a section's state carries the product of the
  // gains of the sections after it, and a cutoff change rescales the states
  // by how much that product moves.
  std::array<double, 3> norm{};

  double sample(double x) {
    x = single(x * gain);
    for (int i = 0; i < count; ++i) {
      dsp::biquad::Section& s = sections[i];
      const dsp::biquad::Coefficients& c = s.coefficients;
      const double y = single(x + s.d0);
      if (odd && i == count - 1) {
        s.d0 = c.B1 * x - c.A1 * y;
      } else {
        s.d0 = c.B1 * x - c.A1 * y + s.d1;
        s.d1 = c.B2 * x - c.A2 * y;
      }
      x = y;
    }
    return x;
  }

  // Clears the state of every section the order uses.
  void reset(int order) {
    const int used = (order + 1) / 2;
    for (int i = 0; i < used && i < static_cast<int>(sections.size()); ++i) sections[i].Reset();
  }
};

// A Butterworth crossover split of order 1 to 5.
struct splitFilter {
  filterBranch low;
  filterBranch high;
  int order = 0;  // the order the coefficients were computed for; 0 before
  double cutoff = 0;  // the cutoff they were computed for

  // Writes the coefficients for the order and cutoff. With `carry` (only
  // for the same order), the section states are carried over, rescaled from
  // the old design's section gains to the new one's: kept as they were, they
  // would still hold the old input gain, and a downward move (the low
  // branch's gain falls with k^order) would blast the output by the ratio of
  // the gains. Without it both branches start from rest.
  void configure(int order, double rate, double cutoff, bool carry);
};

struct channel {
  splitFilter split;
  splitFilter second;  // the second pass of the even orders
  dsp::biquad::Section cut;
  double peak = 0;

  // A move in progress: the crossover (with its second pass; its order says
  // whether it has one) and the low cut the channel fades out from, the
  // samples of the fade still to go, and whether the settings moved on again
  // since the fade began.
  splitFilter outgoing;
  splitFilter outgoingSecond;
  dsp::biquad::Section outgoingCut;
  int fadeLeft = 0;
  bool moveWaiting = false;
  // The crossover's anchor (see engine::carryRatio) and when it was set (in
  // samples written); the low cut's corner, its anchor, and when that was
  // set.
  double anchor = 0;
  size_t anchoredAt = 0;
  double corner = 0;
  double cutAnchor = 0;
  size_t cutAnchoredAt = 0;

  // The channel's latest input samples, as it took them, so that a new
  // crossover can start as if it had been running all along: a ring of a
  // power-of-two size (at least a chunk of the block path, which may do a
  // chunk again from it), where `written` counts every sample it was given.
  std::vector<float> history = std::vector<float>(64);
  size_t written = 0;
  void remember(double input) { history[written++ & (history.size() - 1)] = static_cast<float>(input); }
};

struct engine {
  std::array<channel, 2> channels{};
  double rate = 0;
  double limiterRate = 0;
  double responseFactor = 0;
  bool straight = false;  // the plain limiter instead of the soft knee
  settings current{};
  int fadeFrames = 1;      // samples of a crossover fade
  size_t primeFrames = 0;  // the most input a new crossover starts over

  // The largest input sample taken as it is. Real signals stay far below it
  // (+60 dBFS); anything larger, like anything not finite, is a broken
  // sample and is taken as 0, so that it cannot ruin the filters' state.
  static constexpr double inputLimit = 1000;
  // With every input within inputLimit, no band exceeds a few thousand and
  // the follower a few million (the shaper squares the low band). An output
  // plus follower past this can only come from a state gone wrong.
  static constexpr double stateLimit = 1e10;
  // A crossover or low-cut move within this ratio of its anchor, the
  // frequency it was last started at (or, in a slow sweep, carried to a cycle
  // later), carries the running states over; a larger one, or another order,
  // starts it anew and fades over to it.
  static constexpr double carryRatio = 1.05;
  // The fade's length. A new crossover starts over this many of its
  // cycles of the latest input, at most primeSeconds: by then it has
  // forgotten that it started to within -60 dB (its ringing dies away in a
  // time that scales with the cycle; at the lowest crossover, 30 Hz, it takes
  // the longest).
  static constexpr double fadeSeconds = 0.02;
  static constexpr double primeCycles = 3;
  static constexpr double primeSeconds = 0.1;

  // Adopts s, recomputing only the groups whose settings changed.
  void configure(const settings& s);
  // Clears the running state (filter memories, followers, the input
  // history, any crossover move); coefficients and settings stay.
  void resume();
  // Clears one channel's filter memories and follower and ends its
  // crossover move, as resume does.
  [[gnu::cold, gnu::noinline]] void restart(int ch);

  // Both channels of a run of frames, rounded to single precision for the
  // output: exactly sample(0, inL[i]) and sample(1, inR[i]) for every i, in an
  // order that lets the processor overlap independent work. The outputs may be
  // the inputs (in place).
  void processStereo(const float* inL, const float* inR, float* outL, float* outR, size_t frames);

  // The packed implementations of processStereo: two lanes wide with SSE2,
  // which every x86-64 processor has, and four lanes wide with AVX2.
  // processStereo takes the widest one the processor has.
  enum class stereoKernel { sse2, avx2 };
  static bool hasKernel(stereoKernel k);
  // processStereo with the kernel k; one the processor does not have falls
  // back to SSE2.
  void processStereo(stereoKernel k, const float* inL, const float* inR, float* outL, float* outR, size_t frames);

  // One channel of a run of samples, rounded to single precision for the
  // output: exactly sample(ch, in[i]) for every i (in place or not).
  void processChannel(int ch, const float* in, float* out, size_t n);

  // One output sample of channel 0 or 1 for one input sample.
  //
  // A sample that is not finite or beyond inputLimit is taken as 0, so one
  // bad sample from the host cannot ruin the filters. Should the running
  // state still leave the range such input can produce (or the output
  // overflow single precision), the channel starts again from rest, as after
  // resume, and this sample's output is 0.
  [[gnu::always_inline]] inline double sample(int ch, double input) {
    input = taken(input);
    channel& c = channels[ch];
    c.remember(input);
    if (c.fadeLeft > 0) [[unlikely]] return fading(ch, input);
    return plain(ch, input);
  }

  // The input as sample() takes it.
  [[gnu::always_inline]] static inline double taken(double input) {
    if (!(std::fabs(input) <= inputLimit)) [[unlikely]] input = silence();
    return input;
  }
  // 0, out of line: taking a bad sample as 0 is then a branch that the
  // processor predicts, not a select that every sample waits for.
  [[gnu::cold, gnu::noinline]] static double silence() { return 0; }

  // sample() for a taken input already in the history, of a channel that is
  // not fading. (Always inlined: the per-sample loops that call it are its
  // whole cost.)
  [[gnu::always_inline]] inline double plain(int ch, double input) {
    channel& c = channels[ch];
    const double x = single(input * current.input);
    double low = c.split.low.sample(x);
    double high = c.split.high.sample(x);
    if (current.order % 2 == 0) {
      low = c.second.low.sample(low);
      high = c.second.high.sample(high);
    }
    return finish(ch, low, high);
  }
  // sample() during a crossover fade, for a taken input in the history.
  [[gnu::cold, gnu::noinline]] double fading(int ch, double input);

  // Moves a channel's crossover and low cut to the current settings.
  void move(int ch);

  // The shaper: the low band with its second harmonic.
  [[gnu::always_inline]] static inline double shaped(double low) { return (1 - ((decay + decay) * low)) * low; }

  // The rest of sample() from the crossover's band outputs.
  [[gnu::always_inline]] inline double finish(int ch, double low, double high) {
    return finishCut(ch, low, high, channels[ch].cut.ProcessSample(shaped(low)));
  }
  // The rest of sample() from the bands and the low cut's output y.
  [[gnu::always_inline]] inline double finishCut(int ch, double low, double high, double y) {
    const settings& s = current;
    channel& c = channels[ch];
    const double v = std::fabs(4 * y);
    const double t = straight ? v : single(v) + 1e-24;
    c.peak = c.peak + (t - c.peak) * responseFactor;
    double gain;
    if (straight) {
      gain = 1 / (c.peak < 1 ? 1 : c.peak);
    } else {
      gain = kneeCurve.Gain(c.peak) * kneeMakeup;
    }
    double g = (gain * 0.5) * (4 * y);
    if (g > 1) {
      g = 1;
    } else if (g < -1) {
      g = -1;
    }
    const double out = (high * s.high + (s.mix * single(g) + low * (1 - s.mix))) * s.output;
    // Every state feeds the bands or the follower, and the bands the output
    // (a NaN or infinite state stays so, since each feeds back into itself),
    // so the output, rounded as it will be, and the follower tell whether the
    // state is still in range. (Both are far below the double range.)
    if (!(std::fabs(single(out)) + c.peak <= stateLimit)) [[unlikely]] {
      restart(ch);
      return 0;
    }
    return out;
  }
};

// An engine for the sample rate, not yet configured.
engine newEngine(double rate);

}  // namespace bassdrune
