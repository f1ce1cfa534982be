/*
 * Keeps the program slots as one array of atomic 64-bit double images, laid out slot by slot, and
 * moves values between it and the live parameters. Select writes into the current array between
 * two revision steps, Save copies it and retries until no step fell in between, and Load builds a
 * new array and swaps it in. Each access to the current array goes through a pin, which is what
 * Load waits for before it frees the old one.
 */
#include "internal/programbank/programbank.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <thread>

namespace programbank {

const base::Error ErrInvalidState = base::Error::New("invalid program bank state");

namespace {
constexpr uint8_t tag[4] = {'P', 'B', '0', '1'};

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }
double value(uint64_t b) { return std::bit_cast<double>(b); }

void putLE(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t getLE(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}
}  // namespace

struct Bank::slotValues {
  explicit slotValues(size_t n) : values(new std::atomic<uint64_t>[n]) {}
  std::atomic<uint64_t> revision{0};
  std::unique_ptr<std::atomic<uint64_t>[]> values;
};

// Readers announce themselves before they load the pointer; Load frees a
// replaced array only once no reader is left, so a reader never touches freed
// memory. Readers only count, they never wait.
class Bank::pin {
 public:
  explicit pin(const Bank& b) : b_(b) {
    b_.readers_.fetch_add(1);
    s_ = b_.slots_.load();
  }
  ~pin() { b_.readers_.fetch_sub(1); }
  slotValues& operator*() const { return *s_; }
  slotValues* operator->() const { return s_; }

 private:
  const Bank& b_;
  slotValues* s_;
};

Bank::Bank(std::vector<tarvik::param::ParameterPtr> controls, int32_t count, const DefaultFunc& defaultValue)
    : controls_(std::move(controls)), count_(count < 0 ? 0 : count) {
  // A negative count has become 0 by now, which gives a bank without cells and a blob of just the
  // 4 tag bytes.
  auto* s = new slotValues(cells());
  const int32_t n = static_cast<int32_t>(controls_.size());
  for (int32_t slot = 0; slot < count_; ++slot) {
    for (int32_t c = 0; c < n; ++c) s->values[slot * n + c].store(bits(defaultValue(slot, c)));
  }
  slots_.store(s);
}

Bank::~Bank() { delete slots_.load(); }

void Bank::BindSelector(tarvik::param::ParameterPtr selector) {
  // selector_ is a bare pointer that Select may be using on another thread, so each selector ever
  // bound is kept alive here.
  selectorOwners_.push_back(selector);
  selector_.store(selector.get());
}

void Bank::Select(int32_t index) {
  if (index < 0 || index >= count_) return;
  int32_t previous = active_.exchange(index);
  // The program parameter still names the slot being left: the caller moves
  // it only after the switch.
  if (tarvik::param::Parameter* sel = selector_.load()) previous = static_cast<int32_t>(std::trunc(sel->GetPlain()));
  if (index == previous) return;

  pin s(*this);
  const size_t n = controls_.size();
  if (previous >= 0 && previous < count_) {
    s->revision.fetch_add(1);  // odd: a copy taken now is not consistent
    for (size_t c = 0; c < n; ++c) s->values[previous * n + c].store(bits(controls_[c]->GetNormalized()));
    s->revision.fetch_add(1);
  }
  // Only reads the slots, so the revision stays even and a running Save need not start again.
  for (size_t c = 0; c < n; ++c) controls_[c]->SetNormalized(value(s->values[index * n + c].load()));
}

double Bank::Value(int32_t slot, int32_t control) const {
  pin s(*this);
  return value(s->values[static_cast<size_t>(slot) * controls_.size() + control].load());
}

base::Error Bank::Save(tarvik::state::Writer& w) const {
  std::vector<uint8_t> blob(BlobSize());
  std::memcpy(blob.data(), tag, 4);
  {
    // The pin ends with this block, before the write: a slow writer must not keep Load spinning.
    pin s(*this);
    for (;;) {
      uint64_t rev = s->revision.load();
      while (rev & 1) {
        std::this_thread::yield();
        rev = s->revision.load();
      }
      for (size_t i = 0; i < cells(); ++i) putLE(&blob[4 + 8 * i], s->values[i].load());
      // If the copy began at revision 4 and a switch ran meanwhile, the revision is now 6 and the
      // copy starts over.
      if (s->revision.load() == rev) break;
    }
  }
  return tarvik::state::WriteFull(w, blob);
}

base::Error Bank::Load(tarvik::state::Reader& r) {
  // Asks for one byte more than a blob holds, so that trailing data shows up as a wrong size.
  auto data = tarvik::state::ReadAtMost(r, BlobSize() + 1);
  if (!data) return data.error();
  if (data->empty()) return {};
  if (data->size() != BlobSize() || std::memcmp(data->data(), tag, 4) != 0) return ErrInvalidState;
  auto* fresh = new slotValues(cells());
  for (size_t i = 0; i < cells(); ++i) {
    const uint64_t b = getLE(&(*data)[4 + 8 * i]);
    const double v = value(b);
    // Written as a negation so that NaN, which fails both comparisons, is refused too.
    if (!(v >= 0 && v <= 1)) {
      delete fresh;
      return ErrInvalidState;
    }
    fresh->values[i].store(b);
  }
  // Swap first, then wait: a reader arriving later gets the new array, so only those already
  // counted can hold the old one. A thread must not call Load while it holds a pin, as the count
  // would never reach 0.
  slotValues* old = slots_.exchange(fresh);
  while (readers_.load() != 0) std::this_thread::yield();
  delete old;
  return {};
}

}  // namespace programbank
