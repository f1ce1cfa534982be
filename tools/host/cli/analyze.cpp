// analyze: levels per band and spectrum plots of audio files.
#include "tools/host/cli/options.h"

#include <algorithm>

#include "base/format.h"
#include "tools/host/media/audiofile.h"
#include "tools/host/media/image.h"
#include "tools/host/media/plot.h"
#include "tools/host/media/spectrum.h"
#include "tools/host/text/table.h"

namespace tools::host {

namespace {

// Levels of -299 or less print as "-inf" instead of a meaningless large negative number;
// everything above gets one decimal.
std::string db(double v) { return v <= -299 ? std::string("-inf") : base::Format("%.1f", v); }

// Checks the arguments first, then reads the files one by one and collects their rows, and prints
// at the end. An unreadable file therefore ends the command before any table appears, even when
// earlier files were fine.
int runAnalyze(const std::vector<std::string>& argv) {
  auto a = ParseArgs(argv, {{"plot", true, 0}, {"title", true, 0}, {"label", true, 0}});
  if (!a) return Fail(a.error(), "analyze");
  const auto& files = a->Positional();
  if (files.empty()) return Fail(base::Error::Wrap("analyze takes at least one audio file", ErrUsage), "analyze");
  std::vector<std::string> labels = a->Values("label");
  // Labels are matched to files by position, so two files with a single --label are refused rather
  // than leaving it open which one is meant.
  if (!labels.empty() && labels.size() != files.size()) {
    return Fail(base::Error::Wrap("give one --label per file, or none", ErrUsage), "analyze");
  }
  // The picture type first: a misnamed plot must not cost the analysis.
  if (auto path = a->Value("plot")) {
    // The error is wrapped again as ErrUsage because a wrong picture type is a mistake on the
    // command line, not a failed write.
    if (auto type = PlotPictureType(*path); !type) {
      return Fail(base::Error::Wrap(type.error().Text(), ErrUsage), "analyze");
    }
  }
  std::vector<std::vector<std::string>> rows;
  // Both run parallel to rows: index i is the same file in all three.
  std::vector<int64_t> overs, nonFinite;
  std::vector<PlotSeries> series;
  for (size_t i = 0; i < files.size(); ++i) {
    auto data = ReadAudioFile(files[i]);
    if (!data) return Fail(data.error(), "analyze");
    // A file that is cut short is still analysed, with a warning, and does not change the exit
    // status.
    if (!data->shortfall.empty()) Message("warning: " + data->shortfall + "; only that part was analysed");
    Spectrum spectrum = PowerSpectrum(data->samples, data->info.channels, data->info.rate);
    Levels l = MeasureLevels(data->samples, spectrum);
    overs.push_back(CountOvers(data->samples, data->info.format));
    nonFinite.push_back(l.nonFinite);
    std::string label = labels.empty() ? Stem(files[i]) : labels[i];
    // The row starts without the optional columns, since whether they are needed is known only
    // after the last file.
    std::vector<std::string> row = {label, db(l.peakDb), db(l.rmsDb)};
    for (double v : l.bandDb) row.push_back(db(v));
    rows.push_back(std::move(row));
    // The spectrum is moved away here, so this must stay behind MeasureLevels, which reads it.
    // Without --plot it is dropped with each pass, which keeps memory down for many files.
    if (a->Has("plot")) series.push_back({label, std::move(spectrum)});
  }
  // Overs (samples at or beyond full scale, where a signal clipped or will
  // clip) and samples that are no number at all (NaN, infinite) get a column
  // of their own when a file has any.
  auto any = [](const std::vector<int64_t>& counts) {
    return std::any_of(counts.begin(), counts.end(), [](int64_t n) { return n > 0; });
  };
  // One affected file is enough to add the column for all of them; the others show "-" in it.
  const bool anyOvers = any(overs), anyNonFinite = any(nonFinite);
  Table t;
  std::vector<std::string> head = {"file", "peak"};
  if (anyOvers) head.push_back("overs");
  if (anyNonFinite) head.push_back("non-finite");
  head.push_back("RMS");
  for (const Band& b : ReportBands()) head.push_back(b.label);
  t.Row(head);
  auto count = [](int64_t n) { return n ? std::to_string(n) : std::string("-"); };
  for (size_t i = 0; i < rows.size(); ++i) {
    // Index 2 lies between peak and RMS. With both columns, overs goes in at 2 and non-finite at
    // 3, pushing RMS to 4; with non-finite alone it goes in at 2. This has to match the order in
    // which head is filled.
    size_t at = 2;
    if (anyOvers) rows[i].insert(rows[i].begin() + static_cast<ptrdiff_t>(at++), count(overs[i]));
    if (anyNonFinite) rows[i].insert(rows[i].begin() + static_cast<ptrdiff_t>(at), count(nonFinite[i]));
    t.Row(rows[i]);
  }
  // A sine of amplitude 1 has an RMS of 0.707, which is -3.01 dB.
  Out("levels in dBFS (RMS; a full-scale sine is -3.0)\n");
  Out(t.Render("  "));
  if (anyOvers) Out("overs: samples at or beyond full scale (clipped, or clipping once written as integers)\n");
  if (anyNonFinite) {
    Out("non-finite: samples that are NaN or infinite; the levels are those of the other samples, the spectra take "
        "them as 0\n");
  }
  // The table is already out at this point, so a plot that cannot be written costs the exit status
  // but not the levels.
  if (auto path = a->Value("plot")) {
    PlotOptions po;
    po.title = a->Value("title").value_or("Spectra");
    size_t named = 0;
    if (base::Error err = WritePlot(*path, series, po, &named)) return Fail(err, "analyze");
    Out(base::Format("plot: %s\n", *path));
    // WritePlot reports through named how many curves its legend could hold. A short legend is a
    // warning only, and the command still succeeds.
    if (named < series.size()) {
      Message(base::Format("warning: %s: the legend names the first %d of the %d files; there is no room for the "
                           "others, whose curves are drawn all the same",
                           *path, static_cast<int64_t>(named), static_cast<int64_t>(series.size())));
    }
  }
  return 0;
}

}  // namespace

// A const object at namespace scope is local to its file by default; extern makes it visible to
// the command list in commands.cpp.
extern const Command AnalyzeCommand = {
    "analyze", "print levels per band and plot spectra of audio files",
    "usage: tarvik-host analyze FILE... [--plot OUT.png|OUT.svg] [--title TEXT] [--label NAME ...]\n\n"
    "Prints peak, RMS and band levels of each file, and the overs (samples at or\n"
    "beyond full scale) and non-finite samples (NaN, infinite) when there are\n"
    "any; levels leave non-finite samples out. The same signal gives the same\n"
    "levels at every sample rate. --plot draws their spectra into a PNG or SVG\n"
    "picture (the first file is the reference), with the bass range widened, and\n"
    "below them the change each file shows against the first.\n",
    runAnalyze};

}  // namespace tools::host
