#include "tools/host/media/plot.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/format.h"
#include "tools/host/media/outputfile.h"

namespace tools::host {

namespace {

constexpr double kLow = 20, kSplit = 300, kHigh = 20000;
// Share of the axis given to kLow..kSplit.
constexpr double kLowShare = 0.5;
// Bands this far below the reference's loudest are left out of the change
// panel: the reference is silent there.
constexpr double kFloorBelowPeak = 60;
// The change panel spans at least this many decibels.
constexpr double kMinChangeSpan = 3;
// Curves closer than this (pixels) look like one line, and are drawn in
// turns, dashes of kDash pixels each.
constexpr double kCoincident = 1.25;
constexpr int kDash = 9;

constexpr double kLabel = 12, kTitle = 20;  // text sizes, pixels per em

constexpr Color kBackground{18, 20, 26};
constexpr Color kPanel{26, 29, 37};
constexpr Color kBassShade{60, 48, 24, 90};
constexpr Color kGrid{58, 62, 74};
constexpr Color kGridStrong{88, 94, 110};
constexpr Color kText{200, 204, 214};
constexpr Color kFaint{140, 146, 160};
constexpr Color kPalette[] = {
    {236, 236, 240}, {255, 170, 50},  {90, 200, 250}, {240, 90, 120},
    {120, 220, 120}, {190, 140, 255}, {250, 230, 90}, {80, 160, 160},
};

double frequencyAt(double pos) {
  if (pos <= kLowShare) return kLow * std::pow(kSplit / kLow, pos / kLowShare);
  return kSplit * std::pow(kHigh / kSplit, (pos - kLowShare) / (1 - kLowShare));
}

std::string hzLabel(double hz) {
  if (hz >= 1000) return base::Format("%gk", hz / 1000);
  return base::Format("%g", hz);
}

// A round step that cuts the span into at most `most` intervals.
double tickStep(double span, double most) {
  for (double s : {0.5, 1.0, 2.0, 3.0, 6.0, 12.0, 24.0, 48.0, 96.0}) {
    if (span / s <= most) return s;
  }
  return 192;
}

// Draws curves (one y per column, NaN where a curve is left out) so that
// curves lying on top of each other take turns: at each column the curves
// within kCoincident of each other form a group, and each member draws every
// m-th dash of m. The first curve is drawn widest.
void drawCurves(Surface& s, const std::vector<double>& xs, const std::vector<std::vector<double>>& ys,
                const std::vector<Color>& colors, double width, double firstWidth) {
  const size_t n = ys.size(), columns = xs.size();
  // visible[k][i]: curve k draws its segment from column i to i + 1.
  std::vector<std::vector<char>> visible(n, std::vector<char>(columns, 0));
  std::vector<size_t> order(n);
  for (size_t i = 0; i < columns; ++i) {
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const double ya = std::isnan(ys[a][i]) ? INFINITY : ys[a][i], yb = std::isnan(ys[b][i]) ? INFINITY : ys[b][i];
      return ya != yb ? ya < yb : a < b;
    });
    for (size_t g = 0; g < n;) {
      if (std::isnan(ys[order[g]][i])) break;
      size_t end = g + 1;
      while (end < n && !std::isnan(ys[order[end]][i]) && ys[order[end]][i] - ys[order[end - 1]][i] < kCoincident)
        ++end;
      // Members take turns by their place in the series, not by height.
      std::vector<size_t> members(order.begin() + static_cast<ptrdiff_t>(g),
                                  order.begin() + static_cast<ptrdiff_t>(end));
      std::sort(members.begin(), members.end());
      const size_t turn = (i / kDash) % members.size();
      visible[members[turn]][i] = 1;
      g = end;
    }
  }
  for (size_t k = n; k-- > 0;) {
    for (size_t i = 0; i < columns;) {
      if (!visible[k][i]) {
        ++i;
        continue;
      }
      std::vector<double> px, py;
      while (i < columns && visible[k][i]) {
        px.push_back(xs[i]);
        py.push_back(ys[k][i]);
        ++i;
      }
      // Up to the next column, so dashes meet.
      if (i < columns && !std::isnan(ys[k][i])) {
        px.push_back(xs[i]);
        py.push_back(ys[k][i]);
      }
      if (px.size() == 1) {
        px.push_back(px[0] + 0.5);
        py.push_back(py[0]);
      }
      s.Polyline(px, py, k == 0 ? firstWidth : width, colors[k]);
    }
  }
}

// The text cut to at most `width` pixels, with an ellipsis where it was cut.
std::string fitText(const Surface& s, const std::string& text, double px, double width) {
  if (s.TextWidth(text, px) <= width) return text;
  std::string cut = text;
  while (!cut.empty()) {
    // Drop a whole UTF-8 character.
    do cut.pop_back();
    while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80);
    if (!cut.empty()) cut.pop_back();
    if (s.TextWidth(cut + "…", px) <= width) return cut + "…";
  }
  return "…";
}

// Lays the legend out in the spectra panel's upper right corner, in as many
// columns as it needs, but never over the bass range (left of maxWidth from
// the right edge) nor below the panel. Entries that do not fit are counted in
// a last line. Answers the number of series named.
size_t drawLegend(Surface& c, const std::vector<std::string>& labels, const std::vector<Color>& colors, double right,
                  double top, double maxWidth, double height) {
  constexpr double row = 17, swatch = 32, pad = 8, labelMost = 280;
  const size_t n = labels.size();
  double widest = 0;
  for (const std::string& l : labels) widest = std::max(widest, std::min(c.TextWidth(l, kLabel), labelMost));
  const double column = swatch + widest + 16;
  const size_t rows = static_cast<size_t>(std::max(1.0, std::floor((height - 20 - 2 * pad) / row)));
  const size_t most = static_cast<size_t>(std::max(1.0, std::floor((maxWidth - 2 * pad) / column)));
  size_t columns = std::min(most, (n + rows - 1) / rows);
  const bool all = n <= columns * rows;
  // Slots for the entries; when not all fit, the last one says how many are left.
  const size_t shown = all ? n : columns * rows - 1;
  const size_t perColumn = all ? (n + columns - 1) / columns : rows;
  const size_t lines = std::min(perColumn, all ? n : rows);
  const double w = static_cast<double>(columns) * column - 16 + 2 * pad;
  const double x0 = right - w, y0 = top + 10;
  c.FillRect(x0 - pad, y0 - 6, w, static_cast<double>(lines) * row + 10, Color{12, 14, 18, 200});
  for (size_t k = 0; k < shown; ++k) {
    const double x = x0 + static_cast<double>(k / perColumn) * column;
    const double y = y0 + static_cast<double>(k % perColumn) * row;
    c.FillRect(x, y + 6, 24, 3, colors[k]);
    c.Text(x + swatch, y + 12, fitText(c, labels[k], kLabel, widest), kLabel, kText);
  }
  if (!all) {
    const double x = x0 + static_cast<double>(shown / perColumn) * column;
    const double y = y0 + static_cast<double>(shown % perColumn) * row;
    c.Text(x, y + 12, fitText(c, base::Format("… and %d more", static_cast<int64_t>(n - shown)), kLabel, column - 16),
           kLabel, kFaint);
  }
  return shown;
}

}  // namespace

double PlotFrequencyPosition(double hz) {
  hz = std::clamp(hz, kLow, kHigh);
  if (hz <= kSplit) return kLowShare * std::log(hz / kLow) / std::log(kSplit / kLow);
  return kLowShare + (1 - kLowShare) * std::log(hz / kSplit) / std::log(kHigh / kSplit);
}

size_t DrawSpectra(Surface& c, const std::vector<PlotSeries>& series, const PlotOptions& opts) {
  const double left = 64, right = 24, top = 52, bottom = 60, gap = 36;
  const double pw = opts.width - left - right;
  // The spectra above, and below them the change each series makes against
  // the reference (when there is more than one series).
  const bool withDiff = series.size() > 1;
  const double total = opts.height - top - bottom;
  const double dh = withDiff ? std::floor((total - gap) * 0.3) : 0;
  const double ph = withDiff ? total - gap - dh : total;
  const double dtop = top + ph + gap;
  const double splitX = left + std::round(kLowShare * pw);
  c.FillRect(left, top, pw, ph, kPanel);
  c.FillRect(left, top, splitX - left, ph, kBassShade);
  if (withDiff) {
    c.FillRect(left, dtop, pw, dh, kPanel);
    c.FillRect(left, dtop, splitX - left, dh, kBassShade);
  }

  const int points = static_cast<int>(pw);
  std::vector<double> freqs(static_cast<size_t>(points)), xs(static_cast<size_t>(points));
  for (int i = 0; i < points; ++i) {
    freqs[i] = frequencyAt((i + 0.5) / points);
    xs[i] = left + i + 0.5;
  }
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
  auto yOf = [&](double db) { return std::clamp(top + (topDb - db) / rangeDb * ph, top, top + ph); };

  // The changes, where the reference is not silent, and the scale they need.
  std::vector<std::vector<double>> changes;
  double lowChange = 0, highChange = 0;
  if (withDiff) {
    const double refPeak = *std::max_element(curves[0].begin(), curves[0].end());
    for (size_t n = 1; n < curves.size(); ++n) {
      std::vector<double> d(static_cast<size_t>(points), NAN);
      for (int i = 0; i < points; ++i) {
        if (curves[0][i] < refPeak - kFloorBelowPeak) continue;
        d[i] = curves[n][i] - curves[0][i];
        lowChange = std::min(lowChange, d[i]);
        highChange = std::max(highChange, d[i]);
      }
      changes.push_back(std::move(d));
    }
  }
  if (highChange - lowChange < kMinChangeSpan) {
    const double mid = (highChange + lowChange) / 2;
    lowChange = mid - kMinChangeSpan / 2;
    highChange = mid + kMinChangeSpan / 2;
  }
  // Labels at least 20 pixels apart, at most six of them.
  const double step = tickStep(highChange - lowChange, std::clamp(std::floor(dh / 20), 2.0, 6.0));
  lowChange = std::floor(lowChange / step + 1e-9) * step;
  highChange = std::ceil(highChange / step - 1e-9) * step;
  auto yDiff = [&](double db) {
    return std::clamp(dtop + (highChange - db) / (highChange - lowChange) * dh, dtop, dtop + dh);
  };

  // Grid: decibels every 10, frequencies at round values.
  auto axisLabel = [&](double y, const std::string& text) {
    c.Text(left - 8, y + 4, text, kLabel, kText, Surface::Align::Right);
  };
  for (double db = std::floor(topDb / 10) * 10; db >= topDb - rangeDb; db -= 10) {
    const double y = std::round(yOf(db));
    c.FillRect(left, y, pw, 1, kGrid);
    axisLabel(y, base::Format("%g", db));
  }
  if (withDiff) {
    for (double db = lowChange; db <= highChange + step / 2; db += step) {
      const double y = std::min(dtop + dh - 1, std::round(yDiff(db)));
      c.FillRect(left, y, pw, 1, std::abs(db) < step / 2 ? kGridStrong : kGrid);
      axisLabel(y, db > step / 2 ? base::Format("+%g", db) : base::Format("%g", std::abs(db) < step / 2 ? 0.0 : db));
    }
  }
  const double marks[] = {20, 30, 40, 50, 60, 80, 100, 150, 200, 300, 500, 1000, 2000, 5000, 10000, 20000};
  const double axisY = withDiff ? dtop + dh : top + ph;
  for (double hz : marks) {
    const double x = std::min(left + std::round(PlotFrequencyPosition(hz) * pw), left + pw - 1);
    const bool strong = hz == 100 || hz == 300 || hz == 1000 || hz == 10000;
    c.FillRect(x, top, 1, ph, strong ? kGridStrong : kGrid);
    if (withDiff) c.FillRect(x, dtop, 1, dh, strong ? kGridStrong : kGrid);
    c.Text(x, axisY + 18, hzLabel(hz), kLabel, kText, Surface::Align::Center);
  }
  c.Text(left + pw / 2, axisY + 40, "Frequency (Hz)", kLabel, kText, Surface::Align::Center);
  c.Text(8, top - 8, "dB per 1/6 octave", kLabel, kText);
  c.Text(left + 8, top + 18, "bass range (widened)", kLabel, Color{230, 190, 120});
  if (withDiff) {
    c.Text(8, dtop - 8, base::Format("change against %s (dB)", series[0].label), kLabel, kText);
    c.Text(
        left + pw - 8, dtop - 8,
        base::Format("left out where %s is more than %g dB below its loudest band", series[0].label, kFloorBelowPeak),
        kLabel, kFaint, Surface::Align::Right);
  }
  c.Text(left, 30, opts.title, kTitle, kText);

  // Curves, the reference widest.
  std::vector<Color> colors;
  for (size_t n = 0; n < series.size(); ++n) colors.push_back(kPalette[n % std::size(kPalette)]);
  std::vector<std::vector<double>> ys;
  for (const auto& curve : curves) {
    std::vector<double> y(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i) y[i] = yOf(curve[i]);
    ys.push_back(std::move(y));
  }
  drawCurves(c, xs, ys, colors, 1.6, 2.5);
  if (withDiff) {
    std::vector<std::vector<double>> dys;
    for (const auto& d : changes) {
      std::vector<double> y(static_cast<size_t>(points));
      for (int i = 0; i < points; ++i) y[i] = std::isnan(d[i]) ? NAN : yDiff(d[i]);
      dys.push_back(std::move(y));
    }
    drawCurves(c, xs, dys, std::vector<Color>(colors.begin() + 1, colors.end()), 1.6, 1.6);
  }

  // Legend, with the series whose curve coincides with an earlier one's and
  // how closely (the largest difference where either is on the picture).
  const double bottomDb = topDb - rangeDb;
  std::vector<std::string> labels;
  for (size_t n = 0; n < series.size(); ++n) {
    std::string label = series[n].label;
    for (size_t m = 0; m < n; ++m) {
      bool same = true;
      for (int i = 0; i < points && same; ++i) same = std::abs(ys[n][i] - ys[m][i]) < kCoincident;
      if (!same) continue;
      double most = 0;
      for (int i = 0; i < points; ++i) {
        if (curves[n][i] > bottomDb || curves[m][i] > bottomDb) {
          most = std::max(most, std::abs(curves[n][i] - curves[m][i]));
        }
      }
      // In the level table's steps: a tenth of a decibel at least.
      const double bound = std::max(0.1, std::ceil(most * 10 - 1e-3) / 10);
      label += most == 0 ? base::Format("  (same as %s)", series[m].label)
                         : base::Format("  (within %.1f dB of %s)", bound, series[m].label);
      break;
    }
    labels.push_back(std::move(label));
  }
  return drawLegend(c, labels, colors, left + pw, top, pw - (splitX - left), ph);
}

std::expected<Canvas, base::Error> PlotSpectra(const std::vector<PlotSeries>& series, const PlotOptions& opts) {
  auto font = Font::Default();
  if (!font) return std::unexpected(font.error());
  RasterSurface s(*font, opts.width, opts.height, kBackground);
  DrawSpectra(s, series, opts);
  return s.Pixels();
}

std::expected<PictureType, base::Error> PlotPictureType(const std::string& path) {
  return PictureTypeOf(path, {PictureType::PNG, PictureType::SVG}, "a plot");
}

base::Error WritePlot(const std::string& path, const std::vector<PlotSeries>& series, const PlotOptions& opts,
                      size_t* named) {
  auto type = PlotPictureType(path);
  if (!type) return type.error();
  auto font = Font::Default();
  if (!font) return font.error();
  if (*type == PictureType::SVG) {
    SvgSurface s(*font, opts.width, opts.height, kBackground);
    const size_t n = DrawSpectra(s, series, opts);
    if (named) *named = n;
    return WriteFileAtomically(path, std::string_view(s.Document()));
  }
  RasterSurface s(*font, opts.width, opts.height, kBackground);
  const size_t n = DrawSpectra(s, series, opts);
  if (named) *named = n;
  return WritePNG(path, s.Pixels().Width(), s.Pixels().Height(), s.Pixels().Pixels());
}

}  // namespace tools::host
