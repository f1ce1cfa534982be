// Offline rendering: an audio file through one plug-in instance, in blocks,
// with sample-accurate parameter changes, the way a host bounces a track.
//
// The host sequence per file: create and initialize the instance; load the
// preset, select the program and apply the settings through the edit
// controller; set the bus arrangements; setupProcessing (offline, 32-bit
// float, the block size, the rate); activate the main buses and the
// component; setProcessing(true); process the blocks; setProcessing(false);
// deactivate; terminate.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "tools/host/media/audiofile.h"
#include "tools/host/vst/automation.h"
#include "tools/host/vst/hostobjects.h"
#include "tools/host/vst/module.h"
#include "tools/host/vst/plugin.h"

namespace tools::host {

// What a plug-in instance is set to before processing starts.
struct InstanceSetup {
  std::string presetPath;             // a .vstpreset to load first, or empty
  std::optional<std::string> program; // then a factory program (number or name)
  std::vector<Setting> settings;      // then these values
};

// Applies the setup to an instance (preset, program, settings, in that order).
// Returns the settings resolved to (id, normalized value).
std::expected<std::vector<Plugin::Resolved>, base::Error> ApplySetup(Plugin& plugin, const InstanceSetup& setup);

// One parameter change at an absolute sample frame.
struct Change {
  int64_t frame;
  uint32_t id;
  double normalized;
};

// Automation points resolved against a plug-in, and the changes they make as
// a render goes: a point is one change at its frame; a ramp glides from the
// parameter's previous point (or its value at the start) in changes every
// rampStep frames and arrives at its value at its frame. Changes are made only
// when asked for, block by block, so a ramp over days costs no more memory than
// a step. They come in frame order; changes at one frame keep the file's order.
class AutomationSchedule {
 public:
  // Ramps on list parameters are refused (their values are options), and so
  // are times that do not fit a frame count at this rate. Errors name the
  // source and the line.
  static std::expected<AutomationSchedule, base::Error> Resolve(const Plugin& plugin,
                                                                const std::vector<AutomationPoint>& points,
                                                                double rate, std::string_view source,
                                                                int rampStep = 32);
  AutomationSchedule() = default;

  // Calls add(change) for every change before frame `end` not taken yet.
  template <class F>
  void TakeUntil(int64_t end, F&& add) {
    while (!heap_.empty() && heap_.front().frame < end) add(pop());
  }

  bool Done() const { return heap_.empty(); }
  // The lines of the points not reached yet, in file order: ramps that had
  // begun to glide (they were applied as far as the changes taken) apart from
  // the points of which nothing was applied.
  struct Pending {
    std::vector<int> unreached;
    std::vector<int> gliding;
  };
  Pending PendingLines() const;

 private:
  struct Point {
    int64_t frame;
    uint32_t id;
    double value;
    bool ramp;
    int line;
    int64_t from;  // ramps: the frame and value they glide from
    double start;
  };
  // The next change of one point: the frame it is due at.
  struct Cursor {
    int64_t frame;
    size_t point;  // index into points_, which are in frame order
  };
  static bool later(const Cursor& a, const Cursor& b) {
    return a.frame != b.frame ? a.frame > b.frame : a.point > b.point;
  }
  Change pop();

  std::vector<Point> points_;
  std::vector<Cursor> heap_;  // a min-heap under later()
  int64_t step_ = 32;
};

struct RenderOptions {
  InstanceSetup setup;
  std::vector<AutomationPoint> automation;
  std::string automationSource;  // file name for messages
  int block = 512;
  int rate = 0;  // 0: the input file's rate
  SampleFormat format = SampleFormat::Auto;
  std::string className;  // empty: the first audio effect class
};

struct RenderStats {
  int64_t frames = 0;       // frames written
  int rate = 0;             // the rate processed at and written
  int inputRate = 0;        // the input file's rate
  int64_t inputFrames = 0;  // frames read from the input
  double seconds = 0;       // wall time spent rendering (without loading)
  uint32_t latency = 0;     // samples compensated
  uint32_t tail = 0;        // samples appended
  std::vector<std::string> warnings;
};

// Counts frames for a progress display; shared between renderers.
struct Progress {
  std::atomic<int64_t> done{0};
  std::atomic<int64_t> total{0};
};

// Processes one input file into one output file with a fresh instance of the
// class. On any failure nothing is left at the output path.
std::expected<RenderStats, base::Error> RenderFile(const std::shared_ptr<Module>& module, const std::string& input,
                                                    const std::string& output, const RenderOptions& opts,
                                                    Progress* progress = nullptr);

// A plug-in instance prepared for processing: buses arranged, processing set
// up and switched on. Process() runs one block of planar channels. This is the
// core of RenderFile, public for tools that render from memory.
class Processor {
 public:
  static std::expected<std::unique_ptr<Processor>, base::Error> Start(Plugin& plugin, double rate, int block);
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;
  ~Processor();  // processing off, deactivate

  int InputChannels() const { return mainIn_ < 0 ? 0 : inputs_[mainIn_].channels; }
  int OutputChannels() const { return mainOut_ < 0 ? 0 : outputs_[mainOut_].channels; }
  uint32_t Latency() const { return latency_; }
  uint32_t Tail() const { return tail_; }

  // Input and output channels of the main buses for the next block, each
  // `block` samples long.
  float* In(int channel) { return inputs_[mainIn_].data[channel].data(); }
  const float* Out(int channel) const { return outputs_[mainOut_].data[channel].data(); }

  // Processes n (at most block) frames at the absolute position `frame`,
  // delivering the given changes (offsets relative to the block).
  base::Error Process(int n, int64_t frame, ParameterChanges& changes);

 private:
  struct Bus {
    int channels = 0;
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
    abi::AudioBusBuffers buffers{};
  };
  Processor() = default;

  Plugin* plugin_ = nullptr;
  double rate_ = 0;
  int block_ = 0;
  std::vector<Bus> inputs_, outputs_;
  std::vector<abi::AudioBusBuffers> inBuffers_, outBuffers_;
  int mainIn_ = -1, mainOut_ = -1;
  EventList inEvents_, outEvents_;
  ParameterChanges outChanges_;
  abi::ProcessContext context_{};
  uint32_t latency_ = 0, tail_ = 0;
  bool active_ = false, processing_ = false;
};

}  // namespace tools::host
