// A test host for the editor's parameter edits.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "plugins/bass/bass-drune/controls.h"
#include "plugins/bass/bass-drune/processor.h"

namespace bassdrune {

// Plays the host's side of the edits: records every call, sets the value and
// tells the processor as the edit controller would, and can run a callback
// from inside a call to act as a host that calls back into the editor.
class recordingEdits final : public parameterEdits {
 public:
  explicit recordingEdits(processor& p) : p_(p) {}

  std::pair<double, bool> Normalized(uint32_t id) override {
    if (id >= controlsCount) return {0, false};
    return {p_.Controls()[id]->GetNormalized(), true};
  }
  base::Error BeginEdit(uint32_t id) override { return call("begin", id, 0, beginError); }
  base::Error PerformEdit(uint32_t id, double normalized) override {
    p_.Controls()[id]->SetNormalized(normalized);
    p_.ControllerParameterChanged(id, normalized);
    return call("perform", id, normalized, {});
  }
  base::Error EndEdit(uint32_t id) override { return call("end", id, 0, {}); }

  // "begin 1, perform 1, end 1"
  std::string log() const {
    std::string s;
    for (const auto& c : calls) s += (s.empty() ? "" : ", ") + c.method + " " + std::to_string(c.id);
    return s;
  }
  std::vector<double> performed() const {
    std::vector<double> v;
    for (const auto& c : calls) if (c.method == "perform") v.push_back(c.value);
    return v;
  }

  struct record {
    std::string method;
    uint32_t id;
    double value;
  };
  std::vector<record> calls;
  int depth = 0, deepest = 0;
  base::Error beginError;
  // Runs inside the named call (once per call).
  std::string hookOn;
  std::function<void()> hook;

 private:
  base::Error call(const std::string& method, uint32_t id, double value, base::Error result) {
    calls.push_back({method, id, value});
    deepest = std::max(deepest, ++depth);
    if (hook && method == hookOn) hook();
    --depth;
    return result;
  }
  processor& p_;
};

}  // namespace bassdrune
