/*
 * Turns outlines in floating-point coordinates into rows of 8-bit coverage. Points are scaled to
 * 24.8 fixed point and pass through the clipper into the cell store, which must be sorted before a
 * sweep. RewindScanlines closes the outline, sorts, and restarts at the first row; each
 * SweepScanline call then emits one row with coverage.
 */
#include "gfx/internal/rasterizer/rasterizer.h"

#include <cmath>

namespace gfx::internal::rasterizer {

int64_t Upscale(double v) {
  const double s = std::round(v * kPolySubpixelScale);
  if (std::isnan(s)) return 0;
  // Far beyond anything the cell store keeps (it clamps to 32 bits).
  constexpr double kMax = 9.0e18;
  // Saturates before the cast, since converting a double outside the int64_t range is undefined.
  if (s >= kMax) return static_cast<int64_t>(kMax);
  if (s <= -kMax) return -static_cast<int64_t>(kMax);
  return static_cast<int64_t>(s);
}

RasterizerScanlineAA::RasterizerScanlineAA(uint32_t cellBlockLimit) : outline_(cellBlockLimit) {
  for (int i = 0; i < 256; ++i) gamma_[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
}

void RasterizerScanlineAA::Reset() {
  outline_.Reset();
  status_ = 0;
}

void RasterizerScanlineAA::ClipBox(double x1, double y1, double x2, double y2) {
  Reset();
  clipper_.ClipBox(Upscale(x1), Upscale(y1), Upscale(x2), Upscale(y2));
}

void RasterizerScanlineAA::ClosePolygon() {
  // An initial or already closed outline adds no line, so repeated closes are harmless.
  if (status_ == 1 || status_ == 2) {
    clipper_.LineTo(outline_, startX_, startY_);
    status_ = 3;
  }
}

void RasterizerScanlineAA::MoveToD(double x, double y) {
  // Must precede the auto-close: Reset zeroes status_, so the old outline adds no closing line to
  // the new one.
  if (outline_.Sorted()) Reset();
  if (autoClose_) ClosePolygon();
  startX_ = Upscale(x);
  startY_ = Upscale(y);
  clipper_.MoveTo(startX_, startY_);
  status_ = 1;
}

void RasterizerScanlineAA::LineToD(double x, double y) {
  clipper_.LineTo(outline_, Upscale(x), Upscale(y));
  status_ = 2;
}

void RasterizerScanlineAA::AddVertex(unsigned cmd, double x, double y) {
  const unsigned c = cmd & kPathCmdMask;
  if (c == kPathCmdMoveTo) {
    MoveToD(x, y);
  } else if (c >= kPathCmdLineTo && c <= 7) {
    // Commands 2 to 7 all add a straight line to their point, curve commands included.
    LineToD(x, y);
  } else if (cmd & kPathFlagsClose) {
    ClosePolygon();
  }
}

bool RasterizerScanlineAA::RewindScanlines() {
  if (autoClose_) ClosePolygon();
  outline_.SortCells();
  if (outline_.TotalCells() == 0) return false;
  scanRow_ = 0;
  return true;
}

bool RasterizerScanlineAA::SweepScanline(scanline::ScanlineU8& sl) {
  // Rows without cells produce nothing and are not visited.
  const std::span<const SortedY> rows = outline_.Rows();
  for (;;) {
    if (outline_.TotalCells() == 0 || scanRow_ >= rows.size()) return false;
    sl.ResetSpans();
    auto cells = outline_.RowCells(rows[scanRow_]);
    size_t k = 0;
    const size_t n = cells.size();
    int cover = 0;
    while (k < n) {
      const CellAA* cur = cells[k];
      const int x = cur->X;
      int area = cur->Area;
      cover += cur->Cover;
      // Cells sharing a column are summed.
      while (++k < n) {
        cur = cells[k];
        if (cur->X != x) break;
        area += cur->Area;
        cover += cur->Cover;
      }
      // With zero area the column needs no partial cell and joins the span that follows.
      int next = x;
      if (area != 0) {
        // An edge halfway across a column with cover 256 has area 65536: 131072 - 65536 = 65536,
        // and >> 9 gives coverage 128.
        const unsigned alpha = CalculateAlpha((cover << (kPolySubpixelShift + 1)) - area);
        if (alpha) sl.AddCell(x, alpha);
        ++next;
      }
      if (k < n && cur->X > next) {
        const unsigned alpha = CalculateAlpha(cover << (kPolySubpixelShift + 1));
        if (alpha) sl.AddSpan(next, cur->X - next, alpha);
      }
    }
    // Rows whose alphas are all 0, through cancelling edges or the gamma table, are skipped.
    if (sl.NumSpans() > 0) break;
    ++scanRow_;
  }
  sl.Finalize(rows[scanRow_].Y);
  ++scanRow_;
  return true;
}

}  // namespace gfx::internal::rasterizer
