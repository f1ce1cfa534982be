// The canvas, PNG files and the spectrum plot.
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "tools/host/media/image.h"
#include "tools/host/media/outputfile.h"
#include "tools/host/media/plot.h"
#include "tools/host/media/spectrum.h"

namespace tools::host {
namespace {

TEST(Canvas, LinesAreAntialiasedAndJointsNotDoubled) {
  Canvas c(40, 20, Color{0, 0, 0});
  c.Polyline({5, 20, 35}, {10, 10, 10}, 2.0, Color{255, 255, 255});
  // Centre row fully covered, the rows beside it half (line centred on y=10).
  EXPECT_EQ(c.At(20, 9).r, 255);
  EXPECT_EQ(c.At(20, 10).r, 255);
  EXPECT_EQ(c.At(20, 8).r, 0);
  EXPECT_EQ(c.At(20, 11).r, 0);
  // At the shared point of two segments the colour is the same as elsewhere.
  EXPECT_EQ(c.At(20, 9).r, c.At(12, 9).r);
  Canvas d(10, 10, Color{0, 0, 0});
  d.Polyline({0, 10}, {0.5, 10.5}, 1.0, Color{200, 0, 0});
  EXPECT_GT(d.At(5, 5).r, 0);
  EXPECT_LT(d.At(5, 5).r, 200) << "a diagonal pixel is only partly covered";
}

TEST(Canvas, TextUsesTheBuiltInFont) {
  Canvas c(60, 10, Color{0, 0, 0});
  int w = c.Text(0, 0, "Hz-1", Color{255, 255, 255});
  EXPECT_EQ(w, Canvas::TextWidth("HZ-1"));
  EXPECT_EQ(w, 23);
  // "H": both legs set on row 0, middle empty.
  EXPECT_EQ(c.At(0, 0).r, 255);
  EXPECT_EQ(c.At(4, 0).r, 255);
  EXPECT_EQ(c.At(2, 0).r, 0);
  EXPECT_EQ(c.At(2, 3).r, 255);  // the bar

  // Accented letters are drawn as their base letter, one glyph each.
  Canvas a(60, 10, Color{0, 0, 0}), b(60, 10, Color{0, 0, 0});
  EXPECT_EQ(a.Text(0, 0, "Kl\xc3\xb6p", Color{255, 255, 255}), Canvas::TextWidth("KLOP"));
  b.Text(0, 0, "KLOP", Color{255, 255, 255});
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 60; ++x) ASSERT_EQ(a.At(x, y).r, b.At(x, y).r) << x << "," << y;
  }
  EXPECT_EQ(Canvas::TextWidth("\xe2\x82\xac"), Canvas::TextWidth("?"));  // no glyph: one '?'
}

TEST(PNG, RoundTripsPixels) {
  char tmpl[] = "/tmp/tarvik-png-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string path = std::string(tmpl) + "/x.png";
  Canvas c(7, 5, Color{10, 20, 30});
  c.FillRect(1, 1, 3, 2, Color{250, 100, 0});
  ASSERT_FALSE(WritePNG(path, c.Width(), c.Height(), c.Pixels()));
  auto img = ReadPNG(path);
  ASSERT_TRUE(img) << img.error().Text();
  EXPECT_EQ(img->width, 7);
  EXPECT_EQ(img->height, 5);
  EXPECT_EQ(img->rgba, c.Pixels());
  EXPECT_TRUE(WritePNG(path, 7, 6, c.Pixels())) << "a size that does not match the pixels is refused";
  ASSERT_FALSE(WriteFileAtomically(path, std::string_view("not a png")));
  EXPECT_FALSE(ReadPNG(path));
  std::system((std::string("rm -rf ") + tmpl).c_str());
}

TEST(Plot, WidensTheBassRange) {
  EXPECT_DOUBLE_EQ(PlotFrequencyPosition(20), 0.0);
  EXPECT_DOUBLE_EQ(PlotFrequencyPosition(300), 0.5);
  EXPECT_DOUBLE_EQ(PlotFrequencyPosition(20000), 1.0);
  EXPECT_LT(PlotFrequencyPosition(80), PlotFrequencyPosition(100));
}

TEST(Plot, DrawsEachSeriesWhereItsEnergyIs) {
  auto sineSpectrum = [](double hz) {
    std::vector<float> x;
    for (int i = 0; i < 48000; ++i) x.push_back(static_cast<float>(0.5 * std::sin(2 * M_PI * hz * i / 48000)));
    return PowerSpectrum(x, 1, 48000);
  };
  PlotOptions opts;
  opts.width = 800;
  opts.height = 400;
  Canvas c = PlotSpectra({{"in", sineSpectrum(60)}, {"out", sineSpectrum(5000)}}, opts);
  ASSERT_EQ(c.Width(), 800);
  // The reference peak is drawn near the top of its column at 60 Hz, the other
  // series' peak at 5 kHz; find the highest coloured pixel in each column.
  auto topOf = [&](double hz, Color want) {
    int x = 64 + static_cast<int>(std::lround(PlotFrequencyPosition(hz) * (800 - 64 - 24)));
    for (int y = 48; y < 400 - 56; ++y) {
      for (int dx = -2; dx <= 2; ++dx) {
        Color p = c.At(x + dx, y);
        if (std::abs(p.r - want.r) < 30 && std::abs(p.g - want.g) < 30 && std::abs(p.b - want.b) < 30) return y;
      }
    }
    return 400;
  };
  int inPeak = topOf(60, Color{236, 236, 240});
  int outPeak = topOf(5000, Color{255, 170, 50});
  EXPECT_LT(inPeak, 120);
  EXPECT_LT(outPeak, 200);
  EXPECT_GT(topOf(5000, Color{236, 236, 240}), inPeak + 100) << "the reference has no energy at 5 kHz";
}

}  // namespace
}  // namespace tools::host
