/*
 * Connects one plug-in editor with the host's view object in both directions. createViewBridge
 * builds the bridge and registers it under a handle, through which viewBridge finds it again; the
 * editor's resize, timer and dirty requests come back through callbacks that hold weak references.
 * The attachment state decides what is accepted: wheel, key and focus input reaches the editor
 * only while attached, and timers start only while attaching or attached. rect is the size
 * reported to the host, and native, set last and cleared first, opens and closes the way to the
 * host.
 */
#include "tarvik/pkg/plugin/view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fault.h"
#include "base/format.h"
#include "tarvik/pkg/plugin/component.h"
#include "tarvik/pkg/vst3/errors.h"

namespace tarvik::plugin {

namespace {

bool fits32(int64_t v) { return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max(); }

}  // namespace

base::Error editorViewBridge::requestResize(EditorSize size) {
  if (native == nullptr) return vst3::ErrNotImplemented;
  const int64_t right = int64_t{rect.left} + size.Width;
  const int64_t bottom = int64_t{rect.top} + size.Height;
  // The edges are summed in 64 bits so that this test can see an overflow: left 2147483000 plus
  // width 1000 is 2147484000, above the 32-bit maximum of 2147483647, and is refused before the
  // narrowing casts.
  if (size.Width <= 0 || size.Height <= 0 || !fits32(right) || !fits32(bottom)) return vst3::ErrInvalidArgument;
  abi::ViewRect wanted{rect.left, rect.top, static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
  // The host answers through onSize; the size agreed so far stays until then.
  abi::tresult r = host->requestResize(native, &wanted);
  if (r != abi::kResultOk) return base::Errorf("host resizeView returned %d", r);
  return {};
}

std::expected<StopTimerFunc, base::Error> editorViewBridge::startTimer(std::chrono::nanoseconds interval,
                                                                       std::function<void()> tickFunc) {
  if (!tickFunc || interval <= std::chrono::nanoseconds::zero()) return std::unexpected(vst3::ErrInvalidArgument);
  // Attaching counts because an editor may start its timers from inside Attach. Removing does not,
  // so no timer can join the list after removeSteps has emptied it.
  if (native == nullptr || (attachment != editorAttaching && attachment != editorAttached))
    return std::unexpected(vst3::ErrNotImplemented);
  // A tick comes from the host's run loop on its UI thread, outside any call
  // of the host's: the moment to tell it of values a program changed.
  std::weak_ptr<componentWrapper> instance = owner;
  // The instance is held weakly, so a running timer does not keep it alive; once it is gone only
  // the editor's own tick runs.
  auto tellThenTick = [instance, tick = std::move(tickFunc)] {
    if (auto w = instance.lock()) w->component->tellOwedEdits();
    tick();
  };
  const uintptr_t tickHandle = handles().add(std::make_shared<tickHolder>(std::move(tellThenTick)));
  // Whole milliseconds, rounded up (without overflowing for huge intervals).
  const auto ms = static_cast<uint64_t>(interval / std::chrono::milliseconds(1) +
                                        (interval % std::chrono::milliseconds(1) != std::chrono::nanoseconds::zero()));
  // An interval of 1.5 ms gives 1 + 1 = 2 and one of 1 ns gives 0 + 1 = 1, so the host is never
  // asked for a period of zero.
  void* timer = host->startTimer(native, tickHandle, ms);
  if (timer == nullptr) {
    // Without a host timer there will be no stop function to take the handle back, so it is
    // removed here.
    handles().remove(tickHandle);
    return std::unexpected(vst3::ErrNotImplemented);
  }
  auto record = std::make_shared<editorTimer>();
  const viewHostCalls* calls = host;
  // Captures the call table and the timer but not the bridge or the record, so it forms no
  // ownership cycle and still works after destroy has cleared native. The host's timer ends before
  // its handle goes.
  record->stop = [calls, timer, tickHandle] {
    calls->stopTimer(timer);
    handles().remove(tickHandle);
  };
  timers.push_back(record);
  std::weak_ptr<editorViewBridge> weak = weak_from_this();
  return StopTimerFunc([weak, record] {
    auto self = weak.lock();
    if (!self) return;
    // Being in the list is what marks a timer as running. A second call, or one after stopTimers,
    // finds no record and so cannot stop the host's timer twice.
    auto it = std::find(self->timers.begin(), self->timers.end(), record);
    if (it == self->timers.end()) return;  // stopped already
    self->timers.erase(it);
    record->stop();
  });
}

void editorViewBridge::stopTimers() {
  while (!timers.empty()) {
    // The record leaves the list before its stop runs, so the editor's own stop function can no
    // longer find it; the local pointer keeps it alive until stop returns.
    std::shared_ptr<editorTimer> t = timers.back();
    timers.pop_back();
    t->stop();
  }
}

abi::tresult editorViewBridge::isPlatformTypeSupported(const char* type) {
  if (type == nullptr) return abi::kResultFalse;
  return view->SupportsPlatform(type) ? abi::kResultTrue : abi::kResultFalse;
}

abi::tresult editorViewBridge::attached(void* parent, const char* type) {
  if (parent == nullptr || type == nullptr) return abi::kInvalidArgument;
  component->trace("IPlugView.attached");
  if (attachment != editorDetached || !view->SupportsPlatform(type)) return abi::kResultFalse;
  // Set before Attach so that startTimer accepts requests the editor makes during that call, and
  // so that a nested attached call is refused.
  attachment = editorAttaching;
  base::Error err;
  try {
    err = view->Attach(type, reinterpret_cast<uintptr_t>(parent));
  } catch (...) {
    // Attach may have started timers before it failed; left alone they would go on ticking for an
    // editor that is not attached.
    stopTimers();
    attachment = editorDetached;
    throw;
  }
  if (err) {
    stopTimers();
    attachment = editorDetached;
    return abi::kResultFalse;
  }
  attachment = editorAttached;
  // A scale set before attaching made the editor ask the host for its size
  // during Attach. Unless the host answered with onSize, the size to report
  // is what the editor settled on: the scaled size when the host took the
  // request, its present size when the host refused.
  if (scaledRect) {
    takeWantedSize();
    scaledRect = false;
  }
  return abi::kResultTrue;
}

void editorViewBridge::removeSteps() {
  // The order matters: the new state blocks further timers, the running ones stop, and only then
  // is the editor told to remove itself. It ends detached even when Remove throws, so a later
  // attach is possible.
  attachment = editorRemoving;
  stopTimers();
  try {
    view->Remove();
  } catch (...) {
    attachment = editorDetached;
    throw;
  }
  attachment = editorDetached;
}

abi::tresult editorViewBridge::removed() {
  component->trace("IPlugView.removed");
  // A repeated call, or one while attaching or removing, changes nothing, so Remove runs once for
  // each successful attach.
  if (attachment != editorAttached) return abi::kResultFalse;
  removeSteps();
  return abi::kResultTrue;
}

abi::tresult editorViewBridge::onWheel(float distance) {
  if (attachment != editorAttached || input == nullptr) return abi::kResultFalse;
  return input->OnWheel(distance) ? abi::kResultTrue : abi::kResultFalse;
}

abi::tresult editorViewBridge::onKey(char16_t key, int16_t keyCode, int16_t modifiers, bool down) {
  if (attachment != editorAttached || input == nullptr) return abi::kResultFalse;
  return input->OnKey(EditorKey{key, keyCode, modifiers}, down) ? abi::kResultTrue : abi::kResultFalse;
}

abi::tresult editorViewBridge::onFocus(bool focused) {
  if (attachment != editorAttached || input == nullptr) return abi::kResultFalse;
  input->OnFocus(focused);
  return abi::kResultOk;
}

abi::tresult editorViewBridge::getSize(abi::ViewRect* out) {
  if (out == nullptr) return abi::kInvalidArgument;
  *out = rect;
  return abi::kResultOk;
}

abi::tresult editorViewBridge::onSize(const abi::ViewRect* size) {
  if (size == nullptr) return abi::kInvalidArgument;
  const int64_t w = int64_t{size->right} - size->left;
  const int64_t h = int64_t{size->bottom} - size->top;
  // Taken in 64 bits, an inverted rectangle shows up as a negative size and an extreme one as out
  // of range, instead of wrapping to something plausible.
  if (!fits32(w) || !fits32(h) || w <= 0 || h <= 0) return abi::kInvalidArgument;
  // Resize returns an error, so true means the editor refused; rect then keeps the last accepted
  // size.
  if (view->Resize(EditorSize{static_cast<int32_t>(w), static_cast<int32_t>(h)})) return abi::kResultFalse;
  rect = *size;
  // The host has now named a size itself, so attached must not replace it with the editor's wish.
  scaledRect = false;
  return abi::kResultOk;
}

abi::tresult editorViewBridge::canResize() { return resizable != nullptr ? abi::kResultTrue : abi::kResultFalse; }

abi::tresult editorViewBridge::checkSizeConstraint(abi::ViewRect* r) {
  if (r == nullptr) return abi::kInvalidArgument;
  const int64_t w = int64_t{r->right} - r->left;
  const int64_t h = int64_t{r->bottom} - r->top;
  if (!fits32(w) || !fits32(h)) return abi::kInvalidArgument;
  if (resizable == nullptr) return abi::kResultFalse;
  // The top-left corner stays and only the far edges move: for 10, 20, 110, 70 the editor is asked
  // about 100 x 50, and an answer of 120 x 60 gives right 130 and bottom 80.
  EditorSize s = resizable->ConstrainSize(EditorSize{static_cast<int32_t>(w), static_cast<int32_t>(h)});
  if (s.Width < 1 || s.Height < 1) return abi::kResultFalse;
  const int64_t right = int64_t{r->left} + s.Width;
  const int64_t bottom = int64_t{r->top} + s.Height;
  if (!fits32(right) || !fits32(bottom)) return abi::kResultFalse;
  r->right = static_cast<int32_t>(right);
  r->bottom = static_cast<int32_t>(bottom);
  return abi::kResultOk;
}

abi::tresult editorViewBridge::setContentScaleFactor(float factor) {
  // Written as a negation so that NaN, which fails every comparison, is refused along with zero
  // and negative factors.
  if (!(factor > 0) || !std::isfinite(factor)) return abi::kInvalidArgument;
  if (scalable == nullptr || scalable->SetScaleFactor(factor)) return abi::kResultFalse;
  // Hosts set the scale before attaching and then size their window from
  // getSize, so a detached view reports the scaled size at once. An attached
  // editor asks the host instead, which answers with onSize.
  if (attachment == editorDetached && takeWantedSize()) scaledRect = true;
  return abi::kResultOk;
}

bool editorViewBridge::takeWantedSize() {
  const EditorSize size = view->InitialSize();
  const int64_t right = int64_t{rect.left} + size.Width;
  const int64_t bottom = int64_t{rect.top} + size.Height;
  // Both edges are checked before either is written, so an unusable size leaves rect as it was.
  if (size.Width < 1 || size.Height < 1 || !fits32(right) || !fits32(bottom)) return false;
  rect.right = static_cast<int32_t>(right);
  rect.bottom = static_cast<int32_t>(bottom);
  return true;
}

void editorViewBridge::destroy() {
  // From here on no resize or timer request can reach the host.
  native = nullptr;
  if (attachment == editorAttached) removeSteps();
  // Covers timers left in any state other than attached; after removeSteps the list is already
  // empty.
  stopTimers();
}

uintptr_t createViewBridge(uintptr_t instance, void* native, bool* scalable, const viewHostCalls* host) {
  componentLookup found(instance);
  if (!found) return 0;
  componentImpl& c = *found->component;
  c.trace("IEditController.createView");
  if (c.editorProvider == nullptr) return 0;
  auto bridge = std::make_shared<editorViewBridge>();
  bridge->owner = found->shared_from_this();
  bridge->component = &c;
  bridge->host = host;
  // The bridge owns the editor, and the editor may keep these callbacks. Strong references in them
  // would form a cycle that keeps both alive for good.
  std::weak_ptr<editorViewBridge> weak = bridge;
  std::weak_ptr<componentWrapper> wrapper = bridge->owner;
  EditorContext ctx(
      EditorParameters(bridge->owner),
      [weak](EditorSize size) -> base::Error {
        auto b = weak.lock();
        if (!b) return vst3::ErrNotImplemented;
        return b->requestResize(size);
      },
      [weak](std::chrono::nanoseconds interval, std::function<void()> tickFunc) -> std::expected<StopTimerFunc, base::Error> {
        auto b = weak.lock();
        if (!b) return std::unexpected(vst3::ErrNotImplemented);
        return b->startTimer(interval, std::move(tickFunc));
      },
      [wrapper]() -> base::Error {
        auto w = wrapper.lock();
        if (!w) return vst3::ErrNotImplemented;
        return w->markEditorDirty();
      });
  // native is still null during this call, so a resize or timer request made from the editor's
  // construction gets ErrNotImplemented.
  std::shared_ptr<EditorView> view = c.editorProvider->CreateEditor(std::move(ctx));
  if (!view) return 0;
  const EditorSize size = view->InitialSize();
  if (size.Width < 1 || size.Height < 1) return 0;
  bridge->view = view;
  bridge->rect = abi::ViewRect{0, 0, size.Width, size.Height};
  // Optional abilities are found by cast and stay null when the editor lacks them, which is what
  // the host calls test. The raw pointers stay valid because the bridge holds view.
  bridge->input = dynamic_cast<EditorInput*>(view.get());
  bridge->resizable = dynamic_cast<ResizableEditor*>(view.get());
  bridge->scalable = dynamic_cast<ScalableEditor*>(view.get());
  *scalable = bridge->scalable != nullptr;
  bridge->native = native;
  return handles().add(bridge);
}

std::shared_ptr<editorViewBridge> viewBridge(uintptr_t handle) {
  auto b = handles().getAs<editorViewBridge>(handle);
  if (!b) base::Panic(base::Format("view handle %d is not registered", handle));
  return b;
}

void tick(uintptr_t tickHandle) {
  auto t = handles().getAs<tickHolder>(tickHandle);
  // The local pointer keeps the holder alive during the call, even if the tick stops its own timer
  // and so removes the handle.
  if (t && t->tick) t->tick();
}

}  // namespace tarvik::plugin
