/*
 * Runs an audio file through a plug-in block by block and writes the result to another file.
 * RenderFile drives the whole path: ApplySetup puts the plug-in in its starting state,
 * AutomationSchedule turns timed points into changes ordered by frame, and Processor negotiates
 * buses, activates the plug-in and runs each block. Setup and teardown hold one process-wide
 * mutex, while the block loop runs without it so that renders can overlap. The order is fixed:
 * ramps may start from values left by the setup, and the Processor must be destroyed before the
 * Plugin it points to.
 */
#include "tools/host/vst/render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "base/format.h"
#include "tools/host/media/channels.h"

namespace tools::host {

namespace {

constexpr double kTempo = 120;

// Host calls other than process belong to one (UI) thread in a real host.
// Renders running in parallel take turns for them, so a module never sees two
// of them at once.
std::mutex& uiMutex() {
  // A function-local static is initialised once even when several threads arrive together, so all
  // renders share this one mutex. It isn't recursive: a thread that already holds it must not lock
  // it again.
  static std::mutex mu;
  return mu;
}

// Makes a mask with the lowest bits set, one for each channel: 6 channels give 0x3F. From 64
// channels on the shift would be undefined, so all bits are set instead. Start uses the mask as a
// starting value before it asks the plug-in.
abi::SpeakerArrangement arrangementFor(int channels) {
  switch (channels) {
    case 1: return abi::kMono;
    case 2: return abi::kStereo;
    default: return channels >= 64 ? ~abi::SpeakerArrangement{0} : (abi::SpeakerArrangement{1} << channels) - 1;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Setup

std::expected<std::vector<Plugin::Resolved>, base::Error> ApplySetup(Plugin& plugin, const InstanceSetup& setup) {
  // Preset, program and single settings are applied in this order, so the more specific choice
  // wins over what the earlier step loaded.
  if (!setup.presetPath.empty()) {
    auto bytes = ReadWholeFile(setup.presetPath, kMaxPresetFileBytes, "a preset");
    if (!bytes) return std::unexpected(bytes.error());
    auto preset = DecodePreset(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
    if (!preset) return std::unexpected(base::Errorf("preset %q: %w", setup.presetPath, preset.error()));
    if (base::Error err = plugin.LoadPreset(*preset)) {
      return std::unexpected(base::Errorf("preset %q: %w", setup.presetPath, err));
    }
  }
  if (setup.program) {
    if (base::Error err = plugin.SelectProgram(*setup.program)) return std::unexpected(err);
  }
  std::vector<Plugin::Resolved> resolved;
  // All settings are resolved before the first is set, so an unknown name or bad value in the last
  // one stops the run before any of them is applied. The preset and program have taken effect by
  // then.
  for (const Setting& s : setup.settings) {
    auto r = plugin.Resolve(s);
    if (!r) return std::unexpected(r.error());
    resolved.push_back(*r);
  }
  for (const Plugin::Resolved& r : resolved) {
    if (base::Error err = plugin.SetNormalized(r.id, r.normalized)) return std::unexpected(err);
  }
  return resolved;
}

std::expected<AutomationSchedule, base::Error> AutomationSchedule::Resolve(const Plugin& plugin,
                                                                           const std::vector<AutomationPoint>& points,
                                                                           double rate, std::string_view source,
                                                                           int rampStep) {
  AutomationSchedule s;
  // A step of at least 1 keeps a ramp moving; with 0, pop would queue the same frame again and
  // again.
  s.step_ = std::max(1, rampStep);
  for (const AutomationPoint& p : points) {
    // Errors carry the source and line of the point, so that the user can find it in the
    // automation text.
    auto fail = [&](const base::Error& err) { return std::unexpected(base::Errorf("%s:%d: %w", source, p.line, err)); };
    auto param = plugin.FindParameter(p.setting.name);
    if (!param) return fail(param.error());
    if (p.ramp && (param->flags & (abi::kIsList | abi::kIsProgramChange))) {
      return fail(base::Errorf("%s is a list of options and cannot ramp; without \"ramp\" it switches at %s",
                               param->title, p.time.text));
    }
    auto value = plugin.ParseValue(*param, p.setting.value);
    if (!value) return fail(value.error());
    auto frame = p.time.FramesAt(rate);
    if (!frame) return fail(frame.error());
    s.points_.push_back(Point{*frame, param->id, *value, p.ramp, p.line, 0, 0});
  }
  // The sort is stable, so points at the same frame keep the order in which they were given. The
  // later one then counts as the latest point of its parameter when the next ramp looks for its
  // start.
  std::stable_sort(s.points_.begin(), s.points_.end(),
                   [](const Point& a, const Point& b) { return a.frame < b.frame; });

  // Each ramp starts at the previous point of its parameter, in frame order.
  std::vector<std::pair<uint32_t, size_t>> last;  // parameter, its latest point
  for (size_t i = 0; i < s.points_.size(); ++i) {
    Point& p = s.points_[i];
    auto prev = std::find_if(last.begin(), last.end(), [&](const auto& e) { return e.first == p.id; });
    // A ramp with no earlier point starts at frame 0 from the value the plug-in reports now, which
    // is why RenderFile calls ApplySetup first. A plain point needs neither from nor start.
    if (p.ramp) {
      p.from = prev != last.end() ? s.points_[prev->second].frame : 0;
      p.start = prev != last.end() ? s.points_[prev->second].value : plugin.Normalized(p.id);
    }
    if (prev != last.end()) {
      prev->second = i;
    } else {
      last.push_back({p.id, i});
    }
    // A ramp's first change is one step after its start, unless the ramp is
    // shorter than a step.
    int64_t first = p.frame;
    // With a step of 64, a ramp from frame 0 to 1000 makes its first change at 64, while one from
    // 0 to 50 has a single change, at 50.
    if (p.ramp && p.frame - p.from > s.step_) first = p.from + s.step_;
    // Each point has exactly one cursor in the heap until its final value is handed out, so an
    // empty heap means that nothing is left to apply.
    s.heap_.push_back(Cursor{first, i});
  }
  std::make_heap(s.heap_.begin(), s.heap_.end(), later);
  return s;
}

// Hands out the change at the top of the heap, which must not be empty. An unfinished ramp puts
// its next cursor back: from frame 0 to 100 with step 40, rising from 0 to 1, it gives 0.4 at 40,
// 0.8 at 80 and exactly 1 at 100. The final value is taken from the point and not computed, so
// rounding can't shift it. That early return also keeps the division below from seeing a ramp of
// zero length.
Change AutomationSchedule::pop() {
  std::pop_heap(heap_.begin(), heap_.end(), later);
  Cursor c = heap_.back();
  heap_.pop_back();
  const Point& p = points_[c.point];
  if (c.frame == p.frame) return Change{p.frame, p.id, p.value};
  // On the way: the value in proportion to the time gone, and the next
  // change one step on (the point itself when that is closer).
  const double t = static_cast<double>(c.frame - p.from) / static_cast<double>(p.frame - p.from);
  Change change{c.frame, p.id, p.start + (p.value - p.start) * t};
  const int64_t next = p.frame - c.frame > step_ ? c.frame + step_ : p.frame;
  heap_.push_back(Cursor{next, c.point});
  std::push_heap(heap_.begin(), heap_.end(), later);
  return change;
}

AutomationSchedule::Pending AutomationSchedule::PendingLines() const {
  Pending pending;
  for (const Cursor& c : heap_) {
    const Point& p = points_[c.point];
    // A ramp's first cursor lies one step after its start; a later one means
    // some of its changes were taken.
    const bool glided = p.ramp && c.frame != p.frame && c.frame > std::min(p.frame, p.from + step_);
    (glided ? pending.gliding : pending.unreached).push_back(p.line);
  }
  // The heap's storage isn't in line order, so both lists are sorted before they are shown to the
  // user.
  std::sort(pending.unreached.begin(), pending.unreached.end());
  std::sort(pending.gliding.begin(), pending.gliding.end());
  return pending;
}

// ---------------------------------------------------------------------------
// Processor

std::expected<std::unique_ptr<Processor>, base::Error> Processor::Start(Plugin& plugin, double rate, int block) {
  // Owning the object from the first line means that each early return below runs the destructor,
  // which undoes only the steps whose flags have been set.
  std::unique_ptr<Processor> p(new Processor());
  p->plugin_ = &plugin;
  p->rate_ = rate;
  p->block_ = block;
  abi::IComponent* comp = plugin.Component();
  abi::IAudioProcessor* proc = plugin.Processor();

  std::vector<BusDescription> ins = plugin.Buses(abi::kAudio, abi::kInput);
  std::vector<BusDescription> outs = plugin.Buses(abi::kAudio, abi::kOutput);
  // Allocates a block of samples for every channel and picks the main bus: the first one marked
  // kMain, or else bus 0. With no buses the index stays negative, which the output check below
  // relies on.
  auto makeBuses = [&](const std::vector<BusDescription>& desc, std::vector<Bus>& buses, int& main) {
    for (size_t i = 0; i < desc.size(); ++i) {
      Bus b;
      b.channels = std::max(0, desc[i].channels);
      b.data.assign(static_cast<size_t>(b.channels), std::vector<float>(static_cast<size_t>(block), 0.0f));
      buses.push_back(std::move(b));
      if (main < 0 && desc[i].busType == abi::kMain) main = static_cast<int>(i);
    }
    if (main < 0 && !buses.empty()) main = 0;
  };
  makeBuses(ins, p->inputs_, p->mainIn_);
  makeBuses(outs, p->outputs_, p->mainOut_);
  // Pointers are taken in a second pass, once the bus vectors have stopped growing. From here on
  // the channel data and pointer vectors must not be resized, because the plug-in gets their raw
  // addresses.
  for (auto* buses : {&p->inputs_, &p->outputs_}) {
    for (Bus& b : *buses) {
      for (auto& ch : b.data) b.pointers.push_back(ch.data());
      b.buffers.numChannels = b.channels;
      b.buffers.silenceFlags = 0;
      b.buffers.channelBuffers32 = b.pointers.data();
    }
  }
  if (p->mainOut_ < 0 || p->OutputChannels() == 0) {
    return std::unexpected(base::Errorf("%q has no audio output", plugin.Class().name));
  }

  // Offer the arrangements the plug-in reports for its own buses.
  std::vector<abi::SpeakerArrangement> inArr, outArr;
  // The mask built from the channel count is what remains if the plug-in doesn't fill in an
  // arrangement of its own.
  for (size_t i = 0; i < ins.size(); ++i) {
    abi::SpeakerArrangement a = arrangementFor(ins[i].channels);
    proc->lpVtbl->getBusArrangement(proc, abi::kInput, static_cast<int32_t>(i), &a);
    inArr.push_back(a);
  }
  for (size_t i = 0; i < outs.size(); ++i) {
    abi::SpeakerArrangement a = arrangementFor(outs[i].channels);
    proc->lpVtbl->getBusArrangement(proc, abi::kOutput, static_cast<int32_t>(i), &a);
    outArr.push_back(a);
  }
  proc->lpVtbl->setBusArrangements(proc, inArr.data(), static_cast<int32_t>(inArr.size()), outArr.data(),
                                   static_cast<int32_t>(outArr.size()));

  if (proc->lpVtbl->canProcessSampleSize(proc, abi::kSample32) != abi::kResultTrue) {
    return std::unexpected(base::Errorf("%q cannot process 32-bit float samples", plugin.Class().name));
  }
  // Here block is the largest number of samples a call may carry. Process may pass fewer, as the
  // last block usually does, but never more, since the buffers have this size too.
  abi::ProcessSetup setup{abi::kOffline, abi::kSample32, block, rate};
  abi::tresult r = proc->lpVtbl->setupProcessing(proc, &setup);
  if (r != abi::kResultOk) {
    return std::unexpected(base::Errorf("%q refuses to process at %g Hz in blocks of %d samples (result %d)",
                                        plugin.Class().name, rate, block, r));
  }
  // Buses are switched on before setActive, as VST 3 expects. Besides the main bus, only those the
  // plug-in marks as active by default are enabled.
  for (size_t i = 0; i < ins.size(); ++i) {
    if (static_cast<int>(i) == p->mainIn_ || (ins[i].flags & abi::kDefaultActive)) {
      comp->lpVtbl->activateBus(comp, abi::kAudio, abi::kInput, static_cast<int32_t>(i), 1);
    }
  }
  for (size_t i = 0; i < outs.size(); ++i) {
    if (static_cast<int>(i) == p->mainOut_ || (outs[i].flags & abi::kDefaultActive)) {
      comp->lpVtbl->activateBus(comp, abi::kAudio, abi::kOutput, static_cast<int32_t>(i), 1);
    }
  }
  r = comp->lpVtbl->setActive(comp, 1);
  if (r != abi::kResultOk) {
    return std::unexpected(base::Errorf("%q refused to activate (result %d)", plugin.Class().name, r));
  }
  // Set at once, so that a failure further down still deactivates the plug-in.
  p->active_ = true;
  p->latency_ = proc->lpVtbl->getLatencySamples(proc);
  p->tail_ = proc->lpVtbl->getTailSamples(proc);
  r = proc->lpVtbl->setProcessing(proc, 1);
  // Plug-ins may leave setProcessing unimplemented, so that answer counts as success.
  if (r != abi::kResultOk && r != abi::kNotImplemented) {
    return std::unexpected(base::Errorf("%q refused to start processing (result %d)", plugin.Class().name, r));
  }
  p->processing_ = true;

  // ProcessData wants each direction's buses as one contiguous array. These copies of the buffer
  // descriptions still point to the sample memory owned by inputs_ and outputs_.
  for (Bus& b : p->inputs_) p->inBuffers_.push_back(b.buffers);
  for (Bus& b : p->outputs_) p->outBuffers_.push_back(b.buffers);
  return p;
}

Processor::~Processor() {
  // Undoes Start in reverse order. It calls through plugin_, so the Plugin must still be alive
  // here.
  if (processing_) plugin_->Processor()->lpVtbl->setProcessing(plugin_->Processor(), 0);
  if (active_) plugin_->Component()->lpVtbl->setActive(plugin_->Component(), 0);
}

// Runs one block of n samples, where n must not exceed the block size given to Start. The caller
// has to fill the main input first; frame is the block's position on the plug-in's timeline, and
// the offsets in changes count from the start of the block.
base::Error Processor::Process(int n, int64_t frame, ParameterChanges& changes) {
  // Auxiliary inputs carry silence; outputs start silent so a bus the
  // plug-in leaves alone does not repeat an old block.
  for (size_t i = 0; i < inputs_.size(); ++i) {
    // The main input already holds the caller's samples for this block, so clearing it would erase
    // them.
    if (static_cast<int>(i) == mainIn_) continue;
    for (auto& ch : inputs_[i].data) std::fill(ch.begin(), ch.begin() + n, 0.0f);
  }
  for (Bus& b : outputs_) {
    for (auto& ch : b.data) std::fill(ch.begin(), ch.begin() + n, 0.0f);
  }
  // A set bit marks a channel as silent, and the plug-in may have set some on the outputs during
  // the previous block.
  for (auto& b : inBuffers_) b.silenceFlags = 0;
  for (auto& b : outBuffers_) b.silenceFlags = 0;
  inEvents_.Clear();
  outEvents_.Clear();
  outChanges_.Clear();

  context_ = abi::ProcessContext{};
  context_.state = abi::kPlaying | abi::kTempoValid | abi::kTimeSigValid | abi::kContTimeValid |
                   abi::kProjectTimeMusicValid;
  context_.sampleRate = rate_;
  context_.projectTimeSamples = frame;
  context_.continousTimeSamples = frame;
  // Musical time is counted in quarter notes: frame 48000 at 48000 Hz is one second, or 2.0 at 120
  // beats per minute.
  context_.projectTimeMusic = static_cast<double>(frame) / rate_ * kTempo / 60.0;
  context_.tempo = kTempo;
  context_.timeSigNumerator = 4;
  context_.timeSigDenominator = 4;

  abi::ProcessData data{};
  data.processMode = abi::kOffline;
  data.symbolicSampleSize = abi::kSample32;
  data.numSamples = n;
  data.numInputs = static_cast<int32_t>(inBuffers_.size());
  data.numOutputs = static_cast<int32_t>(outBuffers_.size());
  // An instrument may have no input bus, and then the pointer is null. The outputs need no such
  // test because Start refuses a plug-in without any.
  data.inputs = inBuffers_.empty() ? nullptr : inBuffers_.data();
  data.outputs = outBuffers_.data();
  data.inputParameterChanges = changes.Changes();
  data.outputParameterChanges = outChanges_.Changes();
  data.inputEvents = inEvents_.List();
  data.outputEvents = outEvents_.List();
  data.processContext = &context_;
  abi::tresult r = plugin_->Processor()->lpVtbl->process(plugin_->Processor(), &data);
  if (r != abi::kResultOk) {
    return base::Errorf("%q failed to process the block at sample %d (result %d)", plugin_->Class().name, frame, r);
  }
  return {};
}

// ---------------------------------------------------------------------------
// Files

std::expected<RenderStats, base::Error> RenderFile(const std::shared_ptr<Module>& module, const std::string& input,
                                                    const std::string& output, const RenderOptions& opts,
                                                    Progress* progress) {
  // A block of zero or less would never move the position forward in the loop below.
  if (opts.block <= 0) return std::unexpected(base::Errorf("invalid block size %d", opts.block));
  auto reader = AudioReader::Open(input);
  if (!reader) return std::unexpected(reader.error());
  const AudioInfo info = reader->Info();
  const int rate = opts.rate > 0 ? opts.rate : info.rate;

  // Declared before the plug-in objects and therefore destroyed after them: if a step below fails,
  // they are torn down while the lock is still held.
  std::unique_lock lock(uiMutex());
  auto cls = module->FindClass(opts.className);
  if (!cls) return std::unexpected(cls.error());
  auto plugin = Plugin::Create(module, *cls);
  if (!plugin) return std::unexpected(plugin.error());
  auto setup = ApplySetup(**plugin, opts.setup);
  if (!setup) return std::unexpected(setup.error());
  auto schedule = AutomationSchedule::Resolve(**plugin, opts.automation, rate, opts.automationSource);
  if (!schedule) return std::unexpected(schedule.error());
  auto proc = Processor::Start(**plugin, rate, opts.block);
  if (!proc) return std::unexpected(proc.error());
  // Must be released before Teardown exists, because its destructor locks the same mutex on this
  // thread and would otherwise deadlock.
  lock.unlock();

  // Make sure the plug-in releases its processing state on every way out,
  // in host order: processing off, deactivate, terminate, release.
  struct Teardown {
    std::unique_ptr<Processor>& proc;
    std::unique_ptr<Plugin>& plugin;
    ~Teardown() {
      std::lock_guard lock(uiMutex());
      proc.reset();
      plugin.reset();
    }
  } teardown{*proc, *plugin};

  const int inCh = (*proc)->InputChannels();
  const int outCh = (*proc)->OutputChannels();
  // Mono files are let through because they feed every input channel, and a plug-in without inputs
  // ignores the file's channels. The check comes before the writer is created, so a refused file
  // doesn't get as far as the output.
  if (info.channels > 1 && inCh > 0 && info.channels > inCh) {
    return std::unexpected(base::Errorf("%q has %d channels, but the input of %q takes %d", input, info.channels,
                                        (*cls).name, inCh));
  }
  auto writer = AudioWriter::Create(output, outCh, rate, info.format, opts.format);
  if (!writer) return std::unexpected(writer.error());

  const auto started = std::chrono::steady_clock::now();
  Processor& p = **proc;
  const int block = opts.block;
  const int64_t latency = p.Latency();
  // A reported tail is rendered after the input (a tail that never ends is not).
  const int64_t tail = p.Tail() == abi::kInfiniteTail ? 0 : std::min<int64_t>(p.Tail(), int64_t{30} * rate);
  // The tail is capped at 30 seconds, which is 1440000 frames at 48000 Hz. Latency is left out of
  // the total because done counts only the frames that are kept.
  if (progress) progress->total += info.frames + tail;

  std::vector<float> in(static_cast<size_t>(block) * info.channels);
  std::vector<float> out(static_cast<size_t>(block) * outCh);
  std::vector<float*> inputs;
  for (int c = 0; c < inCh; ++c) inputs.push_back(p.In(c));
  std::vector<const float*> outputs;
  for (int c = 0; c < outCh; ++c) outputs.push_back(p.Out(c));
  ParameterChanges blockChanges;
  int64_t pos = 0;          // frames processed
  int64_t written = 0;      // frames written
  int64_t inputFrames = -1; // known once the reader is exhausted
  for (;;) {
    int n = block;
    int got = 0;
    if (inputFrames < 0) {
      auto r = reader->Read(in.data(), block);
      if (!r) return std::unexpected(r.error());
      got = static_cast<int>(*r);
      // A read shorter than the block marks the end. If the input is an exact multiple of the
      // block, the next read returns 0 and sets the length then: 1024 frames in blocks of 512 are
      // known after the third read.
      if (got < block) inputFrames = pos + got;
    }
    if (inputFrames >= 0) {
      // The plug-in runs on past the input by its latency, to push out the delayed samples, and by
      // the tail. Because pos + got never exceeds end, n always has room for the frames just read.
      int64_t end = inputFrames + latency + tail;
      if (pos >= end) break;
      n = static_cast<int>(std::min<int64_t>(block, end - pos));
    }
    // The main input: a mono file feeds every channel; missing channels are silent.
    Deinterleave(in.data(), info.channels, got, inputs, n);
    // Without this, the changes of the previous block would be sent again.
    blockChanges.Clear();
    // Schedule frames count from the start of the render, but the plug-in wants offsets within the
    // block: a change at 600 in the block that starts at 512 goes in at 88.
    schedule->TakeUntil(pos + n, [&](const Change& ch) {
      blockChanges.Add(ch.id, static_cast<int32_t>(std::max<int64_t>(0, ch.frame - pos)), ch.normalized);
    });
    if (base::Error err = p.Process(n, pos, blockChanges)) return std::unexpected(err);

    // Latency compensation: the first `latency` frames are the plug-in's delay.
    int skip = static_cast<int>(std::clamp<int64_t>(latency - pos, 0, n));
    int keep = n - skip;
    if (keep > 0) {
      Interleave(outputs, skip, keep, out.data());
      if (base::Error err = writer->Write(out.data(), keep)) return std::unexpected(err);
      written += keep;
    }
    // Advances by all frames processed, not just those kept, since pos follows the plug-in's
    // timeline.
    pos += n;
    if (progress) progress->done += keep;
  }
  // Reached only when every block has been processed and written; an error in the loop returns
  // without committing.
  if (base::Error err = writer->Commit()) return std::unexpected(err);
  RenderStats stats;
  if (!writer->Conversion().empty()) stats.warnings.push_back(writer->Conversion());
  // Full scale is 1.0, so a peak of 2.0 is reported as about 6.0 dB over.
  if (writer->Clipped() > 0) {
    stats.warnings.push_back(base::Format(
        "%s: the output clipped %d samples at full scale (peak %.1f dB over); lower the level or write float "
        "samples (--format float)",
        output, writer->Clipped(), 20 * std::log10(static_cast<double>(writer->ClippedPeak()))));
  }
  if (const std::string shortfall = reader->Shortfall(); !shortfall.empty()) {
    stats.warnings.push_back(shortfall + "; only that part was rendered");
  }
  // Whatever is still queued lies beyond the last block. Points that fall within the latency or
  // the tail have been applied, since the loop runs through both.
  if (!schedule->Done()) {
    const AutomationSchedule::Pending pending = schedule->PendingLines();
    auto where = [](const std::vector<int>& lines) {
      std::string text;
      // Lists at most 8 line numbers to keep the warning short; ten lines show the first 8 and
      // then "and 2 more".
      const size_t shown = std::min<size_t>(lines.size(), 8);
      for (size_t i = 0; i < shown; ++i) text += base::Format("%s%d", i ? ", " : "", lines[i]);
      if (shown < lines.size()) text += base::Format(" and %d more", static_cast<int64_t>(lines.size() - shown));
      return text;
    };
    if (!pending.unreached.empty()) {
      const char* format =
          pending.unreached.size() == 1
              ? "%s: %d automation change lies past the end of the input and was not applied (%s line %s)"
              : "%s: %d automation changes lie past the end of the input and were not applied (%s lines %s)";
      stats.warnings.push_back(base::Format(format, input, static_cast<int64_t>(pending.unreached.size()),
                                            opts.automationSource, where(pending.unreached)));
    }
    if (!pending.gliding.empty()) {
      const char* format =
          pending.gliding.size() == 1
              ? "%s: %d ramp arrives past the end of the input; it glided as far as the input goes (%s line %s)"
              : "%s: %d ramps arrive past the end of the input; they glided as far as the input goes (%s lines %s)";
      stats.warnings.push_back(base::Format(format, input, static_cast<int64_t>(pending.gliding.size()),
                                            opts.automationSource, where(pending.gliding)));
    }
  }
  // The loop stops exactly at end, so this equals the input length plus the tail.
  stats.frames = written;
  stats.rate = rate;
  stats.inputRate = info.rate;
  stats.inputFrames = inputFrames;
  stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  stats.latency = static_cast<uint32_t>(latency);
  stats.tail = static_cast<uint32_t>(tail);
  return stats;
}

}  // namespace tools::host
