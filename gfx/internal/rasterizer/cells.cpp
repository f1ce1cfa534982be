#include "gfx/internal/rasterizer/cells.h"

#include <algorithm>
#include <utility>

namespace gfx::internal::rasterizer {

void RasterizerCellsAASimple::Reset() {
  numCells_ = 0;
  currBlock_ = 0;
  currCellPtr_ = nullptr;
  currCell_ = CellAA{};
  styleCell_ = CellAA{};
  sorted_ = false;
  minX_ = 0x7FFFFFFF;
  minY_ = 0x7FFFFFFF;
  maxX_ = -0x7FFFFFFF - 1;
  maxY_ = -0x7FFFFFFF - 1;
}

void RasterizerCellsAASimple::widen(int x, int y) {
  if (x < minX_) minX_ = x;
  if (x > maxX_) maxX_ = x;
  if (y < minY_) minY_ = y;
  if (y > maxY_) maxY_ = y;
}

void RasterizerCellsAASimple::allocateBlock() {
  if (currBlock_ >= numBlocks_) {
    if (numBlocks_ >= maxBlocks_) {
      maxBlocks_ += kCellBlockPool;
      cells_.reserve(maxBlocks_);
    }
    cells_.push_back(std::make_unique<CellAA[]>(kCellBlockSize));
    ++numBlocks_;
  }
  currCellPtr_ = cells_[currBlock_++].get();
}

void RasterizerCellsAASimple::addCurrCell() {
  if ((currCell_.Area | currCell_.Cover) == 0) return;
  if ((numCells_ & kCellBlockMask) == 0) {
    if (currBlock_ >= cellBlockLimit_) return;  // full: the cell is dropped
    allocateBlock();
  }
  *currCellPtr_++ = currCell_;
  ++numCells_;
  widen(currCell_.X, currCell_.Y);
}

void RasterizerCellsAASimple::setCurrCell(int x, int y) {
  if (currCell_.X != x || currCell_.Y != y) {
    addCurrCell();
    currCell_.X = x;
    currCell_.Y = y;
    currCell_.Cover = 0;
    currCell_.Area = 0;
  }
}

void RasterizerCellsAASimple::renderHline(int ey, int64_t x1, int y1, int64_t x2, int y2) {
  const int ex1i = static_cast<int>(x1 >> kPolySubpixelShift);
  const int ex2 = static_cast<int>(x2 >> kPolySubpixelShift);
  const int fx1 = static_cast<int>(x1 & kPolySubpixelMask);
  const int fx2 = static_cast<int>(x2 & kPolySubpixelMask);
  int ex1 = ex1i;

  // Only the row position changes: nothing to accumulate.
  if (y1 == y2) {
    setCurrCell(ex2, ey);
    return;
  }
  // Both ends in one cell.
  if (ex1 == ex2) {
    const int delta = y2 - y1;
    currCell_.Cover += delta;
    currCell_.Area += (fx1 + fx2) * delta;
    return;
  }
  // A run of adjacent cells on the row.
  int64_t p = static_cast<int64_t>(kPolySubpixelScale - fx1) * (y2 - y1);
  int first = kPolySubpixelScale;
  int incr = 1;
  int64_t dx = x2 - x1;
  if (dx < 0) {
    p = static_cast<int64_t>(fx1) * (y2 - y1);
    first = 0;
    incr = -1;
    dx = -dx;
  }
  int64_t delta = p / dx;
  int64_t mod = p % dx;
  if (mod < 0) {
    --delta;
    mod += dx;
  }
  currCell_.Cover += static_cast<int32_t>(delta);
  currCell_.Area += static_cast<int32_t>((fx1 + first) * delta);
  ex1 += incr;
  setCurrCell(ex1, ey);
  const int y1Start = y1;
  y1 += static_cast<int>(delta);
  if (ex1 != ex2) {
    p = static_cast<int64_t>(kPolySubpixelScale) * (y2 - y1Start);
    int64_t lift = p / dx;
    int64_t rem = p % dx;
    if (rem < 0) {
      --lift;
      rem += dx;
    }
    mod -= dx;
    while (ex1 != ex2) {
      if (Full()) return;
      if (lift == 0 && mod + rem < 0) {
        // The next cells get no coverage until mod reaches 0 again: empty
        // cells are never stored, so jump to the last of them at once.
        const int64_t empty = std::min<int64_t>((-mod - 1) / rem, incr > 0 ? ex2 - ex1 : ex1 - ex2);
        mod += empty * rem;
        ex1 += static_cast<int>(empty * incr);
        setCurrCell(ex1, ey);
        continue;
      }
      delta = lift;
      mod += rem;
      if (mod >= 0) {
        mod -= dx;
        ++delta;
      }
      currCell_.Cover += static_cast<int32_t>(delta);
      currCell_.Area += static_cast<int32_t>(kPolySubpixelScale * delta);
      y1 += static_cast<int>(delta);
      ex1 += incr;
      setCurrCell(ex1, ey);
    }
  }
  const int rest = y2 - y1;
  currCell_.Cover += rest;
  currCell_.Area += (fx2 + kPolySubpixelScale - first) * rest;
}

void RasterizerCellsAASimple::Line(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  constexpr int64_t kLimit = 2147483647;
  x1 = std::clamp(x1, -kLimit, kLimit);
  y1 = std::clamp(y1, -kLimit, kLimit);
  x2 = std::clamp(x2, -kLimit, kLimit);
  y2 = std::clamp(y2, -kLimit, kLimit);

  // Very long lines are halved so that the products below stay small.
  constexpr int64_t kDxLimit = int64_t{16384} << kPolySubpixelShift;
  int64_t dx = x2 - x1;
  if (dx >= kDxLimit || dx <= -kDxLimit) {
    const int64_t cx = (x1 + x2) >> 1;
    const int64_t cy = (y1 + y2) >> 1;
    Line(x1, y1, cx, cy);
    Line(cx, cy, x2, y2);
    return;
  }

  int64_t dy = y2 - y1;
  const int ex1 = static_cast<int>(x1 >> kPolySubpixelShift);
  const int ex2 = static_cast<int>(x2 >> kPolySubpixelShift);
  int ey1 = static_cast<int>(y1 >> kPolySubpixelShift);
  const int ey2 = static_cast<int>(y2 >> kPolySubpixelShift);
  const int fy1 = static_cast<int>(y1 & kPolySubpixelMask);
  const int fy2 = static_cast<int>(y2 & kPolySubpixelMask);
  widen(ex1, ey1);
  widen(ex2, ey2);
  // Nothing the line would add can be kept any more.
  if (Full()) return;

  setCurrCell(ex1, ey1);

  // Everything on one row.
  if (ey1 == ey2) {
    renderHline(ey1, x1, fy1, x2, fy2);
    return;
  }

  int incr = 1;
  // A vertical line crosses exactly one cell per row, all with the same area
  // factor, so no horizontal runs are needed.
  if (dx == 0) {
    const int ex = ex1;
    const int twoFx = static_cast<int>(x1 & kPolySubpixelMask) << 1;
    int first = kPolySubpixelScale;
    if (dy < 0) {
      first = 0;
      incr = -1;
    }
    int delta = first - fy1;
    currCell_.Cover += delta;
    currCell_.Area += twoFx * delta;
    ey1 += incr;
    setCurrCell(ex, ey1);
    delta = first + first - kPolySubpixelScale;
    const int area = twoFx * delta;
    while (ey1 != ey2) {
      currCell_.Cover = delta;
      currCell_.Area = area;
      ey1 += incr;
      setCurrCell(ex, ey1);
      if (Full()) return;
    }
    delta = fy2 - kPolySubpixelScale + first;
    currCell_.Cover += delta;
    currCell_.Area += twoFx * delta;
    return;
  }

  // Several rows: one horizontal run per row.
  int64_t p = static_cast<int64_t>(kPolySubpixelScale - fy1) * dx;
  int first = kPolySubpixelScale;
  if (dy < 0) {
    p = static_cast<int64_t>(fy1) * dx;
    first = 0;
    incr = -1;
    dy = -dy;
  }
  int64_t delta = p / dy;
  int64_t mod = p % dy;
  if (mod < 0) {
    --delta;
    mod += dy;
  }
  int64_t xFrom = x1 + delta;
  renderHline(ey1, x1, fy1, xFrom, first);
  ey1 += incr;
  setCurrCell(static_cast<int>(xFrom >> kPolySubpixelShift), ey1);

  if (ey1 != ey2) {
    p = static_cast<int64_t>(kPolySubpixelScale) * dx;
    int64_t lift = p / dy;
    int64_t rem = p % dy;
    if (rem < 0) {
      --lift;
      rem += dy;
    }
    mod -= dy;
    while (ey1 != ey2) {
      delta = lift;
      mod += rem;
      if (mod >= 0) {
        mod -= dy;
        ++delta;
      }
      const int64_t xTo = xFrom + delta;
      renderHline(ey1, xFrom, kPolySubpixelScale - first, xTo, first);
      xFrom = xTo;
      ey1 += incr;
      setCurrCell(static_cast<int>(xFrom >> kPolySubpixelShift), ey1);
      if (Full()) return;
    }
  }
  renderHline(ey1, xFrom, kPolySubpixelScale - first, x2, fy2);
}

void QsortCells(const CellAA** start, size_t num) {
  constexpr ptrdiff_t kThreshold = 9;
  constexpr int kStackRanges = 80;
  const CellAA** stack[2 * kStackRanges];
  const CellAA*** top = stack;
  const CellAA** base = start;
  const CellAA** limit = start + num;

  for (;;) {
    const ptrdiff_t len = limit - base;
    if (len > kThreshold && top < stack + 2 * kStackRanges) {
      // The middle element goes to the front as the pivot, then the front,
      // the second and the last element are put in order.
      std::swap(*base, base[len / 2]);
      const CellAA** i = base + 1;
      const CellAA** j = limit - 1;
      if ((*j)->X < (*i)->X) std::swap(*i, *j);
      if ((*base)->X < (*i)->X) std::swap(*base, *i);
      if ((*j)->X < (*base)->X) std::swap(*base, *j);
      for (;;) {
        const int x = (*base)->X;
        do {
          ++i;
        } while ((*i)->X < x);
        do {
          --j;
        } while (x < (*j)->X);
        if (i > j) break;
        std::swap(*i, *j);
      }
      std::swap(*base, *j);
      // Push the larger part, go on with the smaller one.
      if (j - base > limit - i) {
        top[0] = base;
        top[1] = j;
        base = i;
      } else {
        top[0] = i;
        top[1] = limit;
        limit = j;
      }
      top += 2;
    } else {
      // Short range (or, defensively, a full stack): insertion sort.
      for (const CellAA** i = base + 1; i < limit; ++i) {
        for (const CellAA** j = i; j > base && (*j)->X < (*(j - 1))->X; --j) std::swap(*j, *(j - 1));
      }
      if (top > stack) {
        top -= 2;
        base = top[0];
        limit = top[1];
      } else {
        break;
      }
    }
  }
}

std::span<const CellAA* const> RasterizerCellsAASimple::ScanlineCells(int y) const {
  const auto it =
      std::lower_bound(sortedY_.begin(), sortedY_.end(), y, [](const SortedY& r, int v) { return r.Y < v; });
  if (it == sortedY_.end() || it->Y != y) return {};
  return RowCells(*it);
}

void RasterizerCellsAASimple::SortCells() {
  if (sorted_) return;
  addCurrCell();
  currCell_ = CellAA{};
  sorted_ = true;
  sortedY_.clear();
  if (numCells_ == 0 || maxY_ < minY_) return;

  auto forEachCell = [&](auto&& fn) {
    uint32_t left = numCells_;
    for (uint32_t b = 0; left > 0; ++b) {
      const CellAA* block = cells_[b].get();
      const uint32_t n = std::min(left, kCellBlockSize);
      for (uint32_t k = 0; k < n; ++k) fn(&block[k]);
      left -= n;
    }
  };
  if (sortedCells_.size() < numCells_) sortedCells_.resize(numCells_);

  // The rows the stored cells lie on: the outline's own extent may be far
  // larger when cells were dropped or its lines run outside any surface.
  int top = 0x7FFFFFFF, bottom = -0x7FFFFFFF - 1;
  forEachCell([&](const CellAA* c) {
    top = std::min(top, c->Y);
    bottom = std::max(bottom, c->Y);
  });
  const auto rows = static_cast<uint64_t>(static_cast<int64_t>(bottom) - top + 1);

  if (rows <= 2 * static_cast<uint64_t>(numCells_) + 4096) {
    // Count the cells of each row, turn the counts into starts, then place
    // the cells into their rows in storage order.
    countsScratch_.assign(rows, 0);
    writeScratch_.resize(rows);
    forEachCell([&](const CellAA* c) { ++countsScratch_[static_cast<size_t>(c->Y - top)]; });
    uint32_t start = 0;
    for (size_t r = 0; r < rows; ++r) {
      writeScratch_[r] = start;
      if (countsScratch_[r] > 0) {
        sortedY_.push_back(SortedY{static_cast<int32_t>(top + static_cast<int64_t>(r)), start, countsScratch_[r]});
      }
      start += countsScratch_[r];
    }
    forEachCell([&](const CellAA* c) { sortedCells_[writeScratch_[static_cast<size_t>(c->Y - top)]++] = c; });
  } else {
    // Few cells on rows far apart (several contours): order the references
    // by row instead of indexing every row in between.
    uint32_t k = 0;
    forEachCell([&](const CellAA* c) { sortedCells_[k++] = c; });
    std::sort(sortedCells_.begin(), sortedCells_.begin() + numCells_,
              [](const CellAA* a, const CellAA* b) { return a->Y < b->Y; });
    for (uint32_t i = 0; i < numCells_;) {
      uint32_t j = i + 1;
      while (j < numCells_ && sortedCells_[j]->Y == sortedCells_[i]->Y) ++j;
      sortedY_.push_back(SortedY{sortedCells_[i]->Y, i, j - i});
      i = j;
    }
  }

  for (const SortedY& r : sortedY_) {
    if (r.Num > 1) QsortCells(sortedCells_.data() + r.Start, r.Num);
  }
}

}  // namespace gfx::internal::rasterizer
