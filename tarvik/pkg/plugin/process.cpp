// The audio path: setupProcessing, setProcessing and process.
//
// Once setupProcessing has built the context for the host's largest block,
// process allocates nothing and takes no lock of its own: channel views point
// into host memory, changes and events land in storage reserved here, and
// values read from host objects land in the component's reusable cells.

#include <algorithm>
#include <cmath>
#include <thread>

#include "base/format.h"
#include "tarvik/pkg/plugin/cbridge/host.h"
#include "tarvik/pkg/plugin/component.h"

namespace tarvik::plugin {

// Made once at static initialization, so Process returns a ready error instead of composing a
// message per block.
const base::Error errNilProcessData = base::Error::New("process: nil process data");
const base::Error errNoProcessConfig = base::Error::New("process: processing not set up");
const base::Error errSampleSize = base::Error::New("process: host requested an unsupported sample size");

namespace {

const base::Error errNilProcessSetup = base::Error::New("setup processing: nil process setup");
const base::Error errSetupMemory = base::Error::New("setup processing: out of memory");

// Runs a function when the scope ends, also when it ends by an exception.
template <class F>
class onExit {
 public:
  explicit onExit(F f) : f(std::move(f)) {}
  ~onExit() { f(); }
  // A copy would run f a second time, so copying is deleted.
  onExit(const onExit&) = delete;
  onExit& operator=(const onExit&) = delete;

 private:
  F f;
};

// Holds the counter one higher for as long as the object lives, so every return path of Process,
// and an exception too, lowers it again. Sequential consistency matters: SetupProcessing stores a
// pointer and then reads this counter, while Process raises the counter and then reads the
// pointer.
struct counted {
  std::atomic<int32_t>& n;
  explicit counted(std::atomic<int32_t>& n) : n(n) { n.fetch_add(1, std::memory_order_seq_cst); }
  ~counted() { n.fetch_sub(1, std::memory_order_seq_cst); }
};

// Used for both the block's event list and the context's input queue, because an unsplit block
// hands its whole list to the queue at once.
constexpr size_t inputEventReserve = 1024;

// A host position moved on by a sub-block's start. Positions come from the
// host and may sit anywhere; one that would run past the largest position
// stays there.
int64_t advanceSamples(int64_t position, int64_t by) {
  // An addition can only overflow in the direction of by, so its sign picks the limit: INT64_MAX -
  // 10 moved by 64 gives INT64_MAX.
  int64_t moved = 0;
  if (__builtin_add_overflow(position, by, &moved)) return by > 0 ? INT64_MAX : INT64_MIN;
  return moved;
}

}  // namespace

// Scales 0..1 to 0..127 and rounds halves away from zero, so 0.5 becomes 63.5 and then 64. Both
// limits are tested before the cast, since casting a double outside the target's range is
// undefined.
uint8_t velocityToMIDI(float velocity) {
  double v = std::round(static_cast<double>(velocity) * 127.0);
  // Written as a negated comparison so that NaN, for which v > 0 is false, ends up as 0 together
  // with negative values.
  if (!(v > 0)) return 0;
  if (v > 127) return 127;
  return static_cast<uint8_t>(v);
}

// The framework's transport flags are the host's ProcessContext flags.
static_assert(process::NeedContinuousTime == abi::kNeedContinousTimeSamples &&
              process::NeedMusicalTime == abi::kNeedProjectTimeMusic &&
              process::NeedBarPosition == abi::kNeedBarPositionMusic && process::NeedCycle == abi::kNeedCycleMusic &&
              process::NeedSamplesToNextClock == abi::kNeedSamplesToNextClock &&
              process::NeedTempo == abi::kNeedTempo && process::NeedTimeSignature == abi::kNeedTimeSignature &&
              process::NeedTransportState == abi::kNeedTransportState);

// The flags go to the host without translation, which relies on the equality asserted above. A
// processor that is no TransportReader asks for nothing.
uint32_t componentImpl::GetProcessContextRequirements() {
  if (transportReader == nullptr) return 0;
  return process::TransportNeeds(transportReader->TransportReads());
}

// Prepares all storage the audio path uses: the context, per-bus views, chunk lists and event
// lists. The mutex serializes it with other holders of mu, but Process does not take that mutex;
// the two meet through atomics only. The new context is published at the very end, when it is
// completely filled.
base::Error componentImpl::SetupProcessing(const abi::ProcessSetup* setup) {
  if (setup == nullptr) return errNilProcessSetup;
  std::lock_guard<std::mutex> lock(mu);
  trace("IAudioProcessor.setupProcessing", setup->maxSamplesPerBlock, setup->processMode, setup->symbolicSampleSize,
        setup->sampleRate);
  // The new context is built first: a host announcing more than the address
  // space allows is refused before anything of the instance changes.
  const int32_t blockSize = setup->maxSamplesPerBlock > 0 ? setup->maxSamplesPerBlock : maxBlockSize;
  // A host maximum of 0 or less falls back to the size already in force: after a setup with 512,
  // one with 0 builds for 512 again.
  std::unique_ptr<process::Context> ctx = process::NewContext(blockSize, processor->GetParameters());
  if (!ctx) return errSetupMemory;
  // The rate is kept as a bit pattern in an atomic integer so that Process can read it without the
  // mutex; it casts the bits back to a double.
  sampleRateBits.store(std::bit_cast<uint64_t>(setup->sampleRate));
  maxBlockSize = blockSize;
  if (base::Error err = processor->Initialize(setup->sampleRate, maxBlockSize))
    return base::Errorf("setup processing: initialize processor: %w", err);
  if (!busConfig) busConfig = processor->GetBuses();

  chunkInputBuses.clear();
  chunkOutputBuses.clear();
  if (busConfig) {
    // Each view starts without channels and only carries its bus description. Inputs and outputs
    // keep the configuration's order, because mapBuffers pairs view i with the host's bus i.
    process::MultiBusContext& multi = process::NewMultiBusContext(*ctx, *busConfig);
    size_t inChannels = 0;
    size_t outChannels = 0;
    for (const bus::Info& info : busConfig->AudioBuses()) {
      if (info.Direction == bus::DirectionInput) {
        multi.InputBuses.push_back(process::BusBuffers{{}, info});
        inChannels += static_cast<size_t>(std::max(info.ChannelCount, 0));
      } else {
        multi.OutputBuses.push_back(process::BusBuffers{{}, info});
        outChannels += static_cast<size_t>(std::max(info.ChannelCount, 0));
      }
    }
    // These reserves are needed for correctness, not just speed: bus views are spans into these
    // vectors, and a reallocation while channels are appended would leave earlier spans dangling.
    // A stereo bus plus a mono bus reserves 3, and mapBuffers appends at most ChannelCount entries
    // per bus.
    ctx->Input.reserve(inChannels);
    ctx->Output.reserve(outChannels);
    chunkInput.reserve(inChannels);
    chunkOutput.reserve(outChannels);
    // The chunk lists copy the bus layout, so processChunk can fill in the channels by index and
    // swap whole vectors with the context.
    chunkInputBuses = multi.InputBuses;
    chunkOutputBuses = multi.OutputBuses;
  } else {
    // Without a bus configuration there are no channel counts to add up, so a fixed room is
    // reserved.
    chunkInput.reserve(process::maxScratchChannels);
    chunkOutput.reserve(process::maxScratchChannels);
  }

  // Cleared first so that a repeated setup keeps no earlier choice. The first output event bus is
  // taken; without one, sendOutputNotes returns at once.
  noteOutputBus.reset();
  if (busConfig) {
    for (const bus::Info& info : busConfig->EventBuses()) {
      if (info.Direction == bus::DirectionOutput) {
        noteOutputBus = info;
        break;
      }
    }
  }
  if (noteOutputBus) {
    int32_t capacity = 128;
    if (outputCapacity != nullptr) {
      // The processor can raise the room but not lower it: an answer of 40 still gives 128, an
      // answer of 500 gives 500.
      capacity = std::max(128, outputCapacity->OutputEventCapacity(maxBlockSize));
      ctx->ReserveOutputEvents(static_cast<size_t>(capacity));
    }
    outputEvents.reserve(static_cast<size_t>(capacity));
  }
  blockEvents.reserve(inputEventReserve);
  ctx->EventBuffer().InputQueue().Reserve(inputEventReserve);

  // Hosts never process while they set up; should one do so, the old context
  // stays alive until its last process call has left.
  processCtx.store(ctx.get(), std::memory_order_seq_cst);
  while (inProcess.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  // This frees the previous context. Process counts itself in before it loads the pointer, so once
  // the counter has been seen at 0 after the store, a later block can only load the new context.
  ownedCtx = std::move(ctx);
  return {};
}

// An error from the processor leaves the processing flag and the program state as they were. The
// order around the flag is deliberate: programs are told of a start before blocks may run, and of
// a stop only after new blocks are turned away.
base::Error componentImpl::SetProcessing(bool state) {
  trace("IAudioProcessor.setProcessing", state ? 1 : 0);
  if (processingState != nullptr) {
    if (base::Error err = processingState->SetProcessing(state)) return err;
  }
  if (state && programs) programs->setRunning(true);
  processing.store(state, std::memory_order_seq_cst);
  if (!state && programs) programs->setRunning(false);
  return {};
}

// Collects the host's data for the block into the context, then renders it in one piece or, when
// parameter changes are present, in chunks between them. While processing is off it reports
// success and leaves the output buffers untouched.
base::Error componentImpl::Process(abi::ProcessData* data) {
  if (data == nullptr) return errNilProcessData;
  // Counted in before processing is looked at: a setActive(false) that finds
  // processing off and no block running may then reset the context itself.
  counted running(inProcess);
  if (!processing.load(std::memory_order_seq_cst)) return {};
  process::Context* ctx = processCtx.load(std::memory_order_seq_cst);
  if (ctx == nullptr) return errNoProcessConfig;
  trace("IAudioProcessor.process", data->numSamples, data->numInputs, data->numOutputs);
  if (data->symbolicSampleSize != abi::kSample32) return errSampleSize;

  ctx->SampleRate = std::bit_cast<double>(sampleRateBits.load(std::memory_order_relaxed));
  ctx->ResetForBlock();
  // The length has to be set before mapBuffers, which cuts its channel views to NumSamples().
  ctx->SetNumSamples(data->numSamples);
  updateTransport(*ctx, data->processContext);
  mapBuffers(*ctx, *data);
  collectEvents(data->inputEvents);
  collectChanges(*ctx, data->inputParameterChanges);
  // Kept in a member so that applyProgramInBlock can reach it from deep inside the block. The list
  // belongs to the host's call, so the guard below drops the pointer on every way out.
  outputChanges = data->outputParameterChanges;
  onExit forgetOutput([&] { outputChanges = nullptr; });
  if (programs) {
    // Runs after collectChanges because takePending is given the block's collected changes. The
    // program is applied at offset 0, ahead of the first audio.
    if (auto pending = programs->takePending(ctx->GetParameterChanges())) applyProgramInBlock(*ctx, *pending, 0);
  }

  if (ctx->HasParameterChanges()) {
    ctx->SortParameterChanges();
    processSampleAccurate(*ctx, *data);
  } else {
    // An unsplit block gets its events for the range 0 to NumSamples() and its transport as the
    // host sent it.
    publishEvents(*ctx, 0, ctx->NumSamples());
    processor->ProcessAudio(*ctx);
    sendOutputNotes(*ctx, data->outputEvents, 0);
  }
  // Comes last because silence is judged over the whole block; by now processChunk has put the
  // full-length views back.
  markSilentOutputs(*ctx, *data);
  return {};
}

namespace {

// True when every sample is +0 or -0. Reads in groups so that the test per
// group is one comparison; audible output usually ends it at the first group.
bool allZero(std::span<const float> samples) {
  // A tail shorter than a group is tested separately: 40 samples make two groups and a tail of 8.
  // An empty span counts as silent.
  constexpr size_t group = 16;
  const float* p = samples.data();
  size_t n = samples.size();
  for (; n >= group; n -= group, p += group) {
    uint32_t bits = 0;
    // The shift drops the sign bit, so -0.0 (0x80000000) becomes 0 like +0.0. Any other value,
    // however small, and NaN too, leaves bits behind and counts as sound.
    for (size_t i = 0; i < group; ++i) bits |= std::bit_cast<uint32_t>(p[i]) << 1;
    if (bits != 0) return false;
  }
  uint32_t bits = 0;
  for (size_t i = 0; i < n; ++i) bits |= std::bit_cast<uint32_t>(p[i]) << 1;
  return bits == 0;
}

}  // namespace

// Replaces the silence flags of each mapped output bus, with bit c standing for channel c: a
// stereo bus with only its second channel silent gets 2, one with sound in both gets 0, which also
// wipes whatever the host left there.
void componentImpl::markSilentOutputs(process::Context& ctx, abi::ProcessData& data) {
  if (!ctx.Buses || data.outputs == nullptr || data.numOutputs <= 0) return;
  const size_t buses = std::min(static_cast<size_t>(data.numOutputs), ctx.Buses->OutputBuses.size());
  for (size_t b = 0; b < buses; ++b) {
    const std::span<const process::Channel> channels = ctx.Buses->OutputBuses[b].Channels;
    if (channels.empty()) continue;  // not mapped: the host's buffers were not written
    uint64_t silent = 0;
    // The mask has 64 bits, and shifting by 64 or more would be undefined, so later channels go
    // unreported.
    for (size_t c = 0; c < channels.size() && c < 64; ++c) {
      if (allZero(channels[c])) silent |= uint64_t{1} << c;
    }
    data.outputs[b].silenceFlags = silent;
  }
}

void componentImpl::updateTransport(process::Context& ctx, const abi::ProcessContext* host) {
  // Starting from defaults keeps a value of the previous block from surviving when the host stops
  // marking it valid. A null host context leaves just these defaults.
  ctx.Transport = process::TransportInfo{};
  if (host == nullptr) return;
  process::TransportInfo& t = ctx.Transport;
  const uint32_t s = host->state;
  t.IsPlaying = (s & abi::kPlaying) != 0;
  t.IsCycling = (s & abi::kCycleActive) != 0;
  t.IsRecording = (s & abi::kRecording) != 0;
  if (s & abi::kTempoValid) {
    t.HasTempo = true;
    t.Tempo = host->tempo;
  }
  if (s & abi::kTimeSigValid) {
    t.HasTimeSignature = true;
    t.TimeSigNumerator = host->timeSigNumerator;
    t.TimeSigDenominator = host->timeSigDenominator;
  }
  if (s & abi::kProjectTimeMusicValid) {
    t.HasMusicalTime = true;
    t.ProjectTimeMusic = host->projectTimeMusic;
  }
  if (s & abi::kBarPositionValid) {
    t.HasBarPosition = true;
    t.BarPositionMusic = host->barPositionMusic;
  }
  if (s & abi::kCycleValid) {
    t.HasCycle = true;
    t.CycleStartMusic = host->cycleStartMusic;
    t.CycleEndMusic = host->cycleEndMusic;
  }
  // Copied without a flag test, since the format defines no validity bit for the project position.
  t.ProjectTimeSamples = host->projectTimeSamples;
  if (s & abi::kContTimeValid) {
    t.HasContinuousTime = true;
    t.ContinuousTimeSamples = host->continousTimeSamples;
  }
  // No companion Has field is set for this one, so with the bit clear the default from the reset
  // above stands.
  if (s & abi::kClockValid) t.SamplesToNextClock = host->samplesToNextClock;
}

void componentImpl::mapBuffers(process::Context& ctx, const abi::ProcessData& data) {
  if (!ctx.Buses) return;
  // Views are as long as the clamped block, never a negative host count.
  const size_t n = static_cast<size_t>(ctx.NumSamples());
  // Fills the views of one direction. The flat list holds the accepted buses' channels back to
  // back, and each view is a span into it. Host buses beyond the known views are ignored, as are
  // inactive ones and ones without a channel array.
  auto map = [n](const abi::AudioBusBuffers* host, int32_t count, std::vector<process::BusBuffers>& views,
                 std::vector<process::Channel>& all) {
    if (host == nullptr || count <= 0) return;
    const size_t buses = std::min(static_cast<size_t>(count), views.size());
    for (size_t i = 0; i < buses; ++i) {
      process::BusBuffers& view = views[i];
      if (!view.BusInfo.Active()) continue;
      // A differing layout is skipped as a whole: one host channel for a stereo bus maps nothing,
      // so the processor does not get a partly filled bus.
      if (host[i].numChannels != view.BusInfo.ChannelCount) continue;
      float** channels = cbridge::getChannelBuffers32(host[i]);
      if (channels == nullptr || host[i].numChannels <= 0) continue;
      const size_t first = all.size();
      for (int32_t c = 0; c < host[i].numChannels; ++c) {
        if (channels[c] != nullptr) all.push_back(process::Channel(channels[c], n));
      }
      const size_t added = all.size() - first;
      // Null channel pointers were not appended, so a shortfall shows here. With first = 2 and a
      // stereo bus whose second pointer is null, the list grows to 3, added is 1, and the resize
      // takes it back to 2.
      if (added == static_cast<size_t>(view.BusInfo.ChannelCount)) {
        view.Channels = std::span<const process::Channel>(all.data() + first, added);
      } else {
        all.resize(first);  // an incomplete bus contributes nothing
      }
    }
  };
  map(data.inputs, data.numInputs, ctx.Buses->InputBuses, ctx.Input);
  map(data.outputs, data.numOutputs, ctx.Buses->OutputBuses, ctx.Output);
}

// Translates the host's note events once per block, in the host's order and with offsets counted
// from the block's start. publishEvents later hands out the part that belongs to each chunk.
void componentImpl::collectEvents(abi::IEventList* list) {
  blockEvents.clear();
  const int32_t count = cbridge::getEventCount(list);
  for (int32_t i = 0; i < count; ++i) {
    if (cbridge::getEvent(list, i, &cEvent) != abi::kResultOk) continue;
    midi::Event e;
    switch (cbridge::getEventType(cEvent)) {
      case abi::kNoteOnEvent: {
        const abi::NoteOnEvent& on = cbridge::getNoteOnEvent(cEvent);
        e.Type = midi::EventTypeNoteOn;
        e.Channel = static_cast<uint8_t>(on.channel);
        e.Data1 = static_cast<uint8_t>(on.pitch);
        e.Data2 = velocityToMIDI(on.velocity);
        break;
      }
      case abi::kNoteOffEvent: {
        const abi::NoteOffEvent& off = cbridge::getNoteOffEvent(cEvent);
        e.Type = midi::EventTypeNoteOff;
        e.Channel = static_cast<uint8_t>(off.channel);
        e.Data1 = static_cast<uint8_t>(off.pitch);
        e.Data2 = velocityToMIDI(off.velocity);
        break;
      }
      // This continues the for loop, so other event types skip the push below.
      default: continue;
    }
    e.Offset = cEvent.sampleOffset;
    blockEvents.push_back(e);
  }
}

void componentImpl::collectChanges(process::Context& ctx, abi::IParameterChanges* changes) {
  if (changes == nullptr) return;
  const int32_t queues = cbridge::getParameterChangeCount(changes);
  // A block may bring more points than the context holds (a host ramping
  // several parameters point by point): the queues share the room, dense
  // ramps are thinned, and no parameter loses its last point.
  process::ChangeBudget budget(ctx.ChangeCapacity() - ctx.ChangeCount());
  // The first pass only adds up the demand; every queue has to be counted before the first Keep,
  // since the room is shared among them. Both passes skip null queues, so the totals match.
  for (int32_t i = 0; i < queues; ++i) {
    if (abi::IParamValueQueue* q = cbridge::getParameterData(changes, i)) budget.Count(cbridge::getPointCount(q));
  }
  for (int32_t i = 0; i < queues; ++i) {
    abi::IParamValueQueue* q = cbridge::getParameterData(changes, i);
    if (q == nullptr) continue;
    const uint32_t id = cbridge::getParameterId(q);
    const int32_t points = cbridge::getPointCount(q);
    const int64_t kept = budget.Keep(points);
    for (int64_t k = 0; k < kept; ++k) {
      // Translates the k-th kept point into its index in the host's queue. A point the host fails
      // to deliver is skipped, and the rest of the queue still goes through.
      const auto p = static_cast<int32_t>(process::ChangeBudget::KeptIndex(points, kept, k));
      if (cbridge::getPoint(q, p, &cSampleOffset, &cValue) != abi::kResultOk) continue;
      ctx.AddParameterChange(id, cValue, cSampleOffset);
    }
  }
}

void componentImpl::publishEvents(process::Context& ctx, int64_t start, int64_t end) {
  ctx.ClearInputEvents();
  for (const midi::Event& e : blockEvents) {
    // The range is half open, so an event on a chunk border is published once. For the chunk 64 to
    // 128, an event at 64 arrives as 0, one at 127 as 63, and one at 128 waits for the next chunk.
    // Events outside the block match no range and are dropped.
    if (e.Offset >= start && e.Offset < end) ctx.AddInputEvent(e.ShiftOffset(static_cast<int32_t>(-start)));
  }
}

// Relies on changes sorted by offset. With 256 frames and changes at 0, 64, 64 and 300, it applies
// the first, renders 0 to 64, applies both at 64, renders 64 to 256 and applies the last one after
// the audio, where it counts for the next block. Negative offsets take effect before the first
// frame. A block of 0 frames applies its changes without calling ProcessAudio.
void componentImpl::processSampleAccurate(process::Context& ctx, const abi::ProcessData& data) {
  const std::span<const process::ParameterChange> changes = ctx.GetParameterChanges();
  const int64_t n = ctx.NumSamples();
  int64_t last = 0;
  for (size_t i = 0; i < changes.size();) {
    const int64_t offset = changes[i].SampleOffset;
    size_t j = i;
    while (j < changes.size() && changes[j].SampleOffset == offset) ++j;
    const int64_t b = std::min(offset, n);
    if (last < b) {
      processChunk(ctx, data, last, b);
      last = b;
    }
    const auto group = changes.subspan(i, j - i);
    for (const process::ParameterChange& c : group)
      trace("IAudioProcessor.process.parameter", c.ParamID, c.SampleOffset, 0, c.Value);
    applyParameterChanges(ctx, group);
    i = j;
  }
  if (last < n) processChunk(ctx, data, last, n);
}

// Applies the changes of one offset in two passes. Programs go first wherever they stand in the
// group, because a program sets several parameters: a point for one of those parameters at the
// same sample then overrides the program's value.
void componentImpl::applyParameterChanges(process::Context& ctx, std::span<const process::ParameterChange> group) {
  const uint32_t programID = programs ? programs->parameter->ID : 0;
  if (programs) {
    for (const process::ParameterChange& c : group) {
      if (c.ParamID != programID) continue;
      if (auto index = programs->index(c.Value)) applyProgramInBlock(ctx, *index, c.SampleOffset);
    }
  }
  for (const process::ParameterChange& c : group) {
    // The test of programs is needed because programID is 0 without them, and 0 may be the id of
    // an ordinary parameter.
    if (programs && c.ParamID == programID) continue;
    // ApplyParameterChange must stay first in the condition, as it does the work even when no
    // automation listener exists. The listener gets finite values limited to 0..1, so 1.2 is told
    // as 1.0.
    if (ctx.ApplyParameterChange(c) && automation != nullptr && std::isfinite(c.Value))
      automation->AutomationParameterChanged(c.ParamID, std::clamp(c.Value, 0.0, 1.0));
  }
}

void componentImpl::applyProgramInBlock(const process::Context& ctx, int32_t i, int64_t offset) {
  // Output points must lie inside the block: a change at or past its end is
  // reported at its last frame, one before its start at its first.
  const int64_t last = std::max<int64_t>(ctx.NumSamples() - 1, 0);
  // In a block of 512 frames, offset 600 is reported at 511 and -5 at 0; an empty block reports at
  // 0.
  const auto at = static_cast<int32_t>(std::clamp<int64_t>(offset, 0, last));
  abi::IParameterChanges* out = outputChanges;
  programs->applyIndexReporting(i, programs->audioBefore, [out, at](uint32_t id, double value) {
    cbridge::addOutputParameterPoint(out, id, at, value);
  });
}

// Narrows the context to the frames from start to end, runs the processor on it as if it were a
// block of its own, and restores the full block afterwards.
void componentImpl::processChunk(process::Context& ctx, const abi::ProcessData& data, int64_t start, int64_t end) {
  const int64_t blockSamples = ctx.NumSamples();
  ctx.SetNumSamples(std::max<int64_t>(end - start, 0));

  // Cuts one channel to the chunk: 256 samples and the chunk 64 to 256 give 192 samples from 64
  // on. A channel that ends at or before start yields nothing, which also keeps the subtraction
  // from going negative.
  auto cut = [start, end](process::Channel ch) -> std::optional<process::Channel> {
    const int64_t len = static_cast<int64_t>(ch.size());
    if (len <= start) return std::nullopt;
    return ch.subspan(static_cast<size_t>(start), static_cast<size_t>(std::min(len, end) - start));
  };
  chunkInput.clear();
  chunkOutput.clear();
  const bool perBus = ctx.Buses != nullptr;
  if (perBus) {
    auto cutBuses = [&](const std::vector<process::BusBuffers>& whole, std::vector<process::Channel>& out,
                        std::vector<process::BusBuffers>& chunkBuses) {
      for (size_t b = 0; b < whole.size() && b < chunkBuses.size(); ++b) {
        const size_t first = out.size();
        for (process::Channel ch : whole[b].Channels) {
          if (auto c = cut(ch)) out.push_back(*c);
        }
        // Again a span into the list being filled, valid because SetupProcessing reserved room for
        // all channels.
        chunkBuses[b].Channels = std::span<const process::Channel>(out.data() + first, out.size() - first);
      }
    };
    cutBuses(ctx.Buses->InputBuses, chunkInput, chunkInputBuses);
    cutBuses(ctx.Buses->OutputBuses, chunkOutput, chunkOutputBuses);
    // Swapping hands the processor the chunk views without allocating, and parks the full-length
    // views in the chunk members until the guard below swaps them back.
    std::swap(ctx.Buses->InputBuses, chunkInputBuses);
    std::swap(ctx.Buses->OutputBuses, chunkOutputBuses);
  } else {
    for (process::Channel ch : ctx.Input)
      if (auto c = cut(ch)) chunkInput.push_back(*c);
    for (process::Channel ch : ctx.Output)
      if (auto c = cut(ch)) chunkOutput.push_back(*c);
  }
  std::swap(ctx.Input, chunkInput);
  std::swap(ctx.Output, chunkOutput);

  // Each chunk starts from the block's own transport, so start is added once and does not pile up
  // from chunk to chunk.
  const process::TransportInfo blockTransport = ctx.Transport;
  // Also runs when ProcessAudio throws; otherwise the next chunk would be cut from views that are
  // already cut.
  onExit restore([&] {
    ctx.Transport = blockTransport;
    std::swap(ctx.Input, chunkInput);
    std::swap(ctx.Output, chunkOutput);
    if (perBus) {
      std::swap(ctx.Buses->InputBuses, chunkInputBuses);
      std::swap(ctx.Buses->OutputBuses, chunkOutputBuses);
    }
    ctx.SetNumSamples(blockSamples);
  });

  publishEvents(ctx, start, end);
  process::TransportInfo& t = ctx.Transport;
  if (start > 0 && t.IsPlaying) {
    t.ProjectTimeSamples = advanceSamples(t.ProjectTimeSamples, start);
    if (t.HasContinuousTime) t.ContinuousTimeSamples = advanceSamples(t.ContinuousTimeSamples, start);
    if (t.HasMusicalTime) {
      // At 24000 samples per beat, a chunk starting at 12000 moves the musical position on by 0.5.
      // A result that is not positive would make the division meaningless, so the position then
      // stays.
      const double samplesPerBeat = t.GetSamplesPerBeat(ctx.SampleRate);
      if (samplesPerBeat > 0) t.ProjectTimeMusic += static_cast<double>(start) / samplesPerBeat;
    }
  }
  processor->ProcessAudio(ctx);
  // Has to run before the guard restores the context, because it checks offsets against the
  // chunk's length, not the block's.
  sendOutputNotes(ctx, data.outputEvents, start);
}

// Passes the processor's notes on to the host, with base turning chunk offsets into block offsets:
// offset 10 in a chunk starting at 64 is sent as 74. Notes outside the chunk, with data above 127
// or a channel above 15, and events other than note on and off are left out.
void componentImpl::sendOutputNotes(process::Context& ctx, abi::IEventList* list, int64_t base) {
  if (list == nullptr || !noteOutputBus || !noteOutputBus->Active()) return;
  outputEvents.clear();
  ctx.AppendOutputEvents(outputEvents);
  const int64_t n = ctx.NumSamples();
  for (const midi::Event& e : outputEvents) {
    if (e.Offset < 0 || e.Offset >= n) continue;
    if (e.Note() >= 128 || e.Velocity() >= 128 || e.Channel > 15) continue;
    if (e.Type != midi::EventTypeNoteOn && e.Type != midi::EventTypeNoteOff) continue;
    cbridge::addOutputNote(list, static_cast<int32_t>(base + e.Offset), e.Channel, e.Note(), e.Velocity(),
                           e.Type == midi::EventTypeNoteOn);
  }
  std::fill(outputEvents.begin(), outputEvents.end(), midi::Event{});
  outputEvents.clear();
  // Chunks share one context, so notes left here would be sent again with the next chunk, at a
  // wrong base.
  ctx.ClearOutputEvents();
}

}  // namespace tarvik::plugin
