/*
 * Keeps parameters by ID and in the order they were added, and offers locked and lock-free lookup.
 * Add takes mu_ exclusively and the other readers share it, while Find searches a table that is
 * not changed once published. A call to Add that registered something builds a new table and swaps
 * it in. Replaced tables stay in tables_ until the registry is destroyed, so a Find still working
 * on one does not read freed memory.
 */
#include <algorithm>
#include <mutex>

#include "base/format.h"
#include "tarvik/pkg/framework/param/param.h"

namespace tarvik::param {

std::shared_ptr<Registry> NewRegistry() { return std::make_shared<Registry>(); }

// IDs below `dense.size()` are looked up by index; the few beyond it (IDs far
// apart) in `sparse`, sorted by ID.
struct Registry::table {
  std::vector<Parameter*> dense;
  std::vector<std::pair<uint32_t, Parameter*>> sparse;
};

Registry::~Registry() {
  for (const table* t : tables_) delete t;
}

void Registry::publish() {
  auto t = std::make_unique<table>();
  // A direct index as long as it stays small next to the number of
  // parameters.
  const size_t limit = 4 * order_.size() + 64;
  // With the four IDs 10, 2, 7 and 5000000 the limit is 4 * 4 + 64 = 80: the first three give a
  // direct index of 11 slots, and the last goes to the sorted list.
  size_t denseSize = 0;
  for (uint32_t id : order_) {
    if (id < limit) denseSize = std::max<size_t>(denseSize, size_t{id} + 1);
  }
  t->dense.assign(denseSize, nullptr);
  for (uint32_t id : order_) {
    Parameter* p = params_.at(id).get();
    if (id < denseSize) {
      t->dense[id] = p;
    } else {
      t->sparse.emplace_back(id, p);
    }
  }
  std::sort(t->sparse.begin(), t->sparse.end());
  // If growing the list throws, t still frees the new table. Once it is in the list, t has to
  // release it, or it would be deleted twice.
  tables_.reserve(tables_.size() + 1);
  tables_.push_back(t.get());
  // Pairs with the acquire load in Find, so a reader that sees the pointer also sees the filled
  // table.
  table_.store(t.release(), std::memory_order_release);
}

base::Error Registry::Add(std::span<const ParameterPtr> params) {
  std::unique_lock lock(mu_);
  base::Error err;
  size_t added = 0;
  for (size_t i = 0; i < params.size(); ++i) {
    const ParameterPtr& p = params[i];
    if (!p) {
      err = base::Errorf("param: no parameter given at position %d", i);
      break;
    }
    if (params_.contains(p->ID)) {
      err = base::Errorf("%w: %d", ErrDuplicateID, p->ID);
      break;
    }
    params_.emplace(p->ID, p);
    order_.push_back(p->ID);
    ++added;
  }
  // Runs after an error too, because entries before the failing one stay registered.
  if (added > 0) publish();
  return err;
}

Parameter* Registry::Find(uint32_t id) const noexcept {
  const table* t = table_.load(std::memory_order_acquire);
  if (t == nullptr) return nullptr;
  if (id < t->dense.size()) return t->dense[id];
  auto it = std::lower_bound(t->sparse.begin(), t->sparse.end(), id,
                             [](const std::pair<uint32_t, Parameter*>& e, uint32_t v) { return e.first < v; });
  return it != t->sparse.end() && it->first == id ? it->second : nullptr;
}

base::Error Registry::Add(std::initializer_list<ParameterPtr> params) {
  return Add(std::span<const ParameterPtr>(params.begin(), params.size()));
}

ParameterPtr Registry::Get(uint32_t id) const { return GetOK(id).first; }

std::pair<ParameterPtr, bool> Registry::GetOK(uint32_t id) const {
  std::shared_lock lock(mu_);
  auto it = params_.find(id);
  if (it == params_.end()) return {nullptr, false};
  return {it->second, true};
}

std::pair<double, bool> Registry::GetNormalized(uint32_t id) const {
  // This copy keeps the parameter alive after the lock is dropped, so its value is read outside
  // the lock.
  ParameterPtr p;
  {
    std::shared_lock lock(mu_);
    auto it = params_.find(id);
    if (it == params_.end()) return {0.0, false};
    p = it->second;
  }
  return {p->GetNormalized(), true};
}

ParameterPtr Registry::GetByIndex(int32_t index) const {
  std::shared_lock lock(mu_);
  if (index < 0 || static_cast<size_t>(index) >= order_.size()) return nullptr;
  return params_.at(order_[static_cast<size_t>(index)]);
}

int32_t Registry::Count() const {
  std::shared_lock lock(mu_);
  return static_cast<int32_t>(order_.size());
}

std::vector<ParameterPtr> Registry::All() const {
  std::shared_lock lock(mu_);
  std::vector<ParameterPtr> out;
  out.reserve(order_.size());
  for (uint32_t id : order_) out.push_back(params_.at(id));
  return out;
}

}  // namespace tarvik::param
