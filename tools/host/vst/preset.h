// .vstpreset files: the preset format VST 3 hosts exchange.
//
// A 48-byte header ("VST3", version 1, the class id as 32 hexadecimal
// digits, the offset of the chunk list), the chunk data, and the chunk list
// ("List", a count, and per chunk its four-character id, offset and size).
// The chunks a host writes are "Comp" (the component state) and "Cont" (the
// controller state); other chunks are kept as they are.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tools::host {

// The largest .vstpreset file read; plug-in states of samplers run to tens of
// megabytes, a file beyond this is not a preset.
inline constexpr uint64_t kMaxPresetFileBytes = uint64_t{128} << 20;

using ClassID = std::array<uint8_t, 16>;

// 32 upper-case hexadecimal digits of the 16 bytes in memory order.
std::string ClassIDHex(const ClassID& id);
// Reads 32 hexadecimal digits (either case); false when the text is not that.
bool ParseClassIDHex(std::string_view text, ClassID& id);

struct PresetChunk {
  std::string id;  // four characters
  std::vector<uint8_t> data;
};

struct Preset {
  ClassID classID{};
  std::vector<PresetChunk> chunks;

  // The first chunk with that id, or null.
  const std::vector<uint8_t>* Find(std::string_view id) const;
};

inline constexpr std::string_view kComponentChunk = "Comp";
inline constexpr std::string_view kControllerChunk = "Cont";

// The error every malformed preset wraps.
extern const base::Error ErrInvalidPreset;

std::vector<uint8_t> EncodePreset(const Preset& preset);
std::expected<Preset, base::Error> DecodePreset(std::span<const uint8_t> bytes);

}  // namespace tools::host
