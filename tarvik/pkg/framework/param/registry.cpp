#include <mutex>

#include "base/format.h"
#include "tarvik/pkg/framework/param/param.h"

namespace tarvik::param {

std::shared_ptr<Registry> NewRegistry() { return std::make_shared<Registry>(); }

base::Error Registry::Add(std::span<const ParameterPtr> params) {
  std::unique_lock lock(mu_);
  for (size_t i = 0; i < params.size(); ++i) {
    const ParameterPtr& p = params[i];
    if (!p) return base::Errorf("param: no parameter given at position %d", i);
    if (params_.contains(p->ID)) return base::Errorf("%w: %d", ErrDuplicateID, p->ID);
    params_.emplace(p->ID, p);
    order_.push_back(p->ID);
  }
  return {};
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
