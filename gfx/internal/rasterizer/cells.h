// The cell store behind the anti-aliased rasterizer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace gfx::internal::rasterizer {

// Subpixel geometry of outlines: coordinates carry 8 fractional bits.
inline constexpr int kPolySubpixelShift = 8;
inline constexpr int kPolySubpixelScale = 1 << kPolySubpixelShift;
inline constexpr int kPolySubpixelMask = kPolySubpixelScale - 1;

// One cell of coverage: Cover is the signed sum of the vertical extents of the
// edges crossing it, Area the signed doubled area they leave to its left.
struct CellAA {
  int32_t X = 0x7FFFFFFF;
  int32_t Y = 0x7FFFFFFF;
  int32_t Cover = 0;
  int32_t Area = 0;
};

// The sorted cells of one row that holds any: Num references from Start.
struct SortedY {
  int32_t Y = 0;
  uint32_t Start = 0;
  uint32_t Num = 0;
};

// RasterizerCellsAASimple accumulates the cells of an outline in blocks of
// 4096 and sorts them by row, then by column. Blocks, the row index and the
// sort scratch survive resets, so a store reused for similar outlines stops
// allocating. When cellBlockLimit blocks are full further cells are dropped.
//
// The cost of an outline is bounded by the cells it stores, not by its size:
// lines are clamped to the 24.8 fixed-point range, a full store ends the work
// of every further line, runs of cells that a line crosses without covering
// are stepped over at once, and the row index holds only rows with cells.
class RasterizerCellsAASimple {
 public:
  static constexpr uint32_t kCellBlockShift = 12;
  static constexpr uint32_t kCellBlockSize = 1u << kCellBlockShift;
  static constexpr uint32_t kCellBlockMask = kCellBlockSize - 1;
  static constexpr uint32_t kCellBlockPool = 256;

  explicit RasterizerCellsAASimple(uint32_t cellBlockLimit = 1024) : cellBlockLimit_(cellBlockLimit) {}

  // Forgets every cell, keeping the blocks for reuse.
  void Reset();
  // Adds the line (x1, y1)-(x2, y2), in 24.8 fixed point.
  void Line(int64_t x1, int64_t y1, int64_t x2, int64_t y2);
  // Orders the cells by row and column (once; a sorted store stays sorted).
  void SortCells();

  bool Sorted() const { return sorted_; }
  // No further cell can be stored until the next Reset.
  bool Full() const { return numCells_ >= static_cast<uint64_t>(cellBlockLimit_) * kCellBlockSize; }
  uint32_t TotalCells() const { return numCells_; }
  int MinX() const { return minX_; }
  int MinY() const { return minY_; }
  int MaxX() const { return maxX_; }
  int MaxY() const { return maxY_; }

  // The sorted cells of row y (after SortCells); empty for a row without.
  std::span<const CellAA* const> ScanlineCells(int y) const;
  // The rows that hold cells, top to bottom (after SortCells), and the
  // sorted cells of one of them.
  std::span<const SortedY> Rows() const { return sortedY_; }
  std::span<const CellAA* const> RowCells(const SortedY& r) const {
    return std::span<const CellAA* const>(sortedCells_).subspan(r.Start, r.Num);
  }

  uint32_t NumBlocks() const { return numBlocks_; }

 private:
  void setCurrCell(int x, int y);
  void addCurrCell();
  void allocateBlock();
  void renderHline(int ey, int64_t x1, int y1, int64_t x2, int y2);
  void widen(int x, int y);

  uint32_t numBlocks_ = 0;
  uint32_t maxBlocks_ = 0;
  uint32_t currBlock_ = 0;
  uint32_t numCells_ = 0;
  uint32_t cellBlockLimit_;
  std::vector<std::unique_ptr<CellAA[]>> cells_;
  CellAA* currCellPtr_ = nullptr;
  std::vector<const CellAA*> sortedCells_;
  std::vector<SortedY> sortedY_;
  std::vector<uint32_t> countsScratch_;
  std::vector<uint32_t> writeScratch_;
  CellAA currCell_;
  CellAA styleCell_;
  int minX_ = 0x7FFFFFFF;
  int minY_ = 0x7FFFFFFF;
  int maxX_ = -0x7FFFFFFF - 1;
  int maxY_ = -0x7FFFFFFF - 1;
  bool sorted_ = false;
};

// Sorts cell references by X: quicksort with a median of three on ranges
// longer than 9, insertion sort on shorter ones.
void QsortCells(const CellAA** start, size_t num);

}  // namespace gfx::internal::rasterizer
