#include "plugins/bass/bass-drune/processor.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/fault.h"
#include "base/format.h"
#include "plugins/bass/bass-drune/programs.h"
#include "plugins/bass/bass-drune/view.h"

namespace bassdrune {

namespace {

double toSingle(double v) { return static_cast<float>(v); }

// 10^(dB / 20) with the decibels in single precision, the result too.
double levelGain(double plain) { return toSingle(std::pow(10.0, toSingle(plain) / 20)); }

std::vector<tarvik::param::ParameterPtr> asVector(const std::array<tarvik::param::ParameterPtr, controlsCount>& a) {
  return {a.begin(), a.end()};
}

// The stereo pass may run: all four channels of one length, and no output
// channel overlapping the other channel's input (in place is fine).
bool stereoInPlaceSafe(const tarvik::process::Context& ctx) {
  const tarvik::process::Channel inL = ctx.Input[0], inR = ctx.Input[1];
  const tarvik::process::Channel outL = ctx.Output[0], outR = ctx.Output[1];
  const size_t n = inL.size();
  if (inR.size() != n || outL.size() != n || outR.size() != n) return false;
  auto overlap = [n](const float* a, const float* b) {
    const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y + n * sizeof(float) && y < x + n * sizeof(float);
  };
  return n == 0 || (!overlap(outL.data(), inR.data()) && !overlap(outR.data(), inL.data()));
}

}  // namespace

processor::processor()
    : params_(tarvik::param::NewRegistry()),
      buses_(std::make_shared<const tarvik::bus::Configuration>(
          tarvik::bus::NewBuilder().WithAudioInput("Input", 2).WithAudioOutput("Output", 2).MustBuild())),
      controls_(newControls()),
      bank_(asVector(controls_), programCount, [this](int32_t slot, int32_t control) {
        // Frequency and FilterType come from the program table, the rest are
        // the parameters' defaults.
        const factoryProgram& p = factoryPrograms[static_cast<size_t>(slot)];
        if (control == static_cast<int32_t>(frequencyID)) return controls_[frequencyID]->Normalize(p.frequency);
        if (control == static_cast<int32_t>(filterTypeID)) return controls_[filterTypeID]->Normalize(p.filterType);
        return controls_[static_cast<size_t>(control)]->GetNormalized();
      }) {
  if (base::Error err = params_->Add(std::span<const tarvik::param::ParameterPtr>(controls_))) base::Panic(err);
}

std::shared_ptr<processor> newProcessor() { return std::make_shared<processor>(); }

std::shared_ptr<tarvik::plugin::EditorView> processor::CreateEditor(tarvik::plugin::EditorContext ctx) {
  return newDruneX11(*this, std::move(ctx));
}

void processor::bindProgram() {
  if (program_.load() != nullptr) return;
  tarvik::param::ParameterPtr p = params_->Get(programID);
  if (!p) return;
  bank_.BindSelector(p);
  program_.store(p.get());  // the registry keeps it alive as long as we live
}

int32_t processor::slot() const {
  if (tarvik::param::Parameter* p = program_.load()) return static_cast<int32_t>(std::trunc(p->GetPlain()));
  return selected_.load();
}

namespace {
// The algorithm type a normalized Algorithm Type value stands for.
uint32_t algorithmType(double normalized) { return roundHalfEven(normalized) >= 1 ? 1 : 0; }
// The cell with its word's type changed to t and the revision raised; the
// stamp stays.
uint64_t retyped(uint64_t cell, uint32_t t) {
  const auto w = static_cast<uint32_t>(cell);
  return (cell & ~uint64_t{0xFFFFFFFF}) | (((w + 2) & ~1u) | t);
}
}  // namespace

void processor::observeAlgorithm(double normalized) {
  const uint32_t t = algorithmType(normalized);
  uint64_t cell = algorithm_.load();
  // Every change of the type raises the revision; a compare-and-swap, so that
  // two threads observing the same change at once count it once.
  while ((cell & 1) != t) {
    if (algorithm_.compare_exchange_weak(cell, retyped(cell, t))) break;
  }
}

uint32_t processor::followAlgorithm() {
  const tarvik::param::Parameter& type = *controls_[algorithmID];
  // The word is read before the value it is compared with, and the value is
  // read again whenever the word has changed meanwhile. A state load stores
  // the value first and its word after it, so a word from the load always
  // comes with the value from the load, and a value read before the load can
  // only be compared with the word before it; the stamp that every loaded
  // word gets makes a swap against that old word fail even when the load
  // brought back the same word.
  uint64_t cell = algorithm_.load();
  for (;;) {
    const uint32_t t = algorithmType(type.GetNormalized());
    if ((cell & 1) == t) return static_cast<uint32_t>(cell);
    const uint64_t next = retyped(cell, t);
    if (algorithm_.compare_exchange_weak(cell, next)) return static_cast<uint32_t>(next);
  }
}

void processor::storeAlgorithm(uint32_t word) {
  uint64_t cell = algorithm_.load();
  while (!algorithm_.compare_exchange_weak(cell, (((cell >> 32) + 1) << 32) | word)) {
  }
}

void processor::rememberLowcut() {
  lowcutEcho_.store(std::bit_cast<uint64_t>(controls_[lowcutID]->GetNormalized()));
}

void processor::writeParameter(uint32_t id, double normalized, bool fromEditor) {
  switch (id) {
    case lowcutID: {
      uint64_t echo = lowcutEcho_.load();
      if (!fromEditor && std::bit_cast<double>(echo) == normalized) break;  // written back, not a write
      // Anything else is a write, after which the remembered value is gone
      // (unless a load or a program remembered a new one meanwhile).
      if (echo != noLowcutEcho) lowcutEcho_.compare_exchange_strong(echo, noLowcutEcho);
      uint32_t clear = startupCutoff;
      const int32_t s = slot();
      if (s >= 0 && s < 32) clear |= 1u << s;
      cutoffStates_.fetch_and(~clear);
      break;
    }
    case algorithmID:
      observeAlgorithm(normalized);
      break;
    case responseID:
      responseWrites_.fetch_add(1);
      break;
    default:
      break;
  }
}

processor::snapshotInputs processor::readInputs() {
  snapshotInputs in;
  in.word = followAlgorithm();
  in.cutoffs = cutoffStates_.load();
  for (size_t i = 0; i < controlsCount; ++i) in.values[i] = std::bit_cast<uint64_t>(controls_[i]->GetNormalized());
  in.slot = slot();
  return in;
}

settings processor::settingsFrom(const snapshotInputs& in) const {
  auto plain = [&](uint32_t id) { return controls_[id]->Denormalize(std::bit_cast<double>(in.values[id])); };
  settings s;
  const double lowcutNormalized = std::bit_cast<double>(in.values[lowcutID]);
  s.lowcut = toSingle(plain(lowcutID));
  if (in.slot >= 0 && in.slot < 32 && (in.cutoffs & (1u << in.slot)) != 0 && lowcutNormalized == 0) {
    s.lowcut = (in.cutoffs & startupCutoff) != 0 ? 20 : 0;
  }
  s.frequency = toSingle(plain(frequencyID));
  s.response = toSingle(plain(responseID));
  s.input = levelGain(plain(inputLevelID));
  s.high = levelGain(plain(hfLevelID));
  s.output = levelGain(plain(outputLevelID));
  s.mix = toSingle(plain(bassMixID)) * 0.01;
  s.order = static_cast<int>(roundHalfEven(toSingle(plain(filterTypeID)))) + 1;
  s.algorithm = static_cast<int>(in.word & 1);
  s.algorithmRevision = in.word >> 1;
  return s;
}

settings processor::snapshot() { return settingsFrom(readInputs()); }

base::Error processor::Initialize(double sampleRate, int32_t) {
  if (!(sampleRate > 600) || !std::isfinite(sampleRate)) {
    return base::Errorf("Bass Drune: invalid sample rate %g", sampleRate);
  }
  bindProgram();
  const settings s = snapshot();
  auto e = std::make_unique<engine>(newEngine(sampleRate));
  e->configure(s);
  dsp_ = std::move(e);
  lastInputs_.reset();
  return {};
}

base::Error processor::SetActive(bool active) {
  if (active && dsp_) dsp_->resume();
  return {};
}

void processor::ProcessAudio(tarvik::process::Context& ctx) {
  if (!dsp_) {
    for (tarvik::process::Channel& out : ctx.Output) std::fill(out.begin(), out.end(), 0.0f);
    return;
  }
  const snapshotInputs in = readInputs();
  if (!lastInputs_ || !(in == *lastInputs_)) {
    lastSettings_ = settingsFrom(in);
    lastInputs_ = in;
  }
  const settings& s = lastSettings_;
  if (!(s == dsp_->current)) dsp_->configure(s);
  engine& e = *dsp_;
  size_t first = 0;  // output channels already done
  if (ctx.Input.size() >= 2 && ctx.Output.size() >= 2 && stereoInPlaceSafe(ctx)) {
    // The usual stereo block: both channels in one pass, same bits.
    const tarvik::process::Channel inL = ctx.Input[0], inR = ctx.Input[1];
    const tarvik::process::Channel outL = ctx.Output[0], outR = ctx.Output[1];
    const size_t n = inL.size();
    e.processStereo(inL.data(), inR.data(), outL.data(), outR.data(), n);
    first = 2;
  }
  for (size_t c = first; c < ctx.Output.size(); ++c) {
    tarvik::process::Channel out = ctx.Output[c];
    size_t n = 0;
    if (c < 2 && c < ctx.Input.size()) {
      const tarvik::process::Channel in = ctx.Input[c];
      n = std::min(in.size(), out.size());
      e.processChannel(static_cast<int>(c), in.data(), out.data(), n);
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), 0.0f);
  }
}

}  // namespace bassdrune
