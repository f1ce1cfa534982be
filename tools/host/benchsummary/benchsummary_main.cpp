// tarvik-bench-summary: one table from the JSON results of benchmark programs.
//
//   tarvik-bench-summary [--missing NAME ...] AREA:FILE.json ...
//
// Each result file is named with its area (engine, bridge, gfx, ...); the
// --missing names are listed at the end as programs that were not found.
#include <cstdio>
#include <string>
#include <vector>

#include "base/format.h"
#include "tools/host/benchsummary/benchsummary.h"
#include "tools/host/media/outputfile.h"
#include "tools/host/text/table.h"

int main(int argc, char** argv) {
  using namespace tools::host;
  std::vector<BenchmarkResults> results;
  std::vector<std::string> missing;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--missing" && i + 1 < argc) {
      missing.push_back(argv[++i]);
      continue;
    }
    size_t colon = a.find(':');
    if (colon == std::string::npos) {
      std::fprintf(stderr, "tarvik-bench-summary: want AREA:FILE.json, got %s\n", a.c_str());
      return 2;
    }
    std::string path = a.substr(colon + 1);
    auto text = ReadWholeFile(path);
    auto doc = text ? ParseJSON(*text) : std::unexpected(text.error());
    if (!doc) {
      std::fprintf(stderr, "tarvik-bench-summary: %s: %s\n", path.c_str(), doc.error().Text().c_str());
      status = 1;
      continue;
    }
    std::string program = path.substr(path.rfind('/') + 1);
    if (program.ends_with(".json")) program.resize(program.size() - 5);
    results.push_back({a.substr(0, colon), program, std::move(*doc)});
  }
  auto rows = SummarizeBenchmarks(results);
  if (!rows) {
    std::fprintf(stderr, "tarvik-bench-summary: %s\n", rows.error().Text().c_str());
    return 1;
  }
  Table t(100);
  t.Row({"area", "measurement", "result"});
  for (const SummaryRow& r : *rows) t.Row({r.area, r.measurement, r.result});
  std::string out = t.Render();
  if (!missing.empty()) {
    out += "\nnot found (not built, or not present in this tree):";
    for (const std::string& m : missing) out += " " + m;
    out += "\n";
  }
  std::fputs(out.c_str(), stdout);
  return status;
}
