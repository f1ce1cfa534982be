/*
 * Turns the parsed JSON of benchmark programs into rows of area, measurement and result for a
 * readable summary. SummarizeBenchmarks picks the entries to report, and parseName splits their
 * names so that describe or describeOverhead can word them by function. Rows from describe with
 * equal area and measurement are merged, so the wording of a measurement also decides what shares
 * a row. Missing fields fall back to defaults, but a document without a benchmark array fails the
 * whole call.
 */
#include "tools/host/benchsummary/benchsummary.h"

#include <charconv>
#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

#include "base/format.h"

namespace tools::host {

namespace {

// A benchmark name split into its function and its arguments:
// "BM_ProcessBlock/samples:64/automation:4" -> "ProcessBlock", {samples: 64, automation: 4};
// positional arguments ("BM_Present/476/413") are named "0", "1", ...
struct Name {
  std::string function;
  std::vector<std::pair<std::string, std::string>> args;
  // The first argument with this key wins; an absent key gives the fallback, which callers set to
  // "?" where the gap should show in the text.
  std::string Arg(const std::string& key, const std::string& fallback = "") const {
    for (const auto& [k, v] : args) {
      if (k == key) return v;
    }
    return fallback;
  }
};

// Cuts the name at slashes. "BM_Present/476/413" gives the function "Present" at pos 0, then "476"
// as argument "0" and "413" as argument "1".
Name parseName(const std::string& full) {
  Name n;
  size_t pos = 0;
  int positional = 0;
  // pos may equal the size after a trailing slash or for an empty name; the part is then empty and
  // adds no argument.
  while (pos <= full.size()) {
    size_t slash = full.find('/', pos);
    std::string part = full.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (n.function.empty() && pos == 0) {
      n.function = part.starts_with("BM_") ? part.substr(3) : part;
    } else if (size_t colon = part.find(':'); colon != std::string::npos) {
      // The split is at the first colon, so a value may contain more of them. Keyed arguments do
      // not advance the positional count: "BM_X/scale:2/7" stores 7 under "0".
      n.args.emplace_back(part.substr(0, colon), part.substr(colon + 1));
    } else if (!part.empty()) {
      n.args.emplace_back(std::to_string(positional++), part);
    }
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return n;
}

double toNanoseconds(double v, const std::string& unit) {
  if (unit == "us") return v * 1e3;
  if (unit == "ms") return v * 1e6;
  if (unit == "s") return v * 1e9;
  // Nanoseconds and unknown units pass through unchanged.
  return v;
}

const JSONValue* member(const JSONValue& v, const char* key) { return v.IsObject() ? v.Find(key) : nullptr; }

// An absent member and one of another type both read as empty, which is why callers test for an
// empty string to choose a fallback.
std::string str(const JSONValue& v, const char* key) {
  const JSONValue* m = member(v, key);
  return m && m->IsString() ? m->String() : std::string();
}

// Unlike str, this lets the caller tell a missing counter from one that is 0.
std::optional<double> num(const JSONValue& v, const char* key) {
  const JSONValue* m = member(v, key);
  if (m && m->IsNumber()) return m->Number();
  return std::nullopt;
}

std::string times(double factor) { return base::Format("%.0fx", factor); }

// The readable measurement of one benchmark and its result.
SummaryRow describe(const std::string& area, const JSONValue& b) {
  // run_name is preferred because the name of an aggregate entry carries a suffix such as "_mean",
  // which would end up in the parsed function or argument.
  const std::string runName = str(b, "run_name").empty() ? str(b, "name") : str(b, "run_name");
  const Name n = parseName(runName);
  const std::string unit = str(b, "time_unit").empty() ? "ns" : str(b, "time_unit");
  const double time = num(b, "real_time").value_or(0);
  const std::string duration = FormatDuration(time, unit);
  const std::string label = str(b, "label");
  const std::optional<double> realtime = num(b, "realtime_48k");

  // The duration is the default result; branches that set just the measurement keep it.
  SummaryRow row{area, "", duration};
  if (n.function == "Programme" || n.function == "ProgrammeSSE2" || n.function == "ProgrammeSampleBySample" ||
      n.function == "SilenceAfterLoud" || n.function == "SettledSilence") {
    std::string what = n.function == "Programme"                 ? "real-time factor"
                       : n.function == "ProgrammeSSE2"           ? "real-time factor, two-lane (SSE2) kernel"
                       : n.function == "ProgrammeSampleBySample" ? "real-time factor, per-sample path"
                       : n.function == "SilenceAfterLoud"        ? "real-time factor, silence after loud"
                                                                 : "real-time factor, settled silence";
    // Both gain curves of one order share a row.
    std::string curve = n.Arg("straight") == "1" ? "limiter" : "soft knee";
    // The curve is left out of the measurement and put in the result, so that both curves produce
    // the same key for merging.
    row.measurement = base::Format("%s, order %s", what, n.Arg("order", "?"));
    // The engine's own programmes also say what one stereo sample costs.
    const std::optional<double> perFrame = num(b, "per_frame");
    // The counter is scaled from seconds to nanoseconds: 4.2e-8 prints as "42.0 ns/stereo sample,
    // ". Without it the result starts with the factor or the duration.
    const std::string cost = perFrame ? base::Format("%.1f ns/stereo sample, ", *perFrame * 1e9) : std::string();
    // With a factor of 486.3 and straight set to 1, the result reads "42.0 ns/stereo sample, 486x
    // (limiter)".
    row.result = cost + (realtime ? times(*realtime) : duration) + " (" + curve + ")";
  } else if (n.function == "ProcessBlock") {
    std::string points = n.Arg("automation", "0");
    row.measurement = base::Format("process call, %s-sample block, %s", n.Arg("samples", "?"),
                                   points == "0" ? std::string("no automation") : points + " automation points");
  } else if (n.function == "Frame" || n.function == "OneDialChanged" || n.function == "NewSize") {
    // The first positional argument is the scale in percent: "150" prints as 1.5 and "100" as 1.
    // Text that is not a number leaves pct at 0.
    std::string scale = n.Arg("0");
    double pct = 0;
    std::from_chars(scale.data(), scale.data() + scale.size(), pct);
    std::string what = n.function == "Frame" ? "frame render" : n.function == "OneDialChanged" ? "frame render, one dial changed" : "frame render, new size";
    row.measurement = base::Format("%s at scale %g%s", what, pct / 100, label.empty() ? "" : " (" + label + ")");
  } else if (n.function == "Present" || n.function == "Convert") {
    row.measurement = base::Format("%s %sx%s", n.function == "Present" ? "present" : "pixel conversion", n.Arg("0"),
                                   n.Arg("1"));
  } else if (n.function == "EditorResidentMemory") {
    // A missing counter prints as 0.0, so the four figures keep their places.
    auto mb = [&](const char* key) { return base::Format("%.1f", num(b, key).value_or(0)); };
    row.measurement = base::Format("editor resident memory at scale %s: before opening, open, closed, after 8 cycles",
                                   n.Arg("scale", "?"));
    row.result = mb("resident_before_MB") + ", " + mb("resident_open_MB") + ", " + mb("resident_closed_MB") + ", " +
                 mb("resident_cycled_MB") + " MB";
  } else if (n.function == "TickIdle") {
    row.measurement = "editor tick, idle";
  } else if (n.function == "TickDragging") {
    row.measurement = "editor tick, dragging a dial";
  } else {
    // Anything else: its name with the arguments spelled out.
    std::string m = n.function;
    for (const auto& [k, v] : n.args) {
      // the run settings Google Benchmark appends to the name
      if (k == "iterations" || k == "repeats" || v == "manual_time" || v == "real_time") continue;
      // A key starting with a digit came from a positional argument and is dropped, while a named
      // one is kept: "BM_Foo/64/mode:2" becomes "Foo 64 mode=2".
      m += std::isdigit(static_cast<unsigned char>(k[0])) ? " " + v : " " + k + "=" + v;
    }
    if (!label.empty()) m += " (" + label + ")";
    row.measurement = m;
    if (realtime) row.result = times(*realtime) + " real time, " + duration;
  }
  // This comes last so that an error replaces whatever result a branch has set.
  if (const std::string err = str(b, "error_message"); !err.empty()) row.result = "error: " + err;
  return row;
}

// The plug-in's cost around its engine: one benchmark per order that timed
// both, reported as a row for each, side by side.
std::vector<SummaryRow> describeOverhead(const std::string& area, const JSONValue& b, const Name& n) {
  const std::string order = n.Arg("order", "?");
  if (const std::string err = str(b, "error_message"); !err.empty()) {
    return {{area, base::Format("engine and whole plug-in, 512-frame blocks, order %s", order), "error: " + err}};
  }
  const double engine = num(b, "engine_per_frame_ns").value_or(0);
  const double plugin = num(b, "plugin_per_frame_ns").value_or(0);
  // The ratio is taken from the report, not computed from the two times. Values 40, 42 and 1.05
  // give "40.0 ns/stereo sample" and "42.0 ns/stereo sample, 1.050x the engine".
  const double ratio = num(b, "plugin_vs_engine").value_or(0);
  return {{area, base::Format("engine alone, 512-frame blocks, order %s (soft knee)", order),
           base::Format("%.1f ns/stereo sample", engine)},
          {area, base::Format("whole plug-in through the exports, 512-frame blocks, order %s (soft knee)", order),
           base::Format("%.1f ns/stereo sample, %.3fx the engine", plugin, ratio)}};
}

}  // namespace

// Converts to nanoseconds first, so the unit printed depends on the size and not on the unit
// given. 1234.5 us is 1234500 ns, which lies below 1e9 and prints as "1.23 ms".
std::string FormatDuration(double value, const std::string& unit) {
  double ns = toNanoseconds(value, unit);
  if (ns < 1e3) return base::Format("%.3g ns", ns);
  if (ns < 1e6) return base::Format("%.3g µs", ns / 1e3);
  if (ns < 1e9) return base::Format("%.3g ms", ns / 1e6);
  return base::Format("%.3g s", ns / 1e9);
}

std::expected<std::vector<SummaryRow>, base::Error> SummarizeBenchmarks(const std::vector<BenchmarkResults>& results) {
  std::vector<SummaryRow> rows;
  for (const BenchmarkResults& r : results) {
    const JSONValue* list = member(r.document, "benchmarks");
    if (!list || !list->IsArray()) {
      // Rows gathered from earlier programs are discarded along with the failure.
      return std::unexpected(base::Errorf("%s: not the JSON output of a benchmark program", r.program));
    }
    // With repetitions, only the mean of each run is reported.
    std::set<std::string> aggregated;
    // This needs a pass of its own because single runs can precede their aggregates in the list.
    // The set is rebuilt for each program, so equal names in another program's results do not
    // interfere.
    for (const JSONValue& b : list->Items()) {
      if (str(b, "run_type") == "aggregate") aggregated.insert(str(b, "run_name"));
    }
    for (const JSONValue& b : list->Items()) {
      const std::string type = str(b, "run_type");
      // Other aggregates, such as the median or the standard deviation, are dropped.
      if (type == "aggregate" && str(b, "aggregate_name") != "mean") continue;
      // A single run is skipped when its name also has an aggregate; without repetitions the set
      // is empty and the runs are reported themselves.
      if (type != "aggregate" && aggregated.count(str(b, "run_name"))) continue;
      // Overhead is caught before describe because it yields a row list; its rows are appended
      // without looking for a match.
      if (const Name n = parseName(str(b, "run_name").empty() ? str(b, "name") : str(b, "run_name"));
          n.function == "Overhead") {
        for (SummaryRow& row : describeOverhead(r.area, b, n)) rows.push_back(std::move(row));
        continue;
      }
      SummaryRow row = describe(r.area, b);
      // Variants of one measurement (the gain curves of an order) share a row.
      auto same = std::find_if(rows.begin(), rows.end(), [&](const SummaryRow& o) {
        return o.area == row.area && o.measurement == row.measurement;
      });
      if (same != rows.end()) {
        // The first occurrence fixes the row's place and later results are appended in input
        // order, for example "120x (soft knee), 130x (limiter)".
        same->result += ", " + row.result;
      } else {
        rows.push_back(std::move(row));
      }
    }
  }
  return rows;
}

}  // namespace tools::host
