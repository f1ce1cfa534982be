#include "tarvik/pkg/framework/process/process.h"

#include <sys/mman.h>

#include <algorithm>

namespace tarvik::process {

double TransportInfo::GetSamplesPerBeat(double sampleRate) const noexcept {
  if (!HasTempo || !(Tempo > 0)) return 0;
  return 60.0 / Tempo * sampleRate;
}

uint32_t TransportNeeds(uint32_t reads) noexcept {
  uint32_t needs = reads & AllTransportNeeds;
  if (needs & (NeedContinuousTime | NeedMusicalTime)) needs |= NeedTransportState;
  if (needs & NeedMusicalTime) needs |= NeedTempo;
  return needs;
}

namespace {
// Wide enough for any room times any number of host points.
__extension__ typedef __int128 wide;
}  // namespace

void ChangeBudget::Count(int64_t points) noexcept {
  if (points <= 0) return;
  total_ += points;
  ++queues_;
  others_ += points - 1;
}

int64_t ChangeBudget::Keep(int64_t points) noexcept {
  if (points <= 0) return 0;
  if (total_ <= capacity_) return points;
  // More queues than room: each keeps its last point, and the context folds
  // what does not fit into the same parameter's stored change.
  if (queues_ >= capacity_) return 1;
  // The room beyond every queue's last point, given out by running share so
  // that the shares add up to exactly the room.
  const auto room = static_cast<wide>(capacity_ - queues_);
  othersSeen_ += points - 1;
  const auto upTo = static_cast<int64_t>(room * othersSeen_ / others_);
  const int64_t extra = upTo - othersKept_;
  othersKept_ = upTo;
  return 1 + extra;
}

namespace {
size_t changeCapacity(int maxBlockSize, const std::shared_ptr<param::Registry>& params) {
  const int blocks = std::clamp(maxBlockSize, minParameterChanges, maxParameterChanges);
  return static_cast<size_t>(std::max(blocks, params ? params->Count() : 0));
}
}  // namespace

Context::Context(int maxBlockSize, std::shared_ptr<param::Registry> params)
    : params_(std::move(params)),
      paramChanges_(changeCapacity(maxBlockSize, params_)),
      sortScratch_(paramChanges_.size()) {
  sampleIn_.reserve(maxScratchChannels);
  sampleOut_.reserve(maxScratchChannels);
  eventScratch_.reserve(eventScratchCapacity);
  dispatchScratch_.reserve(eventScratchCapacity);
}

Context::~Context() {
  if (scratch_ != nullptr) munmap(scratch_, 2 * scratchFloats_ * sizeof(float));
}

bool Context::mapScratch(size_t floats) noexcept {
  if (floats == 0) return true;
  // Without a reservation of swap: only the pages a processor touches are
  // ever backed, and it touches at most one block's worth.
  void* mem = mmap(nullptr, 2 * floats * sizeof(float), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mem == MAP_FAILED) return false;
  scratch_ = static_cast<float*>(mem);
  scratchFloats_ = floats;
  return true;
}

std::unique_ptr<Context> NewContext(int maxBlockSize, std::shared_ptr<param::Registry> params) {
  std::unique_ptr<Context> ctx(new Context(maxBlockSize, std::move(params)));
  if (!ctx->mapScratch(static_cast<size_t>(std::max(maxBlockSize, 0)))) return nullptr;
  return ctx;
}

MultiBusContext& NewMultiBusContext(Context& ctx, bus::Configuration busConfig) {
  auto buses = std::make_unique<MultiBusContext>();
  buses->Context = &ctx;
  buses->BusConfig = std::move(busConfig);
  ctx.Buses = std::move(buses);
  return *ctx.Buses;
}

void Context::SetNumSamples(int64_t n) noexcept {
  numSamples_ = std::max<int64_t>(n, 0);
  hasNumSamples_ = true;
}

int64_t Context::NumSamples() const noexcept {
  if (hasNumSamples_) return numSamples_;
  if (!Input.empty() && !Input.front().empty()) return static_cast<int64_t>(Input.front().size());
  if (!Output.empty()) return static_cast<int64_t>(Output.front().size());
  return 0;
}

void Context::AddParameterChange(uint32_t paramID, double value, int64_t sampleOffset) noexcept {
  if (static_cast<size_t>(changeCount_) < paramChanges_.size()) {
    paramChanges_[static_cast<size_t>(changeCount_++)] = ParameterChange{paramID, value, sampleOffset};
    return;
  }
  // Full: fold the change into the latest stored one of the same parameter,
  // which keeps that parameter's final value right at the cost of its ramp.
  for (int i = changeCount_ - 1; i >= 0; --i) {
    ParameterChange& c = paramChanges_[static_cast<size_t>(i)];
    if (c.ParamID == paramID) {
      c.Value = value;
      c.SampleOffset = sampleOffset;
      ++coalescedCount_;
      return;
    }
  }
  ++droppedCount_;
}

std::span<const ParameterChange> Context::GetParameterChanges() const noexcept {
  return std::span<const ParameterChange>(paramChanges_.data(), static_cast<size_t>(changeCount_));
}

void Context::ResetParameterChanges() noexcept {
  changeCount_ = 0;
  coalescedCount_ = 0;
  droppedCount_ = 0;
}

void Context::SortParameterChanges() noexcept {
  const size_t n = static_cast<size_t>(changeCount_);
  if (n < 2) return;
  ParameterChange* a = paramChanges_.data();
  // Host change lists are runs sorted per parameter, so check for the common
  // already-sorted case first.
  bool sorted = true;
  for (size_t i = 1; i < n && sorted; ++i) sorted = a[i - 1].SampleOffset <= a[i].SampleOffset;
  if (sorted) return;

  // Bottom-up merge sort through the preallocated scratch array: stable and
  // free of allocation (std::stable_sort may allocate a buffer).
  ParameterChange* src = a;
  ParameterChange* dst = sortScratch_.data();
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(lo + width, n);
      const size_t hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) dst[k++] = (src[j].SampleOffset < src[i].SampleOffset) ? src[j++] : src[i++];
      while (i < mid) dst[k++] = src[i++];
      while (j < hi) dst[k++] = src[j++];
    }
    std::swap(src, dst);
  }
  if (src != a) std::copy(src, src + n, a);
}

bool Context::ApplyParameterChange(const ParameterChange& change) const {
  if (!params_) return false;
  param::Parameter* p = params_->Find(change.ParamID);
  if (p == nullptr) return false;
  p->SetNormalized(change.Value);
  return true;
}

void Context::ClearAllEvents() { eventBuffer_.ClearAll(); }
void Context::ClearInputEvents() { eventBuffer_.ClearInput(); }
void Context::ClearOutputEvents() { eventBuffer_.ClearOutput(); }
void Context::AddInputEvent(const midi::Event& e) { eventBuffer_.AddInputEvent(e); }
void Context::AddOutputEvent(const midi::Event& e) { eventBuffer_.AddOutputEvent(e); }
std::vector<midi::Event>& Context::AppendInputEvents(std::vector<midi::Event>& dst) const {
  return eventBuffer_.AppendInputEvents(dst);
}
std::vector<midi::Event>& Context::AppendOutputEvents(std::vector<midi::Event>& dst) const {
  return eventBuffer_.AppendOutputEvents(dst);
}
void Context::ReserveOutputEvents(size_t count) { eventBuffer_.ReserveOutputEvents(count); }

void Context::Clear() noexcept {
  for (Channel& ch : Output) std::fill(ch.begin(), ch.end(), 0.0f);
}

void Context::ResetForBlock() {
  ResetParameterChanges();
  ClearAllEvents();
  Input.clear();
  Output.clear();
  if (Buses) {
    for (BusBuffers& b : Buses->InputBuses) b.Channels = {};
    for (BusBuffers& b : Buses->OutputBuses) b.Channels = {};
  }
}

}  // namespace tarvik::process
