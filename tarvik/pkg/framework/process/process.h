// The process context: everything a processor sees during one block.
//
// A Context holds the channel views of the current block or sub-block, the
// sample rate, the per-bus views, the transport, the block's parameter changes
// and the input and output event queues. All of its storage is allocated when
// it is built (NewContext); the host bridge fills it at the start of every
// block and narrows it for every sub-block without allocating.
//
// The processor's work and temp buffers are mapped, not filled: the kernel
// hands out (zeroed) pages only where a processor writes, so a processor that
// never uses them costs no memory however large a block the host announces.
//
// Channel views point into host memory and are valid only during the
// processing call that installed them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tarvik/pkg/framework/bus/bus.h"
#include "tarvik/pkg/framework/param/param.h"
#include "tarvik/pkg/midi/midi.h"

namespace tarvik::process {

inline constexpr int minParameterChanges = 128;
inline constexpr int maxParameterChanges = 16384;
inline constexpr int eventScratchCapacity = 64;
inline constexpr int maxScratchChannels = 32;

// A non-owning view of one channel's 32-bit samples.
using Channel = std::span<float>;

struct ParameterChange {
  uint32_t ParamID = 0;
  double Value = 0;  // normalized, as the host sent it (not clamped)
  int64_t SampleOffset = 0;
};

struct TransportInfo {
  bool IsPlaying = false;
  bool IsRecording = false;
  bool IsCycling = false;
  double Tempo = 0;  // beats per minute
  int32_t TimeSigNumerator = 0;
  int32_t TimeSigDenominator = 0;
  double ProjectTimeMusic = 0;  // quarter notes
  double BarPositionMusic = 0;  // quarter notes
  double CycleStartMusic = 0;
  double CycleEndMusic = 0;
  int64_t ProjectTimeSamples = 0;
  int64_t ContinuousTimeSamples = 0;
  int32_t SamplesToNextClock = 0;
  bool HasTempo = false;
  bool HasTimeSignature = false;
  bool HasMusicalTime = false;
  bool HasBarPosition = false;
  bool HasCycle = false;
  bool HasContinuousTime = false;

  // 60 / Tempo * sampleRate with a valid positive tempo, else 0.
  double GetSamplesPerBeat(double sampleRate) const noexcept;
};

// The parts of the transport a processor may say it reads (TransportReader in
// plugin), with the values hosts use for them. ProjectTimeSamples and the
// sample rate always come. The bridge moves positions to a sub-block's start
// only while the transport plays, and musical time by the tempo, so it asks
// for the transport state (and the tempo) on behalf of a processor that reads
// positions.
inline constexpr uint32_t NeedContinuousTime = 1u << 1;      // ContinuousTimeSamples
inline constexpr uint32_t NeedMusicalTime = 1u << 2;         // ProjectTimeMusic
inline constexpr uint32_t NeedBarPosition = 1u << 3;         // BarPositionMusic
inline constexpr uint32_t NeedCycle = 1u << 4;               // CycleStartMusic, CycleEndMusic
inline constexpr uint32_t NeedSamplesToNextClock = 1u << 5;  // SamplesToNextClock
inline constexpr uint32_t NeedTempo = 1u << 6;               // Tempo
inline constexpr uint32_t NeedTimeSignature = 1u << 7;       // TimeSigNumerator, TimeSigDenominator
inline constexpr uint32_t NeedTransportState = 1u << 10;     // IsPlaying, IsRecording, IsCycling
inline constexpr uint32_t AllTransportNeeds = NeedContinuousTime | NeedMusicalTime | NeedBarPosition | NeedCycle |
                                              NeedSamplesToNextClock | NeedTempo | NeedTimeSignature |
                                              NeedTransportState;

// What the host must deliver for a processor that reads `reads` (unknown
// bits dropped): those parts plus what the bridge needs to move them across
// sub-blocks.
uint32_t TransportNeeds(uint32_t reads) noexcept;

// The channels of one bus: a view into the context's channel list (or into
// the bridge's sub-block storage), in channel order.
struct BusBuffers {
  std::span<const Channel> Channels;
  bus::Info BusInfo;
};

// Shares a block's change storage among the host's queues of points. When
// all points fit, every queue keeps all of them. Otherwise every queue keeps
// its last point, so that each parameter still reaches its final value where
// the host put it, and the room left is shared among the queues in proportion
// to their other points, each queue keeping evenly spaced points of its ramp.
// The queues are counted once (Count) and then asked for in the same order
// (Keep); nothing is allocated.
class ChangeBudget {
 public:
  explicit ChangeBudget(int64_t capacity) noexcept : capacity_(capacity) {}
  // First pass: one call per queue, with its number of points.
  void Count(int64_t points) noexcept;
  // Second pass, in the same order: how many of its points the queue keeps.
  int64_t Keep(int64_t points) noexcept;
  // The index of the j-th kept point (0 <= j < kept) of a queue of `points`
  // points: evenly spaced, the last kept one the queue's last point.
  static int64_t KeptIndex(int64_t points, int64_t kept, int64_t j) noexcept {
    return (j + 1) * points / kept - 1;
  }

 private:
  int64_t capacity_;
  int64_t total_ = 0;   // points of all queues
  int64_t queues_ = 0;  // queues with points
  int64_t others_ = 0;  // points of all queues but their last
  int64_t othersSeen_ = 0;
  int64_t othersKept_ = 0;
};

class Context;

struct MultiBusContext {
  process::Context* Context = nullptr;  // back reference
  std::vector<BusBuffers> InputBuses;   // one per audio input bus, in bus order
  std::vector<BusBuffers> OutputBuses;  // one per audio output bus, in bus order
  bus::Configuration BusConfig;
};

class Context {
 public:
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context();

  // Channels of all active, correctly connected buses, bus by bus.
  std::vector<Channel> Input;
  std::vector<Channel> Output;
  double SampleRate = 0;
  // Per-bus views; null when the processor has no bus configuration.
  std::unique_ptr<MultiBusContext> Buses;
  TransportInfo Transport;

  // Sample count of the current block or sub-block (negative stores 0).
  void SetNumSamples(int64_t n) noexcept;
  // The count set, or (before any SetNumSamples) the length of the first
  // non-empty input channel, else of the first output channel, else 0.
  int64_t NumSamples() const noexcept;

  // Records a change for this block. When the array is full the latest stored
  // change of the same parameter takes the new value and offset (coalesced);
  // without one the change is lost (dropped). Never allocates.
  void AddParameterChange(uint32_t paramID, double value, int64_t sampleOffset) noexcept;
  std::span<const ParameterChange> GetParameterChanges() const noexcept;
  bool HasParameterChanges() const noexcept { return changeCount_ > 0; }
  void ResetParameterChanges() noexcept;
  // Stable sort by sample offset; never allocates.
  void SortParameterChanges() noexcept;
  // Sets the parameter's normalized value and answers true; IDs not in the
  // registry are ignored (false).
  bool ApplyParameterChange(const ParameterChange& change) const;
  int ChangeCount() const noexcept { return changeCount_; }
  int ChangeCapacity() const noexcept { return static_cast<int>(paramChanges_.size()); }
  int CoalescedCount() const noexcept { return coalescedCount_; }
  int DroppedCount() const noexcept { return droppedCount_; }

  void ClearAllEvents();
  void ClearInputEvents();
  void ClearOutputEvents();
  void AddInputEvent(const midi::Event& e);
  // Queues an event the processor emits (kept in offset order).
  void AddOutputEvent(const midi::Event& e);
  // Appends the input (or output) queue's events, in order, to dst.
  std::vector<midi::Event>& AppendInputEvents(std::vector<midi::Event>& dst) const;
  std::vector<midi::Event>& AppendOutputEvents(std::vector<midi::Event>& dst) const;
  void ReserveOutputEvents(size_t count);
  midi::EventBuffer& EventBuffer() noexcept { return eventBuffer_; }

  // Sets every sample of every output channel to 0.
  void Clear() noexcept;

  // Per-block preparation used by the host bridge: resets the change counts,
  // clears both event queues, empties Input and Output and the channel list of
  // every bus view.
  void ResetForBlock();

  // Scratch owned by the context for processors, maxBlockSize floats each,
  // zero until a processor writes them.
  std::span<float> WorkBuffer() noexcept { return {scratch_, scratchFloats_}; }
  std::span<float> TempBuffer() noexcept { return {scratch_ + scratchFloats_, scratchFloats_}; }
  std::vector<float>& SampleIn() noexcept { return sampleIn_; }    // capacity maxScratchChannels
  std::vector<float>& SampleOut() noexcept { return sampleOut_; }  // capacity maxScratchChannels
  std::vector<midi::Event>& EventScratch() noexcept { return eventScratch_; }
  std::vector<midi::Event>& DispatchScratch() noexcept { return dispatchScratch_; }

  const std::shared_ptr<param::Registry>& Params() const noexcept { return params_; }

 private:
  friend std::unique_ptr<Context> NewContext(int maxBlockSize, std::shared_ptr<param::Registry> params);
  Context(int maxBlockSize, std::shared_ptr<param::Registry> params);
  // Maps the two scratch buffers; false when the address space is refused.
  bool mapScratch(size_t floats) noexcept;

  int64_t numSamples_ = 0;
  bool hasNumSamples_ = false;
  float* scratch_ = nullptr;  // work buffer, then temp buffer, in one mapping
  size_t scratchFloats_ = 0;  // floats in each
  std::vector<float> sampleIn_;
  std::vector<float> sampleOut_;
  std::shared_ptr<param::Registry> params_;
  std::vector<ParameterChange> paramChanges_;  // fixed size: the capacity
  std::vector<ParameterChange> sortScratch_;   // same size, for the merge sort
  int changeCount_ = 0;
  int coalescedCount_ = 0;
  int droppedCount_ = 0;
  midi::EventBuffer eventBuffer_;
  std::vector<midi::Event> eventScratch_;
  std::vector<midi::Event> dispatchScratch_;
};

// A context for blocks of up to maxBlockSize samples: work buffers of that
// size (0 when negative) and room for clamp(maxBlockSize, 128, 16384)
// changes, or for one change of every registered parameter if that is more.
// Null when the work buffers cannot be mapped.
std::unique_ptr<Context> NewContext(int maxBlockSize, std::shared_ptr<param::Registry> params);

// Attaches empty per-bus views for busConfig as ctx.Buses and answers them.
MultiBusContext& NewMultiBusContext(Context& ctx, bus::Configuration busConfig);

}  // namespace tarvik::process
