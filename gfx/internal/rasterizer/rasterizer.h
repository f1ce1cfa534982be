// Anti-aliased scanline rasterizer: outlines in, rows of coverage out.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/internal/rasterizer/cells.h"
#include "gfx/internal/scanline/scanline.h"

namespace gfx::internal::rasterizer {

// Path commands as the rasterizer reads them.
inline constexpr unsigned kPathCmdStop = 0;
inline constexpr unsigned kPathCmdMoveTo = 1;
inline constexpr unsigned kPathCmdLineTo = 2;
inline constexpr unsigned kPathCmdCurve3 = 3;
inline constexpr unsigned kPathCmdCurve4 = 4;
inline constexpr unsigned kPathCmdEndPoly = 8;
inline constexpr unsigned kPathCmdMask = 0x0F;
inline constexpr unsigned kPathFlagsClose = 0x40;

enum FillingRule { FillNonZero = 0, FillEvenOdd = 1 };

// Upscales an outline coordinate to 24.8 fixed point: rounded half away from
// zero, saturated instead of overflowing (not-a-number counts as 0).
int64_t Upscale(double v);

// The line clipper of this rasterizer does no clipping: it remembers the last
// point and hands every line to the cell store.
class ClipperNone {
 public:
  void ClipBox(int64_t, int64_t, int64_t, int64_t) {}
  void MoveTo(int64_t x, int64_t y) {
    x1_ = x;
    y1_ = y;
  }
  void LineTo(RasterizerCellsAASimple& outline, int64_t x, int64_t y) {
    outline.Line(x1_, y1_, x, y);
    x1_ = x;
    y1_ = y;
  }

 private:
  int64_t x1_ = 0;
  int64_t y1_ = 0;
};

class RasterizerScanlineAA {
 public:
  explicit RasterizerScanlineAA(uint32_t cellBlockLimit = 1024);

  // Discards every cell and starts a new outline.
  void Reset();
  // Resets, then hands the upscaled box to the clipper.
  void ClipBox(double x1, double y1, double x2, double y2);
  void SetFillingRule(FillingRule rule) { fillingRule_ = rule; }
  FillingRule GetFillingRule() const { return fillingRule_; }
  void SetAutoClose(bool on) { autoClose_ = on; }

  // The 256-entry table from raw coverage to output coverage.
  void SetGamma(const std::array<uint8_t, 256>& table) { gamma_ = table; }
  const std::array<uint8_t, 256>& Gamma() const { return gamma_; }

  void MoveToD(double x, double y);
  void LineToD(double x, double y);
  void ClosePolygon();
  // Dispatches one path command (move, line, or the close flag of an end).
  void AddVertex(unsigned cmd, double x, double y);

  // Sorts the cells; false when there is nothing to sweep.
  bool RewindScanlines();
  // Fills sl with the next row that has coverage; false when none is left.
  bool SweepScanline(scanline::ScanlineU8& sl);

  int MinX() const { return outline_.MinX(); }
  int MaxX() const { return outline_.MaxX(); }
  int MinY() const { return outline_.MinY(); }
  int MaxY() const { return outline_.MaxY(); }

  // Raw coverage (cover << 9 minus area) to output coverage.
  unsigned CalculateAlpha(int area) const {
    int cover = area >> (kPolySubpixelShift + 1);
    if (cover < 0) cover = -cover;
    if (fillingRule_ == FillEvenOdd) {
      cover &= 511;
      if (cover > 256) cover = 512 - cover;
    }
    if (cover > 255) cover = 255;
    return gamma_[static_cast<size_t>(cover)];
  }

  const RasterizerCellsAASimple& Outline() const { return outline_; }

 private:
  RasterizerCellsAASimple outline_;
  ClipperNone clipper_;
  std::array<uint8_t, 256> gamma_;
  FillingRule fillingRule_ = FillNonZero;
  bool autoClose_ = true;
  int64_t startX_ = 0;
  int64_t startY_ = 0;
  int status_ = 0;  // 0 initial, 1 after a move, 2 after a line, 3 closed
  size_t scanRow_ = 0;  // next row (of those with cells) to sweep
};

}  // namespace gfx::internal::rasterizer
