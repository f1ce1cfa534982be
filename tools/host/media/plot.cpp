#include "tools/host/media/plot.h"

#include <algorithm>
#include <cmath>

#include "base/format.h"

namespace tools::host {

namespace {

constexpr double kLow = 20, kSplit = 300, kHigh = 20000;
// Share of the axis given to kLow..kSplit.
constexpr double kLowShare = 0.5;

constexpr Color kBackground{18, 20, 26};
constexpr Color kPanel{26, 29, 37};
constexpr Color kBassShade{60, 48, 24, 90};
constexpr Color kGrid{58, 62, 74};
constexpr Color kGridStrong{88, 94, 110};
constexpr Color kText{200, 204, 214};
constexpr Color kPalette[] = {
    {236, 236, 240}, {255, 170, 50}, {90, 200, 250}, {240, 90, 120}, {120, 220, 120}, {190, 140, 255},
    {250, 230, 90},  {80, 160, 160},
};

double frequencyAt(double pos) {
  if (pos <= kLowShare) return kLow * std::pow(kSplit / kLow, pos / kLowShare);
  return kSplit * std::pow(kHigh / kSplit, (pos - kLowShare) / (1 - kLowShare));
}

std::string hzLabel(double hz) {
  if (hz >= 1000) return base::Format("%gk", hz / 1000);
  return base::Format("%g", hz);
}

}  // namespace

double PlotFrequencyPosition(double hz) {
  hz = std::clamp(hz, kLow, kHigh);
  if (hz <= kSplit) return kLowShare * std::log(hz / kLow) / std::log(kSplit / kLow);
  return kLowShare + (1 - kLowShare) * std::log(hz / kSplit) / std::log(kHigh / kSplit);
}

Canvas PlotSpectra(const std::vector<PlotSeries>& series, const PlotOptions& opts) {
  Canvas c(opts.width, opts.height, kBackground);
  const int left = 64, right = 24, top = 48, bottom = 56, gap = 28;
  const int pw = opts.width - left - right;
  // The spectra above, and below them the change each series makes against
  // the reference (when there is more than one series).
  const bool withDiff = series.size() > 1;
  const int total = opts.height - top - bottom;
  const int dh = withDiff ? (total - gap) * 3 / 10 : 0;
  const int ph = withDiff ? total - gap - dh : total;
  const int dtop = top + ph + gap;
  const int splitX = left + static_cast<int>(std::lround(kLowShare * pw));
  c.FillRect(left, top, pw, ph, kPanel);
  c.FillRect(left, top, splitX - left, ph, kBassShade);
  if (withDiff) {
    c.FillRect(left, dtop, pw, dh, kPanel);
    c.FillRect(left, dtop, splitX - left, dh, kBassShade);
  }

  const int points = pw;
  std::vector<double> freqs(static_cast<size_t>(points));
  for (int i = 0; i < points; ++i) freqs[i] = frequencyAt((i + 0.5) / points);
  std::vector<std::vector<double>> curves;
  double maxDb = -200, minDb = 200;
  for (const PlotSeries& s : series) {
    curves.push_back(SmoothedDb(s.spectrum, freqs, 1.0 / 6));
    for (double v : curves.back()) {
      maxDb = std::max(maxDb, v);
      if (v > -250) minDb = std::min(minDb, v);
    }
  }
  // The vertical range follows the curves: 40 to 100 dB in steps of 10.
  const double topDb = std::ceil(maxDb / 10) * 10 + 5;
  const double rangeDb = std::clamp(std::ceil((topDb - minDb + 5) / 10) * 10, 40.0, 100.0);
  auto yOf = [&](double db) { return top + (topDb - db) / rangeDb * ph; };
  const double diffRange = 12;  // ± dB in the lower panel
  auto yDiff = [&](double db) { return dtop + dh / 2.0 - db / diffRange * (dh / 2.0); };

  // Grid: decibels every 10 (every 6 below), frequencies at round values.
  for (double db = std::floor(topDb / 10) * 10; db >= topDb - rangeDb; db -= 10) {
    int y = static_cast<int>(std::lround(yOf(db)));
    c.FillRect(left, y, pw, 1, kGrid);
    std::string label = base::Format("%g", db);
    c.Text(left - 8 - Canvas::TextWidth(label), y - 3, label, kText);
  }
  if (withDiff) {
    for (double db = -diffRange; db <= diffRange; db += 6) {
      int y = std::min(dtop + dh - 1, static_cast<int>(std::lround(yDiff(db))));
      c.FillRect(left, y, pw, 1, db == 0 ? kGridStrong : kGrid);
      std::string label = db > 0 ? base::Format("+%g", db) : base::Format("%g", db);
      c.Text(left - 8 - Canvas::TextWidth(label), y - 3, label, kText);
    }
  }
  const double marks[] = {20, 30, 40, 50, 60, 80, 100, 150, 200, 300, 500, 1000, 2000, 5000, 10000, 20000};
  const int axisY = withDiff ? dtop + dh : top + ph;
  for (double hz : marks) {
    int x = std::min(left + static_cast<int>(std::lround(PlotFrequencyPosition(hz) * pw)), left + pw - 1);
    bool strong = hz == 100 || hz == 300 || hz == 1000 || hz == 10000;
    c.FillRect(x, top, 1, ph, strong ? kGridStrong : kGrid);
    if (withDiff) c.FillRect(x, dtop, 1, dh, strong ? kGridStrong : kGrid);
    std::string label = hzLabel(hz);
    c.Text(x - Canvas::TextWidth(label) / 2, axisY + 8, label, kText);
  }
  c.Text(left + pw / 2 - Canvas::TextWidth("FREQUENCY (HZ)") / 2, axisY + 28, "Frequency (Hz)", kText);
  c.Text(8, top - 11, "dB per 1/6 octave", kText);
  c.Text(left + 8, top + 8, "bass range (widened)", Color{230, 190, 120});
  if (withDiff) c.Text(8, dtop - 11, base::Format("change against %s (dB)", series[0].label), kText);
  c.Text(left, 16, opts.title, kText, 2);

  // Curves, the reference (first) last so it stays visible on top.
  for (size_t n = curves.size(); n-- > 0;) {
    std::vector<double> xs, ys;
    for (int i = 0; i < points; ++i) {
      xs.push_back(left + i + 0.5);
      ys.push_back(std::clamp(yOf(curves[n][i]), static_cast<double>(top), static_cast<double>(top + ph)));
    }
    Color col = kPalette[n % std::size(kPalette)];
    c.Polyline(xs, ys, n == 0 ? 2.5 : 1.6, col);
    if (withDiff && n > 0) {
      std::vector<double> dy;
      for (int i = 0; i < points; ++i) {
        dy.push_back(std::clamp(yDiff(curves[n][i] - curves[0][i]), static_cast<double>(dtop),
                                static_cast<double>(dtop + dh)));
      }
      c.Polyline(xs, dy, 1.6, col);
    }
  }

  // Legend.
  int legendW = 0;
  for (const PlotSeries& s : series) legendW = std::max(legendW, Canvas::TextWidth(s.label));
  const int lx = left + pw - legendW - 48, ly = top + 10;
  c.FillRect(lx - 8, ly - 6, legendW + 48, static_cast<int>(series.size()) * 14 + 10, Color{12, 14, 18, 200});
  for (size_t n = 0; n < series.size(); ++n) {
    Color col = kPalette[n % std::size(kPalette)];
    int y = ly + static_cast<int>(n) * 14;
    c.FillRect(lx, y + 2, 24, 3, col);
    c.Text(lx + 32, y, series[n].label, kText);
  }
  return c;
}

}  // namespace tools::host
