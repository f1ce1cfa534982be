// A bank of program slots: memory slots of a fixed set of parameter values.
//
// Switching to another slot stores the current values into the slot being
// left and loads the target slot into the parameters. The slots are shared
// between the host's UI thread and the audio thread without locks: every cell
// is an atomic double image, a revision counter (odd while a writer stores into
// the slots) lets Save copy a consistent set, and Load swaps in a whole new
// array with one pointer store, so readers see either the old slots or the
// new ones entirely.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/error.h"
#include "tarvik/pkg/framework/param/param.h"
#include "tarvik/pkg/framework/state/io.h"

namespace programbank {

// "invalid program bank state": a blob of the wrong size, tag or values.
extern const base::Error ErrInvalidState;

// The initial normalized value of control c in slot s.
using DefaultFunc = std::function<double(int32_t slot, int32_t control)>;

class Bank {
 public:
  Bank(std::vector<tarvik::param::ParameterPtr> controls, int32_t count, const DefaultFunc& defaultValue);
  ~Bank();
  Bank(const Bank&) = delete;
  Bank& operator=(const Bank&) = delete;

  // Binds the program parameter: from then on it, not the last selection,
  // names the slot being left.
  void BindSelector(tarvik::param::ParameterPtr selector);

  // Stores the current values into the slot being left and loads slot index
  // into the parameters (no parameter observers run). Nothing for an index out
  // of range or equal to the slot being left. Allocates nothing and takes no
  // lock: it may run on the audio thread.
  void Select(int32_t index);

  // Writes the blob "PB01" followed by every cell's double, little-endian, in
  // one write call.
  base::Error Save(tarvik::state::Writer& w) const;
  // Reads a blob written by Save. An empty reader changes nothing; anything but
  // a complete blob with values in [0, 1] is ErrInvalidState and changes
  // nothing. The parameters and the last selection are not touched.
  base::Error Load(tarvik::state::Reader& r);

  int32_t Count() const noexcept { return count_; }
  int32_t Active() const noexcept { return active_.load(); }
  // The stored normalized value of a control in a slot (for inspection).
  double Value(int32_t slot, int32_t control) const;
  // Size of the blob Save writes.
  size_t BlobSize() const noexcept { return 4 + 8 * cells(); }

 private:
  struct slotValues;
  // Keeps the current slot array from being freed while it is read.
  class pin;

  size_t cells() const noexcept { return static_cast<size_t>(count_) * controls_.size(); }

  std::vector<tarvik::param::ParameterPtr> controls_;
  int32_t count_;
  std::atomic<tarvik::param::Parameter*> selector_{nullptr};
  std::vector<tarvik::param::ParameterPtr> selectorOwners_;
  std::atomic<int32_t> active_{0};
  std::atomic<slotValues*> slots_{nullptr};
  mutable std::atomic<int32_t> readers_{0};
};

}  // namespace programbank
