#include "gfx/internal/rasterizer/rasterizer.h"

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace gfx::internal::rasterizer {
namespace {

// Coverage of a w x h grid swept from the rasterizer (columns or rows outside
// the grid fail the test).
std::vector<int> Sweep(RasterizerScanlineAA& ras, int w, int h) {
  std::vector<int> grid(static_cast<size_t>(w * h), 0);
  if (!ras.RewindScanlines()) return grid;
  scanline::ScanlineU8 sl;
  sl.Reset(ras.MinX(), ras.MaxX());
  while (ras.SweepScanline(sl)) {
    for (const auto& s : sl.Spans()) {
      for (int i = 0; i < s.Len; ++i) {
        const int x = s.X + i;
        EXPECT_TRUE(x >= 0 && x < w && sl.Y() >= 0 && sl.Y() < h) << x << "," << sl.Y();
        if (x >= 0 && x < w && sl.Y() >= 0 && sl.Y() < h) grid[static_cast<size_t>(sl.Y() * w + x)] = s.Covers[i];
      }
    }
  }
  return grid;
}

void Rect(RasterizerScanlineAA& ras, double x1, double y1, double x2, double y2) {
  ras.MoveToD(x1, y1);
  ras.LineToD(x2, y1);
  ras.LineToD(x2, y2);
  ras.LineToD(x1, y2);
}

TEST(Upscale, RoundsHalfAwayFromZeroAndSaturates) {
  EXPECT_EQ(Upscale(1.0), 256);
  EXPECT_EQ(Upscale(0.5 / 256), 1);
  EXPECT_EQ(Upscale(-0.5 / 256), -1);
  EXPECT_EQ(Upscale(0.49 / 256), 0);
  EXPECT_EQ(Upscale(-2.25), -576);
  EXPECT_EQ(Upscale(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_GT(Upscale(1e300), int64_t{1} << 40);
  EXPECT_LT(Upscale(-std::numeric_limits<double>::infinity()), -(int64_t{1} << 40));
}

TEST(RasterizerScanlineAA, IntegerRectangleIsFullyCoveredInsideOnly) {
  RasterizerScanlineAA ras;
  Rect(ras, 1, 1, 4, 3);
  const std::vector<int> want = {
      0, 0,   0,   0,   0, 0,  //
      0, 255, 255, 255, 0, 0,  //
      0, 255, 255, 255, 0, 0,  //
      0, 0,   0,   0,   0, 0,
  };
  EXPECT_EQ(Sweep(ras, 6, 4), want);
}

TEST(RasterizerScanlineAA, FractionalEdgesGivePartialCoverage) {
  struct Case {
    double x1, y1, x2, y2;
    std::vector<int> want;  // one row of four columns
  };
  const Case cases[] = {
      {0.5, 0, 2, 1, {128, 255, 0, 0}},
      {0, 0, 2.25, 1, {255, 255, 64, 0}},
      {0, 0.5, 3, 1, {128, 128, 128, 0}},
      {1.25, 0.5, 1.75, 1, {0, 64, 0, 0}},  // a quarter pixel in one cell
  };
  for (const auto& c : cases) {
    RasterizerScanlineAA ras;
    Rect(ras, c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(Sweep(ras, 4, 1), c.want) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
}

// Whatever the slope, the coverage of a closed outline adds up to its area.
TEST(RasterizerScanlineAA, SlantedOutlinesCoverTheirArea) {
  struct Case {
    std::vector<double> pts;
    double area;
  };
  const Case cases[] = {
      {{0, 0, 20, 0, 0, 10}, 100},                 // right triangle, shallow hypotenuse
      {{3, 1, 5, 19, 1, 19}, 36},                  // steep triangle
      {{10, 0.5, 19.5, 10, 10, 19.5, 0.5, 10}, 2 * 9.5 * 9.5},  // diamond
  };
  for (const auto& c : cases) {
    for (bool reversed : {false, true}) {
      RasterizerScanlineAA ras;
      std::vector<double> p = c.pts;
      if (reversed) {
        for (size_t i = 0, j = p.size() - 2; i < j; i += 2, j -= 2) {
          std::swap(p[i], p[j]);
          std::swap(p[i + 1], p[j + 1]);
        }
      }
      ras.MoveToD(p[0], p[1]);
      for (size_t i = 2; i < p.size(); i += 2) ras.LineToD(p[i], p[i + 1]);
      double sum = 0;
      for (int v : Sweep(ras, 20, 20)) sum += v;
      EXPECT_NEAR(sum / 255.0, c.area, c.area * 0.01) << "area " << c.area << " reversed " << reversed;
    }
  }
}

TEST(RasterizerScanlineAA, FillRuleDecidesOverlaps) {
  for (FillingRule rule : {FillNonZero, FillEvenOdd}) {
    RasterizerScanlineAA ras;
    ras.SetFillingRule(rule);
    Rect(ras, 0, 0, 3, 1);
    Rect(ras, 1, 0, 2, 1);  // same direction, inside the first
    const std::vector<int> want = rule == FillNonZero ? std::vector<int>{255, 255, 255}
                                                      : std::vector<int>{255, 0, 255};
    EXPECT_EQ(Sweep(ras, 3, 1), want) << "rule " << rule;
  }
}

TEST(RasterizerScanlineAA, GammaTableMapsCoverage) {
  RasterizerScanlineAA ras;
  std::array<uint8_t, 256> g{};
  for (int i = 0; i < 256; ++i) g[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
  g[0] = 0;
  ras.SetGamma(g);
  Rect(ras, 0.5, 0, 2, 1);
  EXPECT_EQ(Sweep(ras, 2, 1), (std::vector<int>{255 - 128, 0}));
}

TEST(RasterizerScanlineAA, MoveAfterSweepStartsAFreshOutline) {
  RasterizerScanlineAA ras;
  Rect(ras, 0, 0, 1, 1);
  Sweep(ras, 3, 1);
  Rect(ras, 2, 0, 3, 1);  // the sorted store is reset by the move
  EXPECT_EQ(Sweep(ras, 3, 1), (std::vector<int>{0, 0, 255}));
  ras.ClipBox(0, 0, 3, 1);  // also discards the cells
  EXPECT_FALSE(ras.RewindScanlines());
}

TEST(RasterizerScanlineAA, AddVertexFollowsPathCommands) {
  RasterizerScanlineAA ras;
  ras.SetAutoClose(false);
  ras.AddVertex(kPathCmdMoveTo, 0, 0);
  ras.AddVertex(kPathCmdLineTo, 2, 0);
  ras.AddVertex(kPathCmdLineTo, 2, 1);
  ras.AddVertex(kPathCmdLineTo, 0, 1);
  ras.AddVertex(kPathCmdEndPoly | kPathFlagsClose, 0, 0);  // closes back to the start
  ras.AddVertex(kPathCmdEndPoly, 7, 7);                     // no close flag: ignored
  EXPECT_EQ(Sweep(ras, 3, 1), (std::vector<int>{255, 255, 0}));
}

TEST(RasterizerCells, SortsEveryRowByColumn) {
  RasterizerScanlineAA ras;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> d(0, 200);
  ras.MoveToD(d(rng), d(rng));
  for (int i = 0; i < 300; ++i) ras.LineToD(d(rng), d(rng));
  ASSERT_TRUE(ras.RewindScanlines());
  const auto& out = ras.Outline();
  uint32_t seen = 0;
  for (int y = out.MinY(); y <= out.MaxY(); ++y) {
    auto cells = out.ScanlineCells(y);
    for (size_t i = 0; i < cells.size(); ++i) {
      EXPECT_EQ(cells[i]->Y, y);
      if (i > 0) {
        EXPECT_LE(cells[i - 1]->X, cells[i]->X);
      }
    }
    seen += static_cast<uint32_t>(cells.size());
  }
  EXPECT_EQ(seen, out.TotalCells());
  EXPECT_GT(seen, 4096u);  // spans several blocks
}

TEST(RasterizerCells, QsortOrdersAnyInput) {
  std::mt19937 rng(11);
  for (size_t n : {2u, 9u, 10u, 37u, 1000u}) {
    std::vector<CellAA> cells(n);
    for (auto& c : cells) c.X = static_cast<int>(rng() % (n / 2 + 1));
    std::vector<const CellAA*> refs;
    for (const auto& c : cells) refs.push_back(&c);
    QsortCells(refs.data(), refs.size());
    for (size_t i = 1; i < n; ++i) ASSERT_LE(refs[i - 1]->X, refs[i]->X) << "n " << n;
  }
}

TEST(RasterizerCells, FullStoreDropsCellsAndReusesBlocks) {
  RasterizerCellsAASimple store(1);  // one block of 4096 cells
  // A tall vertical line stores one cell per row.
  store.Line(0, 0, 0, 10000 * 256);
  store.SortCells();
  EXPECT_EQ(store.TotalCells(), 4096u);
  EXPECT_EQ(store.NumBlocks(), 1u);
  store.Reset();
  store.Line(0, 0, 0, 100 * 256);
  store.SortCells();
  EXPECT_EQ(store.TotalCells(), 100u);  // the kept block is in use again
  EXPECT_EQ(store.NumBlocks(), 1u);
}

TEST(RasterizerCells, VeryLongLinesAreSplitWithoutLosingCoverage) {
  RasterizerScanlineAA ras;
  // 40000 columns wide, one row tall: split into pieces below 16384 columns.
  Rect(ras, 0, 0, 40000, 1);
  ASSERT_TRUE(ras.RewindScanlines());
  scanline::ScanlineU8 sl;
  sl.Reset(ras.MinX(), ras.MaxX());
  ASSERT_TRUE(ras.SweepScanline(sl));
  ASSERT_EQ(sl.NumSpans(), 1);
  EXPECT_EQ(sl.Spans()[0].X, 0);
  EXPECT_EQ(sl.Spans()[0].Len, 40000);
  EXPECT_EQ(sl.Spans()[0].Covers[39999], 255);
}

// The cells of a line inside one row, from the exact heights at which it
// crosses the cell borders: border b is crossed at y1 + floor(|b - x1|*dy/|dx|).
std::vector<CellAA> RowLineCells(int64_t x1, int y1, int64_t x2, int y2) {
  auto floorDiv = [](int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); };
  const int dir = x2 > x1 ? 1 : -1;
  const int64_t adx = x2 > x1 ? x2 - x1 : x1 - x2;
  const int ex1 = static_cast<int>(x1 >> 8), ex2 = static_cast<int>(x2 >> 8);
  const int fx1 = static_cast<int>(x1 & 255), fx2 = static_cast<int>(x2 & 255);
  std::vector<CellAA> cells;
  auto add = [&](int x, int cover, int area) {
    if (cover != 0 || area != 0) cells.push_back(CellAA{x, 0, cover, area});
  };
  if (ex1 == ex2) {
    add(ex1, y2 - y1, (fx1 + fx2) * (y2 - y1));
  } else {
    auto heightAt = [&](int64_t b) {
      return y1 + static_cast<int>(floorDiv((b > x1 ? b - x1 : x1 - b) * (y2 - y1), adx));
    };
    const int n = dir > 0 ? ex2 - ex1 : ex1 - ex2;
    auto border = [&](int k) { return static_cast<int64_t>(dir > 0 ? ex1 + k : ex1 - k + 1) * 256; };
    int h = heightAt(border(1));
    add(ex1, h - y1, (fx1 + (dir > 0 ? 256 : 0)) * (h - y1));
    for (int k = 1; k < n; ++k) {
      const int next = heightAt(border(k + 1));
      add(ex1 + dir * k, next - h, 256 * (next - h));
      h = next;
    }
    add(ex2, y2 - h, (fx2 + (dir > 0 ? 0 : 256)) * (y2 - h));
  }
  std::sort(cells.begin(), cells.end(), [](const CellAA& a, const CellAA& b) { return a.X < b.X; });
  return cells;
}

// Long, nearly level lines cross thousands of cells without covering them:
// those runs are stepped over at once, and the cells that remain must be
// exactly where the line crosses the cell borders.
TEST(RasterizerCells, LevelLinesCrossingEmptyCellsLandExactly) {
  struct Case {
    int64_t x1;
    int y1;
    int64_t x2;
    int y2;
  } cases[] = {
      {37, 10, 37 + 4000000, 200},     // 15625 columns, 190 subpixels up: mostly empty cells
      {4000123, 3, 77, 250},           // the same leftwards
      {-3000000, 0, 1000000, 255},     // across column 0
      {500, 200, 2500, 7},             // going up: every cell covered
      {1000, 5, 1000 + 256 * 40, 45},  // exactly one subpixel per cell
      {1024, 0, 1024 + 256 * 40, 8},   // one subpixel every five cells, exactly on their borders
  };
  for (const Case& c : cases) {
    RasterizerCellsAASimple store;
    store.Line(c.x1, c.y1, c.x2, c.y2);
    store.SortCells();
    std::vector<CellAA> got;
    for (const CellAA* cell : store.ScanlineCells(0)) got.push_back(*cell);
    const std::vector<CellAA> want = RowLineCells(c.x1, c.y1, c.x2, c.y2);
    ASSERT_EQ(got.size(), want.size()) << c.x1 << "->" << c.x2;
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].X, want[i].X) << c.x1 << "->" << c.x2 << " cell " << i;
      ASSERT_EQ(got[i].Cover, want[i].Cover) << c.x1 << "->" << c.x2 << " cell " << i;
      ASSERT_EQ(got[i].Area, want[i].Area) << c.x1 << "->" << c.x2 << " cell " << i;
    }
  }
}

// Work and memory follow the cells: a full store ends every further line,
// and only rows that hold cells are indexed and swept, also when they lie
// millions of rows apart.
TEST(RasterizerCells, CostFollowsTheStoredCells) {
  RasterizerCellsAASimple store(1);
  store.Line(0, 0, 0, int64_t{2000000000});  // 7.8 million rows; 4096 are kept
  ASSERT_TRUE(store.Full());
  store.Line(256, 0, 256 * 3000000, 256 * 3000000);  // dropped at once
  store.SortCells();
  EXPECT_EQ(store.TotalCells(), 4096u);
  EXPECT_EQ(store.Rows().size(), 4096u);
  EXPECT_EQ(store.MaxY(), 7812500);  // the extent still counts the lines' ends

  // Two small squares 5 million rows apart sweep as the two alone do.
  auto square = [](RasterizerScanlineAA& ras, double y) {
    ras.MoveToD(1.5, y);
    ras.LineToD(4, y);
    ras.LineToD(4, y + 2.5);
    ras.LineToD(1.5, y + 2.5);
  };
  RasterizerScanlineAA both, alone;
  square(both, 0.25);
  square(both, 5e6);
  square(alone, 0.25);
  ASSERT_TRUE(both.RewindScanlines());
  EXPECT_EQ(both.Outline().Rows().size(), 6u);
  ASSERT_TRUE(alone.RewindScanlines());
  scanline::ScanlineU8 a, b;
  a.Reset(both.MinX(), both.MaxX());
  b.Reset(alone.MinX(), alone.MaxX());
  std::vector<int> rows;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(both.SweepScanline(a));
    ASSERT_TRUE(alone.SweepScanline(b));
    ASSERT_EQ(a.Y(), b.Y());
    ASSERT_EQ(a.NumSpans(), b.NumSpans());
    for (int s = 0; s < a.NumSpans(); ++s) {
      const auto& sa = a.Spans()[static_cast<size_t>(s)];
      const auto& sb = b.Spans()[static_cast<size_t>(s)];
      ASSERT_EQ(sa.X, sb.X);
      ASSERT_EQ(std::vector<uint8_t>(sa.Covers, sa.Covers + sa.Len), std::vector<uint8_t>(sb.Covers, sb.Covers + sb.Len));
    }
  }
  EXPECT_FALSE(alone.SweepScanline(b));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(both.SweepScanline(a));
    rows.push_back(a.Y());
  }
  EXPECT_EQ(rows, (std::vector<int>{5000000, 5000001, 5000002}));
  EXPECT_FALSE(both.SweepScanline(a));
}

}  // namespace
}  // namespace gfx::internal::rasterizer
