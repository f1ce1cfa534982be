// Between the interleaved frames of audio files and the planar channels of a
// plug-in's buses, block by block.
#pragma once

#include <cstdint>
#include <span>

namespace tools::host {

// Fills n frames of each planar channel from `got` interleaved frames of a
// file with fileChannels channels: channel c takes the file's channel c, a
// mono file feeds every channel, and frames from `got` on as well as channels
// the file does not have are silent.
void Deinterleave(const float* interleaved, int fileChannels, int64_t got, std::span<float* const> planar, int64_t n);

// Interleaves n frames of the planar channels, from frame `from` of each.
void Interleave(std::span<const float* const> planar, int64_t from, int64_t n, float* interleaved);

}  // namespace tools::host
