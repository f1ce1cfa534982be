#include "gfx/internal/scanline/scanline.h"

#include <cstring>

namespace gfx::internal::scanline {

void ScanlineU8::Reset(int minX, int maxX) {
  const int64_t maxLen = static_cast<int64_t>(maxX) - minX + 2;
  if (maxLen > static_cast<int64_t>(covers_.size())) {
    covers_.resize(static_cast<size_t>(maxLen));
    spans_.resize(static_cast<size_t>(maxLen));
  }
  if (spans_.empty()) spans_.resize(1);
  minX_ = minX;
  ResetSpans();
}

void ScanlineU8::AddCell(int x, unsigned cover) {
  const int64_t i = static_cast<int64_t>(x) - minX_;
  if (i < 0 || i >= static_cast<int64_t>(covers_.size())) return;
  covers_[static_cast<size_t>(i)] = static_cast<uint8_t>(cover);
  if (i == static_cast<int64_t>(lastX_) + 1) {
    spans_[static_cast<size_t>(curSpan_)].Len++;
  } else {
    // Adjacent columns always merge, so the spans never outnumber half the
    // columns; the guard only protects the array.
    if (static_cast<size_t>(curSpan_) + 1 >= spans_.size()) return;
    ++curSpan_;
    spans_[static_cast<size_t>(curSpan_)] = Span{x, 1, covers_.data() + i};
  }
  lastX_ = static_cast<int>(i);
}

void ScanlineU8::AddSpan(int x, int len, unsigned cover) {
  int64_t i = static_cast<int64_t>(x) - minX_;
  int64_t n = len;
  if (i < 0) {
    n += i;
    x -= static_cast<int>(i);
    i = 0;
  }
  const auto size = static_cast<int64_t>(covers_.size());
  if (i + n > size) n = size - i;
  if (n <= 0) return;
  std::memset(covers_.data() + i, static_cast<int>(cover), static_cast<size_t>(n));
  if (i == static_cast<int64_t>(lastX_) + 1) {
    spans_[static_cast<size_t>(curSpan_)].Len += static_cast<int32_t>(n);
  } else {
    if (static_cast<size_t>(curSpan_) + 1 >= spans_.size()) return;
    ++curSpan_;
    spans_[static_cast<size_t>(curSpan_)] = Span{x, static_cast<int32_t>(n), covers_.data() + i};
  }
  lastX_ = static_cast<int>(i + n - 1);
}

}  // namespace gfx::internal::scanline
