/*
 * Builds a plug-in's bus layout and answers queries about it. The builder steps append records
 * made by newInfo to one list for audio and one for events; Build runs Validate and hands out a
 * copy of both lists. Lookups and activation go through find, which picks the list by media type
 * and then counts only buses of the asked direction. A record holds its live activation behind a
 * shared pointer, so copying a record or a whole configuration copies the pointer, and a switch
 * made through one copy shows in the others.
 */
#include "tarvik/pkg/framework/bus/bus.h"

#include <algorithm>

#include "base/fault.h"
#include "base/format.h"

namespace tarvik::bus {

const base::Error ErrBusNotFound = base::Error::New("bus not found");
const base::Error ErrNoMainOutputBus =
    base::Error::New("configuration must have at least one main output bus (audio or event)");
const base::Error ErrInvalidChannelCount = base::Error::New("invalid channel count");
const base::Error ErrChannelCountTooHigh = base::Error::New("channel count exceeds maximum");

// The starting state goes to three places: IsActive, which snapshot later refreshes in its copies;
// defaultActive_, which switching leaves alone; and a newly allocated flag that setActive writes.
Info newInfo(bus::MediaType mediaType, bus::Direction direction, int32_t channelCount, std::string name,
             Type busType, bool active) {
  Info info;
  info.MediaType = mediaType;
  info.Direction = direction;
  info.ChannelCount = channelCount;
  info.Name = std::move(name);
  info.BusType = busType;
  info.IsActive = active;
  info.defaultActive_ = active;
  info.active_ = std::make_shared<std::atomic<bool>>(active);
  return info;
}

// The acquire load pairs with the release store in setActive, so the state can be read on one
// thread while another switches it.
bool Info::Active() const noexcept { return active_ ? active_->load(std::memory_order_acquire) : IsActive; }

bool Info::DefaultActive() const noexcept { return active_ ? defaultActive_ : IsActive; }

void Info::setActive(bool active) const noexcept {
  if (active_) {
    active_->store(active, std::memory_order_release);
  } else {
    // Without a shared flag only this very record can change; the lists of a
    // built configuration always carry flags, so this is a plain fallback.
    const_cast<Info*>(this)->IsActive = active;
  }
}

// The copy still holds the shared flag: its IsActive stays frozen at this moment, while its
// Active() follows later switches.
Info Info::snapshot() const {
  Info copy = *this;
  copy.IsActive = Active();
  return copy;
}

// --- Configuration ---------------------------------------------------------

const std::vector<Info>* Configuration::buses(bus::MediaType mediaType) const {
  if (mediaType == MediaTypeAudio) return &audioBuses_;
  if (mediaType == MediaTypeEvent) return &eventBuses_;
  return nullptr;
}

// Indexes count per direction, not per list position: in a list of input, output, input, index 1
// of the inputs is the third record. The pointer leads into this configuration's own vector, so it
// must not outlive the configuration.
const Info* Configuration::find(bus::MediaType mediaType, bus::Direction direction, int32_t index) const {
  const std::vector<Info>* list = buses(mediaType);
  if (list == nullptr || index < 0) return nullptr;
  int32_t seen = 0;
  for (const Info& info : *list) {
    if (info.Direction != direction) continue;
    if (seen == index) return &info;
    ++seen;
  }
  return nullptr;
}

int32_t Configuration::GetBusCount(bus::MediaType mediaType, bus::Direction direction) const {
  const std::vector<Info>* list = buses(mediaType);
  if (list == nullptr) return 0;
  return static_cast<int32_t>(
      std::ranges::count_if(*list, [direction](const Info& info) { return info.Direction == direction; }));
}

std::optional<Info> Configuration::GetBusInfo(bus::MediaType mediaType, bus::Direction direction,
                                              int32_t index) const {
  const Info* info = find(mediaType, direction, index);
  if (!info) return std::nullopt;
  return info->snapshot();
}

base::Error Configuration::SetBusActive(bus::MediaType mediaType, bus::Direction direction, int32_t index,
                                        bool active) const {
  const Info* info = find(mediaType, direction, index);
  if (!info) {
    return base::Errorf("%w: mediaType=%d, direction=%d, index=%d", ErrBusNotFound, static_cast<int32_t>(mediaType),
                        static_cast<int32_t>(direction), index);
  }
  info->setActive(active);
  return {};
}

// --- Builder ---------------------------------------------------------------

Builder NewBuilder() { return Builder(); }

Builder& Builder::WithAudioInput(std::string name, int32_t channels) {
  config_.audioBuses_.push_back(newInfo(MediaTypeAudio, DirectionInput, channels, std::move(name), TypeMain, true));
  return *this;
}

Builder& Builder::WithAudioOutput(std::string name, int32_t channels) {
  config_.audioBuses_.push_back(newInfo(MediaTypeAudio, DirectionOutput, channels, std::move(name), TypeMain, true));
  return *this;
}

Builder& Builder::WithEventInput(std::string name, int32_t channels) {
  config_.eventBuses_.push_back(newInfo(MediaTypeEvent, DirectionInput, channels, std::move(name), TypeMain, true));
  return *this;
}

Builder& Builder::WithEventOutput(std::string name, int32_t channels) {
  config_.eventBuses_.push_back(newInfo(MediaTypeEvent, DirectionOutput, channels, std::move(name), TypeMain, true));
  return *this;
}

base::Error Builder::Validate() const {
  if (!errors_.empty()) return base::Errorf("builder errors: %w", base::Join(errors_));

  // One main output in either list is enough, so a plug-in that only sends events is valid.
  auto mainOutput = [](const Info& info) { return info.Direction == DirectionOutput && info.BusType == TypeMain; };
  if (!std::ranges::any_of(config_.audioBuses_, mainOutput) && !std::ranges::any_of(config_.eventBuses_, mainOutput)) {
    return ErrNoMainOutputBus;
  }

  // Only audio buses are checked here; an event bus with 0 channels passes. The limit itself is
  // allowed: 32 channels pass, 33 do not.
  for (const Info& info : config_.audioBuses_) {
    if (info.ChannelCount <= 0) {
      return base::Errorf("%w %d for bus %q", ErrInvalidChannelCount, info.ChannelCount, info.Name);
    }
    if (info.ChannelCount > MaxChannelsPerBus) {
      return base::Errorf("%w: %d exceeds %d for bus %q", ErrChannelCountTooHigh, info.ChannelCount,
                          MaxChannelsPerBus, info.Name);
    }
  }
  return {};
}

// The returned copy shares its activation flags with the builder's own lists, so two
// configurations built from one builder also switch together.
std::expected<Configuration, base::Error> Builder::Build() const {
  if (base::Error err = Validate()) return std::unexpected(err);
  return config_;
}

Configuration Builder::MustBuild() const {
  auto config = Build();
  // Panic leaves by raising a fault, so the dereference below is reached only with a valid
  // configuration.
  if (!config) base::Panic(config.error());
  return *std::move(config);
}

}  // namespace tarvik::bus
