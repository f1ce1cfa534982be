#include "tools/host/media/channels.h"

#include <algorithm>
#include <cstring>

namespace tools::host {

// The loops run over whole runs of frames with nothing decided per sample, so
// the compiler can turn them into vector code; stereo, the common case, moves
// both channels in one pass.

void Deinterleave(const float* in, int fileChannels, int64_t got, std::span<float* const> planar, int64_t n) {
  const int channels = static_cast<int>(planar.size());
  const int64_t take = std::clamp<int64_t>(got, 0, n);
  int filled = 0;  // channels that take samples from the file
  if (fileChannels == 2 && channels >= 2) {
    float* __restrict left = planar[0];
    float* __restrict right = planar[1];
    for (int64_t i = 0; i < take; ++i) {
      left[i] = in[2 * i];
      right[i] = in[2 * i + 1];
    }
    filled = 2;
  } else if (fileChannels == 1) {
    for (int c = 0; c < channels; ++c) std::memcpy(planar[c], in, static_cast<size_t>(take) * sizeof(float));
    filled = channels;
  } else {
    filled = std::min(channels, fileChannels);
    for (int c = 0; c < filled; ++c) {
      float* __restrict dst = planar[c];
      for (int64_t i = 0; i < take; ++i) dst[i] = in[i * fileChannels + c];
    }
  }
  for (int c = 0; c < channels; ++c) {
    const int64_t from = c < filled ? take : 0;
    std::fill(planar[c] + from, planar[c] + n, 0.0f);
  }
}

void Interleave(std::span<const float* const> planar, int64_t from, int64_t n, float* __restrict out) {
  const int channels = static_cast<int>(planar.size());
  if (channels == 2) {
    const float* __restrict left = planar[0] + from;
    const float* __restrict right = planar[1] + from;
    for (int64_t i = 0; i < n; ++i) {
      out[2 * i] = left[i];
      out[2 * i + 1] = right[i];
    }
  } else if (channels == 1) {
    std::memcpy(out, planar[0] + from, static_cast<size_t>(n) * sizeof(float));
  } else {
    for (int c = 0; c < channels; ++c) {
      const float* __restrict src = planar[c] + from;
      for (int64_t i = 0; i < n; ++i) out[i * channels + c] = src[i];
    }
  }
}

}  // namespace tools::host
