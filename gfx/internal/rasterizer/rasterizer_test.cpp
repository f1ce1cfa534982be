#include "gfx/internal/rasterizer/rasterizer.h"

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

}  // namespace
}  // namespace gfx::internal::rasterizer
