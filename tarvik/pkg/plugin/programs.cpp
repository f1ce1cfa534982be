// Factory programs: the "Program" parameter, and a selection made by the
// controller handed over to the audio thread while processing runs.
//
// The selection word's bit 31 says processing is on; its low 31 bits hold a
// pending program index plus one (0: nothing pending). The controller thread
// and the audio thread change it only by compare-and-swap.

#include <cmath>
#include <limits>

#include "base/format.h"
#include "tarvik/pkg/plugin/component.h"
#include "tarvik/pkg/vst3/errors.h"

namespace tarvik::plugin {

namespace {
// Builds the program list's choice parameter from a provider and applies selected programs through
// that provider. A controller selection is applied on the calling thread while processing is off;
// while it is on, the index is parked in an atomic word until takePending claims it. Each caller
// of the swap loops recomputes from the word it last saw, so the running bit and the pending index
// change together or not at all.
constexpr uint32_t pendingMask = ~programsRunning;
}

std::expected<std::unique_ptr<factoryPrograms>, base::Error> newFactoryPrograms(
    FactoryProgramProvider& provider, const std::shared_ptr<param::Registry>& registry) {
  FactoryProgramList list = provider.FactoryPrograms();
  // The size cap keeps every index plus one within 31 bits: the largest, 2147483646, is stored as
  // 2147483647. An empty list fails too, since no default index is below 0.
  const bool valid = registry && list.ID >= 0 && !list.Name.empty() &&
                     list.Names.size() <= static_cast<size_t>(std::numeric_limits<int32_t>::max()) &&
                     list.DefaultIndex >= 0 && static_cast<size_t>(list.DefaultIndex) < list.Names.size();
  if (!valid) return std::unexpected(base::Errorf("invalid factory program list: %w", vst3::ErrInvalidArgument));

  std::vector<param::ChoiceOption> options;
  options.reserve(list.Names.size());
  for (size_t i = 0; i < list.Names.size(); ++i) {
    if (list.Names[i].empty())
      return std::unexpected(base::Errorf("empty name for factory program %d: %w", i, vst3::ErrInvalidArgument));
    options.push_back(param::ChoiceOption{static_cast<double>(i), list.Names[i], {}});
  }

  param::BuildResult built = param::Choice(list.ParameterID, "Program", std::move(options))
                                 .Default(static_cast<double>(list.DefaultIndex))
                                 .AddFlags(param::IsProgramChange)
                                 .TryBuild();
  if (built.Err) return std::unexpected(base::Errorf("register factory program parameter: %w", built.Err));
  // Last step that can return an error; the checks above fail before the registry is touched.
  if (base::Error err = registry->Add(built.Param))
    return std::unexpected(base::Errorf("register factory program parameter: %w", err));

  auto programs = std::make_unique<factoryPrograms>();
  programs->list = std::move(list);
  programs->parameter = built.Param;
  // Only the address is kept, so the provider must outlive this object.
  programs->apply = &provider;
  programs->watched = registry->All();
  programs->audioBefore.resize(programs->watched.size());
  programs->uiBefore.resize(programs->watched.size());
  programs->owed = std::make_unique<std::atomic<bool>[]>(programs->watched.size());
  return programs;
}

std::optional<int32_t> factoryPrograms::index(double normalized) const {
  // Converting NaN or infinity to an integer is undefined, so such values yield no index.
  if (!std::isfinite(normalized)) return std::nullopt;
  return static_cast<int32_t>(std::trunc(parameter->Denormalize(normalized)));
}

bool factoryPrograms::applyIndex(int32_t i) {
  const auto current = static_cast<int32_t>(std::trunc(parameter->GetPlain()));
  if (i == current) return false;
  // The parameter still holds the previous program while the provider runs.
  apply->ApplyFactoryProgram(i);
  parameter->SetPlain(static_cast<double>(i));
  return true;
}

std::expected<bool, base::Error> factoryPrograms::selectFromController(double normalized) {
  auto i = index(normalized);
  if (!i) return std::unexpected(vst3::ErrInvalidArgument);
  for (;;) {
    uint32_t word = selection.load(std::memory_order_acquire);
    if (word & programsRunning) {
      // Index 4 is stored as 5 beside the running bit, replacing any earlier selection not yet
      // claimed.
      const uint32_t pending = programsRunning | (static_cast<uint32_t>(*i + 1) & pendingMask);
      if (selection.compare_exchange_weak(word, pending, std::memory_order_acq_rel)) return false;
    } else if (selection.compare_exchange_weak(word, 0, std::memory_order_acq_rel)) {
      // The swap to 0 also dropped an index left over from when processing stopped. Had processing
      // started meanwhile, the swap would have failed and the loop parked the index instead.
      return applyIndexReporting(*i, uiBefore, [](uint32_t, double) {});
    }
  }
}

// Returns the parked index at most once. With 4 parked, a block without program changes claims 4;
// one that carries only 2 leaves 4 parked for a later call.
std::optional<int32_t> factoryPrograms::takePending(std::span<const process::ParameterChange> changes) {
  uint32_t word = selection.load(std::memory_order_acquire);
  const uint32_t pending = word & pendingMask;
  if (pending == 0) return std::nullopt;
  const int32_t want = static_cast<int32_t>(pending) - 1;
  bool otherSeen = false;
  for (const process::ParameterChange& c : changes) {
    if (c.ParamID != parameter->ID) continue;
    auto i = index(c.Value);
    if (!i) continue;
    if (*i == want) {
      // The block carries the same selection and applies it in place.
      selection.compare_exchange_strong(word, word & programsRunning, std::memory_order_acq_rel);
      return std::nullopt;
    }
    otherSeen = true;
  }
  if (otherSeen) return std::nullopt;
  // Fails if the word changed since it was read, so a newer selection stays parked rather than
  // being erased.
  if (selection.compare_exchange_strong(word, word & programsRunning, std::memory_order_acq_rel)) return want;
  return std::nullopt;
}

void factoryPrograms::setRunning(bool running) {
  if (running) {
    selection.fetch_or(programsRunning, std::memory_order_acq_rel);
  } else {
    // Clears the running bit alone; a parked index survives the stop.
    selection.fetch_and(pendingMask, std::memory_order_acq_rel);
  }
}

void factoryPrograms::settle(uint32_t id) {
  for (size_t k = 0; k < watched.size(); ++k) {
    if (watched[k]->ID == id) owed[k].store(false, std::memory_order_release);
  }
}

void factoryPrograms::clearPending() {
  // A failed swap reloads the word, so a concurrent start or stop is kept.
  uint32_t word = selection.load(std::memory_order_acquire);
  while (!selection.compare_exchange_weak(word, word & programsRunning, std::memory_order_acq_rel)) {
  }
}

}  // namespace tarvik::plugin
