// A row view over a byte buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace gfx::internal::buffer {

// RenderingBuffer addresses the rows of a pixel buffer it does not own. Rows
// run top-down for a positive stride and bottom-up for a negative one; every
// row access is bounded by the buffer, so a row outside the image or outside
// the bytes comes back empty instead of reaching foreign memory.
class RenderingBuffer {
 public:
  RenderingBuffer() = default;
  RenderingBuffer(std::span<uint8_t> buf, int width, int height, int stride) {
    Attach(buf, width, height, stride);
  }

  // Points the view at buf, which holds height rows of stride bytes.
  void Attach(std::span<uint8_t> buf, int width, int height, int stride);

  // Row y, at most |stride| bytes, cut at the end of the buffer; empty when y
  // is not a row of the image or the row does not lie in the buffer.
  std::span<uint8_t> Row(int y) const;

  std::span<uint8_t> Buf() const { return buf_; }
  std::span<uint8_t> Start() const { return start_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const { return stride_; }
  int ElementStride() const { return elementStride_; }
  int64_t StartOffset() const { return startOffset_; }

 private:
  std::span<uint8_t> buf_;
  std::span<uint8_t> start_;
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  int elementStride_ = 0;
  int64_t startOffset_ = 0;
};

}  // namespace gfx::internal::buffer
