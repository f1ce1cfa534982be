// One row of anti-aliased coverage, as the rasterizer sweeps it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace gfx::internal::scanline {

// A run of covered columns: X is the first column and Len the number of
// columns (always positive here). Coverage bytes are kept only for the
// columns inside the scanline's window: Covers holds the Count of them that
// start Skip columns into the run (Count 0 for a run outside the window). A
// run inside the window has Skip 0 and Count equal to Len.
struct Span {
  int32_t X = 0;
  int32_t Len = 0;
  const uint8_t* Covers = nullptr;
  int32_t Skip = 0;
  int32_t Count = 0;
};

// ScanlineU8 keeps one coverage byte per column of its window. Its arrays
// only grow, so a scanline reused for every row and every draw stops
// allocating once it has seen the widest window. The runs themselves are
// the whole runs of the row, wherever they lie, so a run that begins far
// outside the window still begins where it begins.
class ScanlineU8 {
 public:
  // Prepares for rows whose cells lie in minX..maxX, keeping coverage for
  // all of those columns.
  void Reset(int minX, int maxX) { Reset(minX, maxX, minX, maxX + 1); }
  // The same, keeping coverage only for the columns windowX1..windowX2 (for
  // example those a clip box lets through). The memory a row needs is then
  // bounded by the window, however wide the outline.
  void Reset(int minX, int maxX, int windowX1, int windowX2);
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

  // Columns x..x+n-1 (already cut to the row) with coverage c.
  void add(int x, int n, unsigned cover);

  int minX_ = 0;
  int64_t len_ = 0;                 // columns from minX that a row may hold
  int64_t window1_ = 0, window2_ = -1;  // the columns whose coverage is kept
  int lastX_ = kNoCover;
  int y_ = 0;
  std::vector<uint8_t> covers_;
  std::vector<Span> spans_;  // entry 0 is never used
  int curSpan_ = 0;
};

}  // namespace gfx::internal::scanline
