// A plug-in's audio and event buses.
//
// A Builder collects bus descriptions and validates them into a Configuration.
// After building the bus lists never change; only each bus's activation does,
// and that lives in one atomic flag shared by every copy of the bus's Info, so
// the host may switch buses on its UI thread while the audio thread reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace tarvik::bus {

// The values hosts use for media types, directions and bus types.
enum MediaType : int32_t { MediaTypeAudio = 0, MediaTypeEvent = 1 };
enum Direction : int32_t { DirectionInput = 0, DirectionOutput = 1 };
enum Type : int32_t { TypeMain = 0, TypeAux = 1 };

inline constexpr int32_t MaxChannelsPerBus = 32;

extern const base::Error ErrBusNotFound;          // "bus not found"
extern const base::Error ErrNoMainOutputBus;      // "configuration must have at least one main output bus (audio or event)"
extern const base::Error ErrInvalidChannelCount;  // "invalid channel count"
extern const base::Error ErrChannelCountTooHigh;  // "channel count exceeds maximum"

// One bus. Copies share the live activation flag.
struct Info {
  bus::MediaType MediaType = MediaTypeAudio;
  bus::Direction Direction = DirectionInput;
  int32_t ChannelCount = 0;
  std::string Name;
  Type BusType = TypeMain;
  bool IsActive = false;  // state at build time; the fallback without a shared flag

  // The live activation state (the shared flag, else IsActive).
  bool Active() const noexcept;
  // Whether the bus is active by default, as reported to the host.
  bool DefaultActive() const noexcept;

 private:
  friend class Builder;
  friend class Configuration;
  friend Info newInfo(bus::MediaType, bus::Direction, int32_t, std::string, Type, bool);

  void setActive(bool active) const noexcept;
  // A copy whose IsActive is the live state.
  Info snapshot() const;

  bool defaultActive_ = false;
  std::shared_ptr<std::atomic<bool>> active_;
};

// A bus description with a fresh activation flag holding `active`.
Info newInfo(bus::MediaType mediaType, bus::Direction direction, int32_t channelCount, std::string name,
             Type busType, bool active);

class Configuration {
 public:
  // Number of buses of that media type and direction (0 for an unknown type).
  int32_t GetBusCount(bus::MediaType mediaType, bus::Direction direction) const;
  // The index-th bus of that media type among those of that direction, as a
  // copy with the live activation state; nothing when there is no such bus.
  std::optional<Info> GetBusInfo(bus::MediaType mediaType, bus::Direction direction, int32_t index) const;
  // Switches a bus on or off through its shared flag. Const because the lists
  // stay as built; the flag is shared with every copy of the configuration.
  // "%w: mediaType=%d, direction=%d, index=%d" (ErrBusNotFound) for no such bus.
  base::Error SetBusActive(bus::MediaType mediaType, bus::Direction direction, int32_t index, bool active) const;

  const std::vector<Info>& AudioBuses() const noexcept { return audioBuses_; }
  const std::vector<Info>& EventBuses() const noexcept { return eventBuses_; }

 private:
  friend class Builder;
  // The list of that media type, or null for an unknown one.
  const std::vector<Info>* buses(bus::MediaType mediaType) const;
  const Info* find(bus::MediaType mediaType, bus::Direction direction, int32_t index) const;

  std::vector<Info> audioBuses_;
  std::vector<Info> eventBuses_;
};

class Builder {
 public:
  // Main audio buses, active by default.
  Builder& WithAudioInput(std::string name, int32_t channels);
  Builder& WithAudioOutput(std::string name, int32_t channels);
  // Main event (note) buses, active by default.
  Builder& WithEventInput(std::string name, int32_t channels);
  Builder& WithEventOutput(std::string name, int32_t channels);

  // Checks the recorded errors, the presence of a main output bus and the
  // channel counts of the audio buses; the first failure is answered.
  base::Error Validate() const;
  std::expected<Configuration, base::Error> Build() const;
  // Build, raising a fault (base::Panic) on error.
  Configuration MustBuild() const;

 private:
  Configuration config_;
  std::vector<base::Error> errors_;
};

Builder NewBuilder();

}  // namespace tarvik::bus
