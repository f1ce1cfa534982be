/*
 * Finds the bytes of a row in a borrowed buffer: Attach fixes where row 0 starts, and Row steps
 * from there by the signed stride, so both storage directions share one formula.
 */
#include "gfx/internal/buffer/buffer.h"

#include <algorithm>
#include <cstdlib>

namespace gfx::internal::buffer {

void RenderingBuffer::Attach(std::span<uint8_t> buf, int width, int height, int stride) {
  buf_ = buf;
  start_ = buf;
  width_ = width;
  height_ = height;
  stride_ = stride;
  elementStride_ = stride;
  startOffset_ = 0;
  if (stride < 0 && height > 0) {
    // Bottom-up storage: row 0 is the last row in memory.
    const int64_t off = static_cast<int64_t>(height - 1) * -static_cast<int64_t>(stride);
    // Three rows of stride -8 in 24 bytes start at 16; an offset past the buffer leaves the start
    // at 0.
    if (off < static_cast<int64_t>(buf.size())) startOffset_ = off;
  }
}

std::span<uint8_t> RenderingBuffer::Row(int y) const {
  if (y < 0 || y >= height_) return {};
  const int64_t off = startOffset_ + static_cast<int64_t>(y) * elementStride_;
  const auto size = static_cast<int64_t>(buf_.size());
  if (off < 0 || off >= size) return {};
  // Row 2 at stride 10 in 24 bytes keeps min(10, 24 - 20) = 4 bytes.
  const int64_t len = std::min<int64_t>(std::llabs(static_cast<int64_t>(elementStride_)), size - off);
  return buf_.subspan(static_cast<size_t>(off), static_cast<size_t>(len));
}

}  // namespace gfx::internal::buffer
