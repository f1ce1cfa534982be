// The bass plug-in's processor: nine parameters, a stereo bus pair, the
// program bank and the engine, plus three small atomic words that the editor,
// the programs and the custom state share:
//
//   algorithm     bit 0 the current algorithm type; bits 1..31 a revision
//                 count that every change of bit 0 raises by one. Revision 0
//                 means the type was never changed in this instance or in the
//                 state it was loaded from, and selects the original limiter
//                 timing.
//   cutoffStates  bits 0..4 (rawCutoffs) one per program slot, bit 5
//                 (startupCutoff) the startup-cut flag. While a slot's bit is
//                 set and Lowcut sits at its minimum, the engine's low cut is
//                 20 Hz with the startup flag set and no cut without it.
//   responseWrites  the number of Response writes seen.
//
// A host that restores a saved state writes every saved value back once more,
// through the controller and with the next block, and one that is told of the
// values a program changed writes those back too. The Lowcut value a state
// load put in place, or a program changed it to, is therefore remembered
// (lowcutEcho) until Lowcut gets a different value: the host writing exactly
// that value again is not a Lowcut write, so the cut in force stays. The
// editor's edits are the user's and always count.
//
// The host's UI thread and its audio thread share the processor; everything
// they share is atomic, and ProcessAudio neither allocates nor locks.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "internal/programbank/programbank.h"
#include "plugins/bass/bass-drune/engine.h"
#include "plugins/bass/bass-drune/params.h"
#include "tarvik/pkg/framework/bus/bus.h"
#include "tarvik/pkg/framework/param/param.h"
#include "tarvik/pkg/framework/process/process.h"
#include "tarvik/pkg/framework/state/io.h"
#include "tarvik/pkg/plugin/plugin.h"

namespace bassdrune {

inline constexpr uint32_t rawCutoffs = 31;
inline constexpr uint32_t startupCutoff = 32;
inline constexpr uint32_t initialCutoffs = 63;
inline constexpr int programCount = 5;

// The custom state block: "BD01", the cutoff byte, the algorithm mode and the
// bank blob.
inline constexpr size_t stateHeader = 6;
inline constexpr size_t stateLimit = 1024;

// "Bass Drune: invalid program state": a custom block that is not ours.
extern const base::Error ErrInvalidProgramState;

class processor : public tarvik::plugin::Processor,
                  public tarvik::plugin::AutomationParameterProcessor,
                  public tarvik::plugin::ControllerParameterProcessor,
                  public tarvik::plugin::StatefulProcessor,
                  public tarvik::plugin::FactoryProgramProvider,
                  public tarvik::plugin::EditorProvider {
 public:
  processor();

  // Processor
  std::shared_ptr<const tarvik::bus::Configuration> GetBuses() override { return buses_; }
  int32_t GetLatencySamples() override { return 0; }
  std::shared_ptr<tarvik::param::Registry> GetParameters() override { return params_; }
  int32_t GetTailSamples() override { return 0; }
  // Fails with "Bass Drune: invalid sample rate %g" unless the rate is finite
  // and above 600; otherwise a new engine for the rate replaces the old one.
  base::Error Initialize(double sampleRate, int32_t maxBlockSize) override;
  void ProcessAudio(tarvik::process::Context& ctx) override;
  base::Error SetActive(bool active) override;

  // Parameter observation
  void AutomationParameterChanged(uint32_t id, double value) override { writeParameter(id, value); }
  void ControllerParameterChanged(uint32_t id, double value) override { writeParameter(id, value); }
  void EditorParameterChanged(uint32_t id, double value) override { writeParameter(id, value, true); }

  // Custom state
  base::Error SaveCustomState(tarvik::state::Writer& w) override;
  base::Error LoadCustomState(tarvik::state::Reader& r) override;
  // Stores the algorithm word of the block just loaded, now that the
  // parameter values it belongs with are in place.
  void CustomStateApplied() override;

  // Programs
  tarvik::plugin::FactoryProgramList FactoryPrograms() override;
  void ApplyFactoryProgram(int32_t index) override;

  // Editor
  std::shared_ptr<tarvik::plugin::EditorView> CreateEditor(tarvik::plugin::EditorContext ctx) override;

  // What the editor reads.
  uint32_t AlgorithmWord() const noexcept { return static_cast<uint32_t>(algorithm_.load()); }
  uint32_t CutoffStates() const noexcept { return cutoffStates_.load(); }
  uint64_t ResponseWrites() const noexcept { return responseWrites_.load(); }
  const std::array<tarvik::param::ParameterPtr, controlsCount>& Controls() const noexcept { return controls_; }

  // The parameters in engine units, read once each. Also keeps the algorithm
  // word in step with the Algorithm Type parameter.
  settings snapshot();

  // Everything a snapshot is computed from, read once each: the controls'
  // normalized values (as bit images), the cutoff-state word, the program
  // slot and the algorithm word (after following Algorithm Type).
  struct snapshotInputs {
    std::array<uint64_t, controlsCount> values{};
    uint32_t cutoffs = 0;
    int32_t slot = 0;
    uint32_t word = 0;
    friend bool operator==(const snapshotInputs&, const snapshotInputs&) = default;
  };
  // The program slot in use: the program parameter's value once bound.
  int32_t slot() const;
  // Binds the framework's program parameter once it exists.
  void bindProgram();
  // Follows the Algorithm Type value into the algorithm word.
  void observeAlgorithm(double normalized);
  // The same for the parameter's current value, safe against a state load
  // storing the value and the word meanwhile; answers the word.
  uint32_t followAlgorithm();
  // The engine, or null before Initialize (for inspection).
  const engine* dsp() const noexcept { return dsp_.get(); }
  const programbank::Bank& bank() const noexcept { return bank_; }

 private:
  snapshotInputs readInputs();
  settings settingsFrom(const snapshotInputs& in) const;
  void writeParameter(uint32_t id, double normalized, bool fromEditor = false);
  // Remembers Lowcut's current value as one a host may write back.
  void rememberLowcut();
  // Stores a whole algorithm word (a loaded one) with a new stamp.
  void storeAlgorithm(uint32_t word);

  std::shared_ptr<tarvik::param::Registry> params_;
  std::shared_ptr<const tarvik::bus::Configuration> buses_;
  std::array<tarvik::param::ParameterPtr, controlsCount> controls_;
  programbank::Bank bank_;
  std::atomic<tarvik::param::Parameter*> program_{nullptr};
  std::atomic<int32_t> selected_{0};
  std::atomic<uint32_t> cutoffStates_{initialCutoffs};
  // The algorithm word in the low 32 bits; above it a stamp that every whole
  // store raises, so that a compare-and-swap against a word read before a
  // state load fails even when the load stored the same word again.
  std::atomic<uint64_t> algorithm_{0};
  std::atomic<uint64_t> responseWrites_{0};
  // The bits of the Lowcut value a state load or a program set, or
  // noLowcutEcho.
  static constexpr uint64_t noLowcutEcho = ~uint64_t{0};  // a NaN: equal to no value
  std::atomic<uint64_t> lowcutEcho_{noLowcutEcho};
  // The algorithm word of a loaded block, held until the state's values are
  // applied (state calls all come on the host's UI thread).
  std::optional<uint32_t> loadedAlgorithm_;
  std::unique_ptr<engine> dsp_;
  // The audio thread's last snapshot and what it was computed from: a block
  // whose inputs are the same takes the same settings without computing them
  // again.
  std::optional<snapshotInputs> lastInputs_;
  settings lastSettings_;
};

std::shared_ptr<processor> newProcessor();

}  // namespace bassdrune
