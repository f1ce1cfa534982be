#include "gfx/internal/scanline/scanline.h"

#include <algorithm>
#include <cstring>

namespace gfx::internal::scanline {

void ScanlineU8::Reset(int minX, int maxX, int windowX1, int windowX2) {
  minX_ = minX;
  len_ = std::max<int64_t>(0, static_cast<int64_t>(maxX) - minX + 2);
  window1_ = std::max<int64_t>(minX, windowX1);
  window2_ = std::min<int64_t>(minX + len_ - 1, windowX2);
  const int64_t keep = std::max<int64_t>(0, window2_ - window1_ + 1);
  if (keep > static_cast<int64_t>(covers_.size())) covers_.resize(static_cast<size_t>(keep));
  // Runs outside the window share one slot (see add), so the runs never
  // outnumber the window's columns plus a few.
  if (keep + 3 > static_cast<int64_t>(spans_.size())) spans_.resize(static_cast<size_t>(keep + 3));
  ResetSpans();
}

void ScanlineU8::add(int x, int n, unsigned cover) {
  const int64_t i = static_cast<int64_t>(x) - minX_;
  const int64_t a = std::max<int64_t>(x, window1_);
  const int64_t b = std::min<int64_t>(static_cast<int64_t>(x) + n - 1, window2_);
  const bool kept = a <= b;
  uint8_t* covers = kept ? covers_.data() + (a - window1_) : nullptr;
  if (kept) std::memset(covers, static_cast<int>(cover), static_cast<size_t>(b - a + 1));
  if (curSpan_ > 0 && i == static_cast<int64_t>(lastX_) + 1) {
    Span& s = spans_[static_cast<size_t>(curSpan_)];
    s.Len += n;
    if (kept) {
      if (s.Count == 0) {
        s.Covers = covers;
        s.Skip = static_cast<int32_t>(a - s.X);
      }
      s.Count += static_cast<int32_t>(b - a + 1);
    }
  } else {
    // A run with no column in the window can no longer grow into it once
    // another run starts: its slot is taken over.
    if (curSpan_ == 0 || spans_[static_cast<size_t>(curSpan_)].Count > 0) {
      if (static_cast<size_t>(curSpan_) + 1 >= spans_.size()) spans_.resize(2 * spans_.size());
      ++curSpan_;
    }
    spans_[static_cast<size_t>(curSpan_)] =
        Span{x, n, covers, kept ? static_cast<int32_t>(a - x) : 0, kept ? static_cast<int32_t>(b - a + 1) : 0};
  }
  lastX_ = static_cast<int>(i + n - 1);
}

void ScanlineU8::AddCell(int x, unsigned cover) {
  const int64_t i = static_cast<int64_t>(x) - minX_;
  if (i < 0 || i >= len_) return;
  add(x, 1, cover);
}

void ScanlineU8::AddSpan(int x, int len, unsigned cover) {
  int64_t i = static_cast<int64_t>(x) - minX_;
  int64_t n = len;
  if (i < 0) {
    n += i;
    i = 0;
  }
  if (i + n > len_) n = len_ - i;
  if (n <= 0) return;
  add(static_cast<int>(minX_ + i), static_cast<int>(n), cover);
}

}  // namespace gfx::internal::scanline
