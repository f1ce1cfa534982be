// What the bridge tests share: the loaded test bundle, its class ids and a
// reader for the probe's report (which the probe writes into its custom
// state block).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/host/host.h"

namespace bridgetest {

namespace abi = tarvik::vst3::abi;
using tarvik::testhost::Block;
using tarvik::testhost::ComponentHandler;
using tarvik::testhost::HostStream;
using tarvik::testhost::Instance;
using tarvik::testhost::Module;

// "Tarvik Test", loaded once for the whole test program.
Module& TestModule();
abi::IPluginFactory* Factory();

// Class identifiers of the test plug-ins (derived like the module derives them).
std::array<uint8_t, 16> ClassID(const char* pluginID);
std::array<uint8_t, 16> ProbeCID();
std::array<uint8_t, 16> PlainCID();
std::array<uint8_t, 16> BadProgramsCID();

// The normalized value of option `index` of a list parameter with `count` options.
inline double Option(int index, int count) { return static_cast<double>(index) / (count - 1); }

// The component state of an instance, through a host stream.
std::vector<uint8_t> GetState(Instance& in);
abi::tresult SetState(Instance& in, std::vector<uint8_t> bytes);

// A component state as the framework writes it.
struct ParsedState {
  bool ok = false;
  uint32_t version = 0;
  std::vector<std::pair<uint32_t, double>> values;
  bool hasCustom = false;
  std::vector<uint8_t> custom;
};
ParsedState ParseState(const std::vector<uint8_t>& bytes);
// Builds a version 2 state.
std::vector<uint8_t> BuildState(const std::vector<std::pair<uint32_t, double>>& values, const std::string* custom);

// The probe's "key=value" report lines, from its state.
class Report {
 public:
  explicit Report(Instance& in);
  // The first value for key ("" when absent).
  std::string Get(const std::string& key) const;
  std::vector<std::string> All(const std::string& key) const;
  // The "call=" line of a host call method: count, ints and float; count 0
  // when never observed.
  struct Call {
    int64_t count = 0;
    int64_t i[3] = {0, 0, 0};
    double f = 0;
  };
  Call ObservedCall(const std::string& method) const;

 private:
  std::multimap<std::string, std::string> lines;
};

// Counts the lines of text that start with prefix.
int CountLines(const std::string& text, const std::string& prefix);

// Normalized value of a parameter through the controller.
double ParamValue(Instance& in, uint32_t id);

// The module's record layout of an instance object, for tests that need the
// instance handle or a stale handle.
uintptr_t HandleOf(abi::IComponent* component);

}  // namespace bridgetest
