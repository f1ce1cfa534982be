// The framework's test plug-ins.
//
// "Tarvik Test" (the probe) implements every optional capability the bridge
// knows and reports what it saw through its own custom state block, so an
// integration test can drive it through the real exports and read back what
// reached the plug-in side. It fails or faults on demand: the "Fail" and
// "Fault" parameters name the operation that answers an error or throws.
//
// "Tarvik Plain" implements nothing beyond Processor; "Tarvik Bad Programs"
// offers a program list whose default index is out of range.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tarvik/pkg/framework/bus/bus.h"
#include "tarvik/pkg/framework/param/param.h"
#include "tarvik/pkg/plugin/plugin.h"

namespace testmodule {

namespace plugin = tarvik::plugin;
namespace param = tarvik::param;

// Parameter ids of the probe.
enum ProbeParam : uint32_t {
  gainID = 0,
  failID = 1,
  faultID = 2,
  echoID = 3,
  latencyID = 4,
  longNameID = 5,
  editorID = 6,
  programID = 100,
};

// Operations that can be told to fail ("Fail") or to throw ("Fault"); the
// option value is the index in this list.
enum Target : int32_t {
  targetNone = 0,
  targetInitialize,
  targetSetActive,
  targetTerminate,
  targetSetProcessing,
  targetProcess,
  targetSaveState,
  targetGetBuses,
  targetAutomation,
  targetEditorAttach,
  targetEditorResize,
  targetEditorScale,
  targetEditorTick,
  targetCount,
};
extern const char* const targetNames[targetCount];

// What CreateEditor gives: a view with every optional interface, a bare
// EditorView, no view, or a view without a size.
enum EditorKind : int32_t { editorFull = 0, editorBasic = 1, editorNone = 2, editorEmpty = 3 };

// Echo modes.
enum Echo : int32_t { echoOff = 0, echoNotes = 1, echoWithInvalid = 2 };

inline constexpr int32_t programListID = 7;
extern const std::vector<std::string> programNames;
extern const double programGains[3];

// Memos in the custom block that make loading it misbehave.
inline constexpr const char* memoFailLoad = "fail-load";
inline constexpr const char* memoFaultLoad = "fault-load";

inline constexpr const char* probeID = "example.tarvik.test-probe";
inline constexpr const char* plainID = "example.tarvik.test-plain";
inline constexpr const char* badProgramsID = "example.tarvik.test-bad-programs";

std::shared_ptr<plugin::Plugin> NewProbePlugin();
std::shared_ptr<plugin::Plugin> NewPlainPlugin();
std::shared_ptr<plugin::Plugin> NewBadProgramsPlugin();

}  // namespace testmodule
