// The canvas, text, picture files and the spectrum plot.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "tools/host/media/font.h"
#include "tools/host/media/image.h"
#include "tools/host/media/outputfile.h"
#include "tools/host/media/plot.h"
#include "tools/host/media/spectrum.h"
#include "tools/host/media/surface.h"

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

// The rows a text covers when drawn with its baseline at y = 40.
std::pair<int, int> rowsCovered(const Font& f, std::string_view text, double px) {
  int top = 1000, bottom = -1;
  f.Draw(text, px, 10, 40, [&](int, int y, uint8_t) {
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  });
  return {top, bottom};
}

TEST(Font, DrawsMixedCaseAndAccentsFromTheSystemFont) {
  auto font = Font::Default();
  ASSERT_TRUE(font) << font.error().Text();
  const Font& f = **font;
  // Capitals reach higher than small letters, and an umlaut higher still.
  const auto [capTop, capBottom] = rowsCovered(f, "X", 24);
  const auto [smallTop, smallBottom] = rowsCovered(f, "x", 24);
  const auto [umlautTop, umlautBottom] = rowsCovered(f, "\xc3\xb6", 24);  // ö
  const auto [oTop, oBottom] = rowsCovered(f, "o", 24);
  EXPECT_EQ(capBottom, 39);
  EXPECT_EQ(smallBottom, 39);
  EXPECT_LT(capTop + 3, smallTop);
  EXPECT_LT(umlautTop + 3, oTop);
  EXPECT_EQ(umlautBottom, oBottom);
  // Widths: proportional, growing with the text and its size, kerned.
  EXPECT_EQ(f.Width("", 12), 0);
  EXPECT_LT(f.Width("i", 12), f.Width("m", 12));
  EXPECT_EQ(f.Width("Kl\xc3\xb6ppelwind", 12), f.Width("Kloppelwind", 12));
  EXPECT_NEAR(f.Width("Frequency", 24), 2 * f.Width("Frequency", 12), 2.0);
  EXPECT_GT(f.Ascent(12), 8);
  EXPECT_GT(f.Descent(12), 1);

  auto missing = Font::Load("/nonexistent/Sans.ttf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "the font /nonexistent/Sans.ttf is missing");
}

TEST(Surface, RasterAndSvgLayTextOutAlike) {
  auto font = Font::Default();
  ASSERT_TRUE(font) << font.error().Text();
  RasterSurface raster(*font, 200, 40, Color{0, 0, 0});
  raster.Text(190, 30, "Klöppelwind", 14, Color{255, 255, 255}, Surface::Align::Right);
  int right = -1, left = 1000;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 200; ++x) {
      if (raster.Pixels().At(x, y).r > 0) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  const double width = raster.TextWidth("Klöppelwind", 14);
  EXPECT_NEAR(left, 190 - width, 2);
  EXPECT_NEAR(right, 189, 2);

  SvgSurface svg(*font, 200, 40, Color{0, 0, 0, 128});
  svg.Text(190, 30, "R&B <Klöppelwind>", 14, Color{255, 255, 255}, Surface::Align::Right);
  svg.Polyline({0, 10, 20}, {5, 6, 7}, 1.5, Color{255, 0, 0});
  const std::string doc = svg.Document();
  EXPECT_TRUE(doc.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ")) << doc;
  EXPECT_NE(doc.find("fill-opacity=\"0.502\""), std::string::npos) << doc;
  EXPECT_NE(doc.find(base::Format(">R&amp;B &lt;Klöppelwind&gt;</text>")), std::string::npos) << doc;
  EXPECT_NE(doc.find(base::Format("<text x=\"%.2f\" y=\"30.00\"", 190 - svg.TextWidth("R&B <Klöppelwind>", 14))),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find("<polyline points=\"0.00,5.00 10.00,6.00 20.00,7.00\" fill=\"none\" stroke=\"#ff0000\""),
            std::string::npos)
      << doc;
  EXPECT_TRUE(doc.ends_with("</svg>\n"));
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

// A second of sines at 48 kHz: (frequency, amplitude) pairs.
Spectrum sines(std::initializer_list<std::pair<double, double>> parts) {
  std::vector<float> x(48000);
  for (int i = 0; i < 48000; ++i) {
    double v = 0;
    for (auto [hz, amp] : parts) v += amp * std::sin(2 * M_PI * hz * i / 48000);
    x[i] = static_cast<float>(v);
  }
  return PowerSpectrum(x, 1, 48000);
}

// A second of white noise at 48 kHz (the same noise at every amplitude): a
// curve across the whole axis.
Spectrum noise(double amplitude) {
  std::vector<float> x(48000);
  uint32_t state = 12345;
  for (float& v : x) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<float>(amplitude * (static_cast<double>(state >> 8) / (1 << 23) - 1.0));
  }
  return PowerSpectrum(x, 1, 48000);
}

// Where the plot puts its panels (as the plot lays them out) and what a test
// finds in them.
struct PlotLayout {
  static constexpr int kLeft = 64, kRight = 24, kTop = 52, kBottom = 60, kGap = 36;
  const Canvas& c;
  int width, height, dtop, dh, ph;
  PlotLayout(const Canvas& canvas, bool withChanges) : c(canvas), width(canvas.Width()), height(canvas.Height()) {
    const int total = height - kTop - kBottom;
    dh = withChanges ? (total - kGap) * 3 / 10 : 0;
    ph = withChanges ? total - kGap - dh : total;
    dtop = kTop + ph + kGap;
  }
  int X(double hz) const {
    return kLeft + static_cast<int>(std::lround(PlotFrequencyPosition(hz) * (width - kLeft - kRight)));
  }
  static bool near(Color p, Color want) {
    return std::abs(p.r - want.r) < 30 && std::abs(p.g - want.g) < 30 && std::abs(p.b - want.b) < 30;
  }
  // The rows of [y0, y1) in which the colour shows within two columns of x.
  std::vector<int> rowsOf(Color want, int x, int y0, int y1) const {
    std::vector<int> rows;
    for (int y = y0; y < y1; ++y) {
      for (int dx = -2; dx <= 2; ++dx) {
        if (near(c.At(x + dx, y), want)) {
          rows.push_back(y);
          break;
        }
      }
    }
    return rows;
  }
  // Pixels of the colour in the spectra panel.
  int count(Color want) const {
    int n = 0;
    for (int y = kTop; y < kTop + ph; ++y) {
      for (int x = kLeft; x < width - kRight; ++x) n += near(c.At(x, y), want);
    }
    return n;
  }
};

constexpr Color kReference{236, 236, 240}, kFirst{255, 170, 50}, kSecond{90, 200, 250};

TEST(Plot, DrawsEachSeriesWhereItsEnergyIs) {
  PlotOptions opts;
  opts.width = 800;
  opts.height = 400;
  auto c = PlotSpectra({{"in", sines({{60, 0.5}})}, {"out", sines({{5000, 0.5}})}}, opts);
  ASSERT_TRUE(c) << c.error().Text();
  ASSERT_EQ(c->Width(), 800);
  PlotLayout l(*c, true);
  // The reference peaks near the top of its column at 60 Hz, the other series
  // at 5 kHz, where the reference has nothing.
  auto top = [&](double hz, Color want) {
    auto rows = l.rowsOf(want, l.X(hz), PlotLayout::kTop, PlotLayout::kTop + l.ph);
    return rows.empty() ? 1000 : rows.front();
  };
  EXPECT_LT(top(60, kReference), PlotLayout::kTop + 30);
  EXPECT_LT(top(5000, kFirst), PlotLayout::kTop + 30);
  EXPECT_GT(top(5000, kReference), top(60, kReference) + l.ph / 2);
}

TEST(Plot, CurvesOnTopOfEachOtherStayVisible) {
  PlotOptions opts;
  opts.width = 800;
  opts.height = 400;
  const Spectrum in = noise(0.25), loud = noise(0.5), louder = noise(0.5 * std::pow(10, 0.1 / 20));
  auto c = PlotSpectra({{"in", in}, {"a", loud}, {"b", loud}}, opts);
  ASSERT_TRUE(c) << c.error().Text();
  PlotLayout l(*c, true);
  // Both take turns along the shared line: neither hides the other.
  const int a = l.count(kFirst), b = l.count(kSecond);
  EXPECT_GT(a, 100);
  EXPECT_GT(b, 100);
  EXPECT_NEAR(a, b, (a + b) / 4);
  // The legend says which is which.
  auto font = Font::Default();
  ASSERT_TRUE(font);
  SvgSurface svg(*font, 800, 400, Color{0, 0, 0});
  DrawSpectra(svg, {{"in", in}, {"a", loud}, {"b", loud}, {"c", louder}}, opts);
  // How closely, as the level table would show it.
  EXPECT_NE(svg.Document().find(">b  (same as a)</text>"), std::string::npos) << svg.Document();
  EXPECT_NE(svg.Document().find(">c  (within 0.1 dB of a)</text>"), std::string::npos);
  EXPECT_EQ(svg.Document().find(">a  ("), std::string::npos);
}

// Legend entries of many files: in columns inside the spectra panel, right
// of the bass range, and those that do not fit counted instead of dropped.
TEST(Plot, TheLegendTakesColumnsAndSaysWhatDoesNotFit) {
  auto font = Font::Default();
  ASSERT_TRUE(font);
  const PlotOptions opts;  // 1280 × 720
  const Spectrum s = sines({{60, 0.25}});
  const Canvas frame(opts.width, opts.height, Color{0, 0, 0});
  const PlotLayout l(frame, true);
  const double bassEnd = PlotLayout::kLeft + 0.5 * (opts.width - PlotLayout::kLeft - PlotLayout::kRight);
  for (size_t files : {3u, 40u, 100u}) {
    std::vector<PlotSeries> series;
    for (size_t i = 0; i < files; ++i) series.push_back({"file " + std::to_string(i), s});
    SvgSurface svg(*font, opts.width, opts.height, Color{0, 0, 0});
    const size_t named = DrawSpectra(svg, series, opts);
    const std::string& doc = svg.Document();
    size_t entries = 0;
    for (size_t at = doc.find(">file "); at != std::string::npos; at = doc.find(">file ", at + 1)) {
      const size_t open = doc.rfind("<text x=\"", at);
      double x = 0, y = 0;
      ASSERT_EQ(std::sscanf(doc.c_str() + open, "<text x=\"%lf\" y=\"%lf\"", &x, &y), 2);
      EXPECT_GT(x, bassEnd) << files << " files: an entry covers the bass range";
      EXPECT_LT(y, PlotLayout::kTop + l.ph) << files << " files: an entry runs below the spectra";
      ++entries;
    }
    const bool more = doc.find("more</text>") != std::string::npos;
    if (files <= 40) {
      EXPECT_EQ(named, files);
      EXPECT_EQ(entries, files);
      EXPECT_FALSE(more);
    } else {
      EXPECT_LT(named, files);
      EXPECT_GT(named, 40u);
      EXPECT_EQ(entries, named);
      EXPECT_NE(doc.find(base::Format("… and %d more</text>", static_cast<int64_t>(files - named))), std::string::npos);
    }
  }
}

TEST(Plot, ChangesAreScaledToThemAndLeaveOutSilentBands) {
  PlotOptions opts;
  opts.width = 800;
  opts.height = 400;
  // 2 dB louder at 60 Hz, and a tone at 5 kHz where the reference is silent.
  auto c = PlotSpectra({{"in", sines({{60, 0.25}})}, {"out", sines({{60, 0.25 * std::pow(10, 0.1)}, {5000, 0.1}})}},
                       opts);
  ASSERT_TRUE(c) << c.error().Text();
  PlotLayout l(*c, true);
  // The panel spans the changes, at least 3 dB, here -1 to +3 dB in steps of
  // 1: +2 dB lies a quarter from the top, not squashed near the middle (as a
  // fixed ±12 dB scale had it, 42 % from the top).
  std::vector<int> rows = l.rowsOf(kFirst, l.X(60), l.dtop, l.dtop + l.dh);
  ASSERT_FALSE(rows.empty());
  EXPECT_NEAR(rows.front() - l.dtop, l.dh / 4, 3);
  EXPECT_TRUE(l.rowsOf(kFirst, l.X(5000), l.dtop, l.dtop + l.dh).empty()) << "a change against silence is drawn";
  EXPECT_FALSE(l.rowsOf(kFirst, l.X(5000), PlotLayout::kTop, PlotLayout::kTop + l.ph).empty());
}

TEST(Plot, FilesAreWrittenAsTheirExtensionSays) {
  char tmpl[] = "/tmp/tarvik-plot-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::vector<PlotSeries> series = {{"in", sines({{60, 0.25}})}, {"Klöppelwind", sines({{60, 0.5}})}};
  PlotOptions opts;
  ASSERT_FALSE(WritePlot(dir + "/p.svg", series, opts));
  auto svg = ReadWholeFile(dir + "/p.svg");
  ASSERT_TRUE(svg);
  EXPECT_TRUE(svg->starts_with("<?xml"));
  EXPECT_NE(svg->find(">Klöppelwind</text>"), std::string::npos);
  ASSERT_FALSE(WritePlot(dir + "/p.PNG", series, opts));
  auto png = ReadPNG(dir + "/p.PNG");
  ASSERT_TRUE(png) << png.error().Text();
  EXPECT_EQ(png->width, 1280);
  for (const char* bad : {"p.jpg", "p", "p.png.txt"}) {
    base::Error err = WritePlot(dir + "/" + bad, series, opts);
    ASSERT_TRUE(err) << bad;
    EXPECT_THAT(err.Text(), ::testing::HasSubstr("a plot is written as .png or .svg, not ")) << bad;
  }
  EXPECT_THAT(WritePlot(dir + "/p.jpg", series, opts).Text(),
              ::testing::EndsWith("a plot is written as .png or .svg, not as .jpg"));
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace tools::host
