#include "gfx/internal/scanline/scanline.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace gfx::internal::scanline {
namespace {

// The spans as "x:c c c" groups.
std::string Dump(const ScanlineU8& sl) {
  std::string out;
  for (const Span& s : sl.Spans()) {
    if (!out.empty()) out += " | ";
    out += std::to_string(s.X);
    out += ':';
    for (int i = 0; i < s.Len; ++i) {
      out += ' ';
      out += std::to_string(s.Covers[i]);
    }
  }
  return out;
}

TEST(ScanlineU8, MergesAdjacentCellsAndSpans) {
  ScanlineU8 sl;
  sl.Reset(10, 20);
  sl.AddCell(10, 128);
  sl.AddSpan(11, 3, 255);  // continues the cell's span
  sl.AddCell(14, 7);       // and again
  sl.AddCell(16, 9);       // a gap starts a new span
  sl.Finalize(5);
  EXPECT_EQ(sl.Y(), 5);
  EXPECT_EQ(sl.NumSpans(), 2);
  EXPECT_EQ(Dump(sl), "10: 128 255 255 255 7 | 16: 9");

  sl.ResetSpans();
  EXPECT_EQ(sl.NumSpans(), 0);
  sl.AddCell(12, 1);  // after a reset nothing merges with the old spans
  EXPECT_EQ(Dump(sl), "12: 1");
}

TEST(ScanlineU8, CutsRunsToItsColumns) {
  ScanlineU8 sl;
  sl.Reset(10, 13);  // room for columns 10..14
  sl.AddSpan(7, 5, 50);     // 7..11: the part left of minX is cut
  sl.AddCell(9, 1);         // left of minX: ignored
  sl.AddSpan(14, 10, 60);   // cut at the end of the covers
  sl.AddCell(40, 2);        // beyond the covers: ignored
  sl.AddSpan(3, 4, 70);     // entirely left: ignored
  EXPECT_EQ(Dump(sl), "10: 50 50 | 14: 60");
}

TEST(ScanlineU8, KeepsItsArraysWhenNarrowerRowsFollow) {
  ScanlineU8 sl;
  sl.Reset(0, 1000);
  sl.AddSpan(0, 1000, 255);
  const uint8_t* before = sl.Spans()[0].Covers;
  sl.Reset(0, 10);
  sl.AddCell(0, 1);
  EXPECT_EQ(sl.Spans()[0].Covers, before);
}

// A window keeps coverage only for its columns but leaves the runs as they
// are: each run starts and ends where it does without a window, and its kept
// covers are the same bytes.
TEST(ScanlineU8, AWindowKeepsTheRunsWhole) {
  auto fill = [](ScanlineU8& sl) {
    sl.AddSpan(-5000000, 2, 10);  // far left, alone
    sl.AddCell(-30, 20);          // starts a run that reaches into the window
    sl.AddSpan(-29, 40, 30);
    sl.AddCell(11, 40);
    sl.AddCell(13, 50);           // inside
    sl.AddSpan(15, 100, 60);      // runs out of the window
    sl.AddCell(5000000, 70);      // far right
  };
  ScanlineU8 whole, windowed;
  whole.Reset(-5000000, 5000000);
  windowed.Reset(-5000000, 5000000, 0, 19);
  fill(whole);
  fill(windowed);
  std::vector<Span> runs(whole.Spans().begin(), whole.Spans().end());
  ASSERT_EQ(runs.size(), 5u);
  std::vector<Span> kept;
  for (const Span& s : windowed.Spans()) {
    if (s.Count > 0) kept.push_back(s);
  }
  // The runs outside the window have nothing to keep; the others match.
  ASSERT_EQ(kept.size(), 3u);
  const int32_t skips[] = {30, 0, 0}, counts[] = {12, 1, 5};
  for (size_t i = 0; i < kept.size(); ++i) {
    const Span& k = kept[i];
    const Span& r = runs[i + 1];
    EXPECT_EQ(k.X, r.X) << i;
    EXPECT_EQ(k.Len, r.Len) << i;
    EXPECT_EQ(k.Skip, skips[i]) << i;
    EXPECT_EQ(k.Count, counts[i]) << i;
    for (int c = 0; c < k.Count; ++c) EXPECT_EQ(k.Covers[c], r.Covers[k.Skip + c]) << i << " column " << c;
  }
  // Runs wholly outside share one slot: the spans array stays at the
  // window's size.
  EXPECT_LE(windowed.NumSpans(), 4);
}

}  // namespace
}  // namespace gfx::internal::scanline
