// One row of anti-aliased coverage, as the rasterizer sweeps it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace gfx::internal::scanline {

// A run of covered columns: X is the first column, Len the number of columns
// (always positive here) and Covers their coverage bytes.
struct Span {
  int32_t X = 0;
  int32_t Len = 0;
  const uint8_t* Covers = nullptr;
};

// ScanlineU8 keeps one coverage byte per column from minX. Its arrays only
// grow, so a scanline reused for every row and every draw stops allocating
// once it has seen the widest row.
class ScanlineU8 {
 public:
  // Prepares for rows whose cells lie in minX..maxX.
  void Reset(int minX, int maxX);
  void ResetSpans() {
    lastX_ = kNoCover;
    curSpan_ = 0;
  }
  // Sets the coverage of one column.
  void AddCell(int x, unsigned cover);
  // Sets the same coverage over len columns from x.
  void AddSpan(int x, int len, unsigned cover);
  void Finalize(int y) { y_ = y; }

  int Y() const { return y_; }
  int NumSpans() const { return curSpan_; }
  // The spans of the row, left to right.
  std::span<const Span> Spans() const {
    return std::span<const Span>(spans_).subspan(1, static_cast<size_t>(curSpan_));
  }

 private:
  static constexpr int kNoCover = 0x7FFFFFF0;

  int minX_ = 0;
  int lastX_ = kNoCover;
  int y_ = 0;
  std::vector<uint8_t> covers_;
  std::vector<Span> spans_;  // entry 0 is never used
  int curSpan_ = 0;
};

}  // namespace gfx::internal::scanline
