#include "tools/host/media/synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace tools::host {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kBeat = 0.5;  // seconds per beat at 120 BPM

double midiToHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// xorshift64*: a small generator whose sequence is fixed by its seed.
struct Noise {
  uint64_t state;
  double next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    uint64_t v = state * 0x2545F4914F6CDD1DULL;
    return static_cast<double>(v >> 11) * (2.0 / 9007199254740992.0) - 1.0;
  }
};

// The correction that removes most of a naive sawtooth's aliasing at its step.
double polyBlep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

// Two-pole resonant low-pass (state-variable form), cutoff in Hz.
struct LowPass {
  double low = 0, band = 0;
  double run(double x, double cutoff, double rate, double q) {
    double f = 2.0 * std::sin(std::numbers::pi * std::min(cutoff, rate / 6.0) / rate);
    low += f * band;
    double high = x - low - q * band;
    band += f * high;
    return low;
  }
};

// Sixteen eighth notes per two bars, repeated: MIDI notes, 0 = rest.
constexpr int kBassLine[16] = {28, 0, 28, 40, 31, 0, 33, 35, 28, 28, 0, 40, 36, 35, 33, 31};
// Chords of the upper part, one per bar (root position triads an octave up).
constexpr int kChords[4][3] = {{64, 67, 71}, {60, 64, 67}, {62, 66, 69}, {59, 62, 66}};

}  // namespace

std::vector<float> SynthesizeDemoInput(const DemoInput& opts) {
  const double rate = opts.rate;
  const int64_t frames = static_cast<int64_t>(std::llround(opts.seconds * rate));
  std::vector<double> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));

  // Kick: a sine swept from 160 Hz down to 45 Hz with a short click, on every beat.
  {
    Noise noise{0x9E3779B97F4A7C15ULL};
    double phase = 0;
    for (int64_t i = 0; i < frames; ++i) {
      double t = std::fmod(i / rate, kBeat);
      double freq = 45.0 + 115.0 * std::exp(-t / 0.03);
      phase += kTwoPi * freq / rate;
      if (t < 1.0 / rate) phase = 0;
      double v = 0.9 * std::sin(phase) * std::exp(-t / 0.22);
      v += 0.25 * noise.next() * std::exp(-t / 0.002);
      left[i] += v;
      right[i] += v;
    }
  }

  // Bass: two slightly detuned band-limited sawtooths through a low-pass whose
  // cutoff follows a per-note envelope.
  {
    LowPass lp;
    double ph1 = 0, ph2 = 0;
    const double step = kBeat / 2;
    for (int64_t i = 0; i < frames; ++i) {
      double time = i / rate;
      int slot = static_cast<int>(time / step);
      double t = time - slot * step;
      int note = kBassLine[slot % 16];
      double v = 0;
      if (note != 0) {
        double f = midiToHz(note);
        double dt1 = f * 0.997 / rate, dt2 = f * 1.003 / rate;
        ph1 += dt1;
        ph2 += dt2;
        if (t < 1.0 / rate) ph1 = ph2 = 0;
        ph1 -= std::floor(ph1);
        ph2 -= std::floor(ph2);
        double saw = (2 * ph1 - 1 - polyBlep(ph1, dt1)) + (2 * ph2 - 1 - polyBlep(ph2, dt2));
        double env = std::min(1.0, t / 0.004) * std::exp(-t / 0.35) * (t < step * 0.9 ? 1.0 : std::max(0.0, 1 - (t - step * 0.9) / (step * 0.1)));
        double cutoff = 180.0 + 900.0 * std::exp(-t / 0.06);
        v = 0.45 * env * saw;
        v = lp.run(v, cutoff, rate, 0.7);
      } else {
        v = lp.run(0, 200, rate, 0.7);
      }
      left[i] += v;
      right[i] += v;
    }
  }

  // Upper part: plucked chords on beats 2 and 4, spread across the stereo field,
  // and closed hi-hats on every off-beat eighth.
  {
    Noise noise{0xD1B54A32D192ED03ULL};
    double hpState = 0, hpPrev = 0;
    for (int64_t i = 0; i < frames; ++i) {
      double time = i / rate;
      int beat = static_cast<int>(time / kBeat);
      double tb = time - beat * kBeat;
      int bar = (beat / 4) % 4;
      if (beat % 2 == 1) {
        for (int k = 0; k < 3; ++k) {
          double f = midiToHz(kChords[bar][k] + 12);
          double env = std::min(1.0, tb / 0.002) * std::exp(-tb / 0.18);
          double ph = kTwoPi * f * tb;
          double tone = std::sin(ph) + 0.35 * std::sin(2 * ph) + 0.15 * std::sin(3 * ph);
          double pan = 0.5 + 0.3 * (k - 1);
          double v = 0.16 * env * tone;
          left[i] += v * (1 - pan) * 2 * 0.7;
          right[i] += v * pan * 2 * 0.7;
        }
      }
      double te = std::fmod(time + kBeat / 2, kBeat);  // off-beat eighths
      double n = noise.next();
      double high = n - hpPrev + 0.6 * hpState;  // first-order high-pass around 5 kHz
      hpPrev = n;
      hpState = high;
      double hat = 0.45 * high * std::exp(-te / 0.03);
      left[i] += hat * 0.8;
      right[i] += hat * 1.0;
    }
  }

  double peak = 0;
  for (int64_t i = 0; i < frames; ++i) peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
  const double gain = peak > 0 ? std::pow(10.0, -3.0 / 20.0) / peak : 0;
  std::vector<float> out(static_cast<size_t>(frames * 2));
  for (int64_t i = 0; i < frames; ++i) {
    out[2 * i] = static_cast<float>(left[i] * gain);
    out[2 * i + 1] = static_cast<float>(right[i] * gain);
  }
  return out;
}

}  // namespace tools::host
