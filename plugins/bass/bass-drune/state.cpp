// The processor's custom state block:
//
//   0  4    "BD01"
//   4  1    the cutoff-state word's low byte (0..63; bit 5 only with bit 0)
//   5  1    algorithm mode: 0 never changed, 1 changed and type 0, 2 type 1
//   6  ...  the program bank blob
//
// Only whether the algorithm type was ever changed survives, not how often.
#include <cstring>

#include "plugins/bass/bass-drune/processor.h"

namespace bassdrune {

const base::Error ErrInvalidProgramState = base::Error::New("Bass Drune: invalid program state");

namespace {
constexpr uint8_t stateTag[4] = {'B', 'D', '0', '1'};
}  // namespace

base::Error processor::SaveCustomState(tarvik::state::Writer& w) {
  bindProgram();
  const uint32_t word = AlgorithmWord();
  const uint8_t header[stateHeader] = {
      stateTag[0], stateTag[1], stateTag[2], stateTag[3],
      static_cast<uint8_t>(cutoffStates_.load() & 0xFF),
      static_cast<uint8_t>(word == 0 ? 0 : 1 + (word & 1)),
  };
  if (base::Error err = tarvik::state::WriteFull(w, header)) return err;
  return bank_.Save(w);
}

base::Error processor::LoadCustomState(tarvik::state::Reader& r) {
  auto data = tarvik::state::ReadAtMost(r, stateLimit + 1);
  if (!data) return data.error();
  // Inside a framed state the frame must be used up: a block shorter than its
  // declared length (the stream ended early) or longer than we ever write.
  if (auto* framed = dynamic_cast<tarvik::state::LimitedReader*>(&r); framed && framed->Remaining() > 0) {
    return tarvik::state::ErrUnexpectedEOF;
  }
  const std::vector<uint8_t>& b = *data;
  if (b.size() < stateHeader + 1 || b.size() > stateLimit || std::memcmp(b.data(), stateTag, 4) != 0) {
    return ErrInvalidProgramState;
  }
  const uint8_t cutoffs = b[4];
  const uint8_t mode = b[5];
  if (cutoffs >= 64 || mode > 2 || ((cutoffs & startupCutoff) != 0 && (cutoffs & 1) == 0)) {
    return ErrInvalidProgramState;
  }
  tarvik::state::MemoryReader blob(std::span<const uint8_t>(b).subspan(stateHeader));
  if (base::Error err = bank_.Load(blob)) return err;

  bindProgram();
  cutoffStates_.store(cutoffs);
  // The algorithm word is stored only once the state's parameter values are
  // in place (CustomStateApplied): until then the audio thread keeps the old
  // word in step with the old Algorithm Type value, and a word stored now
  // would be re-derived from that old value and counted as a change.
  loadedAlgorithm_ = mode == 0 ? 0u : mode == 1 ? 2u : 3u;
  return {};
}

void processor::CustomStateApplied() {
  if (loadedAlgorithm_) storeAlgorithm(*loadedAlgorithm_);
  loadedAlgorithm_.reset();
  rememberLowcut();
}

}  // namespace bassdrune
