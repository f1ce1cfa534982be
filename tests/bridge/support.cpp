/*
 * Loads one shared test bundle and converts the component state of its plug-ins between raw bytes
 * and C++ values. GetState pulls the bytes out through a host stream, ParseState decodes them, and
 * Report splits the custom block into key and value lines that tests then query by key. BuildState
 * goes the other way, and SetState hands such bytes back to an instance. take and put copy values
 * in the machine's own byte order, so both directions must keep the same field order and widths.
 */
#include "tests/bridge/support.h"

#include <cstring>
#include <sstream>

#include "tarvik/pkg/framework/plugin/info.h"
#include "tarvik/pkg/plugin/cbridge/bridge.h"
#include "tests/module/probe.h"

namespace bridgetest {

Module& TestModule() {
  // Never deleted, so the module stays loaded until the process ends, whatever the order in which
  // other statics are destroyed.
  static Module* m = new Module(TARVIK_TEST_BUNDLE);
  return *m;
}

abi::IPluginFactory* Factory() { return TestModule().Factory(); }

std::array<uint8_t, 16> ClassID(const char* pluginID) {
  tarvik::plugin::Info info;
  info.ID = pluginID;
  return tarvik::plugin::UID(info);
}
std::array<uint8_t, 16> ProbeCID() { return ClassID(testmodule::probeID); }
std::array<uint8_t, 16> PlainCID() { return ClassID(testmodule::plainID); }
std::array<uint8_t, 16> BadProgramsCID() { return ClassID(testmodule::badProgramsID); }

std::vector<uint8_t> GetState(Instance& in) {
  HostStream s;
  EXPECT_EQ(in.component->lpVtbl->getState(in.component, s.get()), abi::kResultOk);
  return s.data;
}

abi::tresult SetState(Instance& in, std::vector<uint8_t> bytes) {
  HostStream s(std::move(bytes));
  return in.component->lpVtbl->setState(in.component, s.get());
}

namespace {
template <class T>
bool take(const std::vector<uint8_t>& b, size_t& pos, T& out) {
  if (pos + sizeof(T) > b.size()) return false;
  std::memcpy(&out, b.data() + pos, sizeof(T));
  pos += sizeof(T);
  return true;
}
template <class T>
void put(std::vector<uint8_t>& b, T v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  b.insert(b.end(), p, p + sizeof(T));
}
}  // namespace

ParsedState ParseState(const std::vector<uint8_t>& b) {
  ParsedState s;
  // The layout is a 6-byte tag, version, count, 12 bytes per value, a marker and, if that is not
  // zero, a 64-bit length with its bytes. Two values without a custom block take 6+4+4+24+4 = 42
  // bytes. Any early return leaves ok false, with the fields read so far still filled in.
  if (b.size() < 6 || std::memcmp(b.data(), "TARVIK", 6) != 0) return s;
  size_t pos = 6;
  int32_t count = 0;
  if (!take(b, pos, s.version) || !take(b, pos, count) || count < 0) return s;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t id = 0;
    double v = 0;
    if (!take(b, pos, id) || !take(b, pos, v)) return s;
    s.values.emplace_back(id, v);
  }
  uint32_t marker = 0;
  if (!take(b, pos, marker)) return s;
  if (marker != 0) {
    uint64_t len = 0;
    if (!take(b, pos, len) || pos + len > b.size()) return s;
    s.hasCustom = true;
    s.custom.assign(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + len));
  }
  s.ok = true;
  return s;
}

std::vector<uint8_t> BuildState(const std::vector<std::pair<uint32_t, double>>& values, const std::string* custom) {
  std::vector<uint8_t> b;
  b.reserve(64 + values.size() * 12 + (custom ? custom->size() : 0));
  for (char c : std::string_view("TARVIK")) b.push_back(static_cast<uint8_t>(c));
  put<uint32_t>(b, 2);
  put<int32_t>(b, static_cast<int32_t>(values.size()));
  for (auto [id, v] : values) {
    put<uint32_t>(b, id);
    put<double>(b, v);
  }
  put<uint32_t>(b, custom ? 1 : 0);
  if (custom) {
    put<uint64_t>(b, custom->size());
    b.insert(b.end(), custom->begin(), custom->end());
  }
  return b;
}

Report::Report(Instance& in) {
  ParsedState s = ParseState(GetState(in));
  // EXPECT does not stop the test; without a report, lines stays empty and Get answers with empty
  // strings.
  EXPECT_TRUE(s.ok && s.hasCustom) << "the probe's state has no report";
  std::istringstream text(std::string(s.custom.begin(), s.custom.end()));
  std::string line;
  while (std::getline(text, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first '=', so a value may contain more of them. The multimap keeps equal keys
    // in insertion order, which lets All return the lines as they were written.
    lines.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
}

std::string Report::Get(const std::string& key) const {
  auto it = lines.find(key);
  return it == lines.end() ? std::string() : it->second;
}

std::vector<std::string> Report::All(const std::string& key) const {
  std::vector<std::string> out;
  auto [a, b] = lines.equal_range(key);
  for (auto it = a; it != b; ++it) out.push_back(it->second);
  return out;
}

Report::Call Report::ObservedCall(const std::string& method) const {
  Call c;
  for (const std::string& v : All("call")) {
    std::istringstream in(v);
    std::string m;
    in >> m;
    if (m != method) continue;
    in >> c.count >> c.i[0] >> c.i[1] >> c.i[2] >> c.f;
  }
  return c;
}

int CountLines(const std::string& text, const std::string& prefix) {
  int n = 0;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(prefix)) ++n;
  return n;
}

double ParamValue(Instance& in, uint32_t id) { return in.controller->lpVtbl->getParamNormalized(in.controller, id); }

uintptr_t HandleOf(abi::IComponent* component) {
  // The cast holds only for a component made by this module, whose interface pointer is the
  // address of the Component record.
  return reinterpret_cast<tarvik::cbridge::Component*>(component)->componentHandle;
}

}  // namespace bridgetest
