/*
 * Carries an editor's requests to the instance and the host. Parameter calls first resolve the id
 * through the wrapper's component and its registry, then report to the notifier if there is one
 * and otherwise to the wrapper. Resize, timer and dirty requests go to the functions the context
 * was built with; an empty one gives a "not implemented" error.
 */
#include "tarvik/pkg/plugin/editor.h"

#include <cmath>

#include "tarvik/pkg/plugin/component.h"
#include "tarvik/pkg/vst3/errors.h"

namespace tarvik::plugin {

namespace {
param::ParameterPtr lookup(const std::shared_ptr<componentWrapper>& w, uint32_t id) {
  if (!w || !w->component) return nullptr;
  auto reg = w->component->parameterRegistry();
  return reg ? (*reg)->Get(id) : nullptr;
}
}  // namespace

std::pair<double, bool> EditorParameters::Normalized(uint32_t id) const {
  param::ParameterPtr p = lookup(wrapper, id);
  if (!p) return {0, false};
  return {p->GetNormalized(), true};
}

base::Error EditorParameters::BeginEdit(uint32_t id) const {
  if (!lookup(wrapper, id)) return vst3::ErrInvalidArgument;
  if (notifier) {
    notifier->BeginEdit(id);
  } else {
    wrapper->notifyParamBeginEdit(id);
  }
  return {};
}

base::Error EditorParameters::PerformEdit(uint32_t id, double normalized) const {
  // A successful lookup also proves wrapper and its component non-null for the lines below. NaN
  // has to be refused here because std::clamp would pass it on unchanged.
  if (!lookup(wrapper, id) || !std::isfinite(normalized)) return vst3::ErrInvalidArgument;
  const double value = std::clamp(normalized, 0.0, 1.0);
  // The instance takes the value before anyone is notified; if it fails, no perform is reported.
  if (base::Error err = wrapper->component->SetParamNormalizedFromEditor(id, value)) return err;
  if (notifier) {
    notifier->PerformEdit(id, value);
  } else {
    wrapper->notifyParamPerformEdit(id, value);
  }
  return {};
}

base::Error EditorParameters::EndEdit(uint32_t id) const {
  if (!lookup(wrapper, id)) return vst3::ErrInvalidArgument;
  if (notifier) {
    notifier->EndEdit(id);
  } else {
    wrapper->notifyParamEndEdit(id);
  }
  return {};
}

base::Error EditorContext::RequestResize(EditorSize size) const {
  if (!resize) return vst3::ErrNotImplemented;
  return resize(size);
}

std::expected<StopTimerFunc, base::Error> EditorContext::StartTimer(std::chrono::nanoseconds interval,
                                                                    std::function<void()> tick) const {
  if (!startTimer) return std::unexpected(vst3::ErrNotImplemented);
  return startTimer(interval, std::move(tick));
}

base::Error EditorContext::MarkDirty() const {
  if (!markDirty) return vst3::ErrNotImplemented;
  return markDirty();
}

}  // namespace tarvik::plugin
