#include "tools/host/media/channels.h"

namespace tools::host {

void Deinterleave(const float* in, int fileChannels, int64_t got, std::span<float* const> planar, int64_t n) {
  const int channels = static_cast<int>(planar.size());
  for (int c = 0; c < channels; ++c) {
    float* dst = planar[c];
    int src = fileChannels == 1 ? 0 : c;
    for (int64_t i = 0; i < n; ++i) {
      dst[i] = (i < got && src < fileChannels) ? in[i * fileChannels + src] : 0.0f;
    }
  }
}

void Interleave(std::span<const float* const> planar, int64_t from, int64_t n, float* out) {
  const int channels = static_cast<int>(planar.size());
  for (int c = 0; c < channels; ++c) {
    const float* src = planar[c];
    for (int64_t i = 0; i < n; ++i) out[i * channels + c] = src[from + i];
  }
}

}  // namespace tools::host
