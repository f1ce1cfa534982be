// The UI side: the class's editor embedded in the host's window.
//
// The UI holds an instance of its own (never the plug-in's: it talks to the
// plug-in only through ports) and gives the editor that instance's
// parameters. Port events from the host set them, as the host's parameter
// calls do in a VST 3 host; the editor's edits set them and go to the host as
// port writes, each gesture between a touch and a release when the host
// offers touch. While a gesture runs, the host's echoes of its own writes are
// left alone, so they cannot pull the dial back.
//
// The editor's timer runs from the host's idle calls.

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>

#include "base/fault.h"
#include "base/log.h"
#include "tarvik/pkg/lv2/bridge.h"
#include "tarvik/pkg/plugin/component.h"
#include "tarvik/pkg/plugin/editor.h"
#include "tarvik/pkg/vst3/errors.h"

namespace tarvik::lv2 {

namespace {

constexpr const char* x11Platform = "X11EmbedWindowID";

class uiInstance;

// The editor's edits, passed on to the UI while it exists.
class editSink final : public plugin::EditNotifier {
 public:
  uiInstance* owner = nullptr;
  void BeginEdit(uint32_t id) override;
  void PerformEdit(uint32_t id, double normalized) override;
  void EndEdit(uint32_t id) override;
};

class uiInstance {
 public:
  LV2UI_Write_Function write = nullptr;
  LV2UI_Controller controller = nullptr;
  const LV2UI_Touch* touch = nullptr;
  const LV2UI_Resize* resize = nullptr;
  LV2_URID scaleFactorKey = 0, floatType = 0;

  std::shared_ptr<plugin::componentWrapper> shadow;
  Layout layout;
  std::vector<bool> grabbed;  // per port: a gesture of the editor runs
  std::shared_ptr<editSink> sink = std::make_shared<editSink>();
  std::shared_ptr<plugin::EditorView> view;

  std::function<void()> tick;
  std::chrono::nanoseconds interval{0};
  std::chrono::steady_clock::time_point lastTick{};
  uint64_t timerGeneration = 0;

  ~uiInstance() {
    sink->owner = nullptr;
    if (view) view->Remove();
    view.reset();
    if (shadow) shadow->component->terminateOnce();
  }

  // The port of a parameter, or -1.
  int32_t portOf(uint32_t id) const {
    for (const Port& p : layout.ports) {
      if (p.kind == Port::Control && p.parameter->ID == id) return static_cast<int32_t>(p.index);
    }
    return -1;
  }

  base::Error requestResize(plugin::EditorSize size) {
    if (resize == nullptr || resize->ui_resize == nullptr) return vst3::ErrNotImplemented;
    if (size.Width <= 0 || size.Height <= 0) return vst3::ErrInvalidArgument;
    if (int r = resize->ui_resize(resize->handle, size.Width, size.Height); r != 0)
      return base::Errorf("host ui_resize returned %d", r);
    // The host sizes its container to the request; the view takes the size
    // as a VST 3 view takes the host's onSize.
    if (view) return view->Resize(size);
    return {};
  }

  std::expected<plugin::StopTimerFunc, base::Error> startTimer(std::chrono::nanoseconds every,
                                                                std::function<void()> f) {
    if (!f || every <= std::chrono::nanoseconds(0)) return std::unexpected(vst3::ErrInvalidArgument);
    tick = std::move(f);
    interval = every;
    lastTick = std::chrono::steady_clock::now();
    const uint64_t generation = ++timerGeneration;
    return plugin::StopTimerFunc([this, generation] {
      if (timerGeneration == generation) tick = nullptr;
    });
  }

  void setScale(const LV2_Options_Option* options) {
    auto* scalable = dynamic_cast<plugin::ScalableEditor*>(view.get());
    if (options == nullptr || scalable == nullptr || scaleFactorKey == 0) return;
    for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
      if (o->key == scaleFactorKey && o->type == floatType && o->size == sizeof(float) && o->value != nullptr) {
        if (base::Error err = scalable->SetScaleFactor(*static_cast<const float*>(o->value)))
          base::Diagf("editor scale: %v", err);
      }
    }
  }

  void portEvent(uint32_t index, uint32_t size, uint32_t format, const void* buffer) {
    if (format != 0 || size != sizeof(float) || buffer == nullptr || index >= layout.ports.size()) return;
    const Port& port = layout.ports[index];
    if (port.kind != Port::Control || grabbed[index]) return;
    const float v = *static_cast<const float*>(buffer);
    param::Parameter& p = *port.parameter;
    if (!std::isfinite(v) || static_cast<float>(p.GetPlain()) == v) return;
    plugin::componentImpl& c = *shadow->component;
    if (c.programs && port.parameter == c.programs->parameter) {
      // The host's program port: the plug-in switched programs; what the
      // other ports hold now the host tells in their own events.
      p.SetPlain(v);
      return;
    }
    c.SetParamNormalized(p.ID, p.Normalize(v));
  }

  int idle() {
    auto* native = dynamic_cast<plugin::NativeWindowEditor*>(view.get());
    if (native == nullptr || native->NativeWindow() == 0) return 1;  // the editor went with its window
    const auto now = std::chrono::steady_clock::now();
    if (tick && now - lastTick >= interval) {
      lastTick = now;
      auto f = tick;  // the tick may stop its own timer
      f();
    }
    return 0;
  }
};

void editSink::BeginEdit(uint32_t id) {
  if (owner == nullptr) return;
  const int32_t port = owner->portOf(id);
  if (port < 0) return;
  owner->grabbed[static_cast<size_t>(port)] = true;
  if (owner->touch != nullptr && owner->touch->touch != nullptr)
    owner->touch->touch(owner->touch->handle, static_cast<uint32_t>(port), true);
}

void editSink::PerformEdit(uint32_t id, double normalized) {
  if (owner == nullptr) return;
  const int32_t port = owner->portOf(id);
  if (port < 0) return;
  const auto v = static_cast<float>(owner->layout.ports[static_cast<size_t>(port)].parameter->Denormalize(normalized));
  owner->write(owner->controller, static_cast<uint32_t>(port), sizeof v, 0, &v);
}

void editSink::EndEdit(uint32_t id) {
  if (owner == nullptr) return;
  const int32_t port = owner->portOf(id);
  if (port < 0) return;
  owner->grabbed[static_cast<size_t>(port)] = false;
  if (owner->touch != nullptr && owner->touch->touch != nullptr)
    owner->touch->touch(owner->touch->handle, static_cast<uint32_t>(port), false);
}

const lv2Class* classOfUI(const LV2UI_Descriptor* d) {
  for (const auto& c : classTable()) {
    if (&c->ui == d) return c.get();
  }
  return nullptr;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor* d, const char* pluginURI, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
  try {
    const lv2Class* cls = classOfUI(d);
    if (cls == nullptr || write == nullptr || widget == nullptr) return nullptr;
    if (pluginURI == nullptr || cls->names.Plugin != pluginURI) return nullptr;
    const void* parent = feature(features, LV2_UI__parent);
    if (parent == nullptr) {
      base::Diagf("%s: the host gives the UI no parent window", cls->info.Name);
      return nullptr;
    }
    auto ui = std::make_unique<uiInstance>();
    ui->write = write;
    ui->controller = controller;
    ui->touch = static_cast<const LV2UI_Touch*>(feature(features, LV2_UI__touch));
    ui->resize = static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize));
    if (const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map))) {
      ui->scaleFactorKey = map->map(map->handle, LV2_UI__scaleFactor);
      ui->floatType = map->map(map->handle, LV2_ATOM__Float);
    }

    ui->shadow = plugin::newInstance(*cls->plugin);
    if (!ui->shadow) return nullptr;
    plugin::componentImpl& c = *ui->shadow->component;
    if (base::Error err = c.Initialize()) {
      base::Diagf("%s UI: %v", cls->info.Name, err);
      return nullptr;
    }
    auto reg = c.parameterRegistry();
    if (!reg || c.editorProvider == nullptr) return nullptr;
    ui->layout = NewLayout(c.processorPtr()->GetBuses().get(), **reg);
    ui->grabbed.assign(ui->layout.ports.size(), false);
    ui->sink->owner = ui.get();

    uiInstance* self = ui.get();
    plugin::EditorContext context(
        plugin::EditorParameters(ui->shadow, ui->sink),
        [self](plugin::EditorSize size) { return self->requestResize(size); },
        [self](std::chrono::nanoseconds every, std::function<void()> f) { return self->startTimer(every, std::move(f)); },
        nullptr);
    ui->view = c.editorProvider->CreateEditor(std::move(context));
    if (!ui->view || !ui->view->SupportsPlatform(x11Platform)) return nullptr;
    ui->setScale(static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options)));
    if (base::Error err = ui->view->Attach(x11Platform, reinterpret_cast<uintptr_t>(parent))) {
      base::Diagf("%s UI: %v", cls->info.Name, err);
      return nullptr;
    }
    auto* native = dynamic_cast<plugin::NativeWindowEditor*>(ui->view.get());
    if (native == nullptr || native->NativeWindow() == 0) return nullptr;
    *widget = reinterpret_cast<LV2UI_Widget>(native->NativeWindow());
    // The host learns the editor's size; a scaled editor asked for its own
    // while attaching.
    const plugin::EditorSize size = ui->view->InitialSize();
    if (ui->resize != nullptr && ui->resize->ui_resize != nullptr)
      ui->resize->ui_resize(ui->resize->handle, size.Width, size.Height);
    return ui.release();
  } catch (...) {
    base::LogPanic("lv2ui.instantiate");
    return nullptr;
  }
}

void cleanup(LV2UI_Handle h) {
  try {
    delete static_cast<uiInstance*>(h);
  } catch (...) {
    base::LogPanic("lv2ui.cleanup");
  }
}

void portEvent(LV2UI_Handle h, uint32_t index, uint32_t size, uint32_t format, const void* buffer) {
  try {
    static_cast<uiInstance*>(h)->portEvent(index, size, format, buffer);
  } catch (...) {
    base::LogPanic("lv2ui.port_event");
  }
}

int idle(LV2UI_Handle h) {
  try {
    return static_cast<uiInstance*>(h)->idle();
  } catch (...) {
    base::LogPanic("lv2ui.idle");
    return 1;
  }
}

uint32_t optionsGet(LV2_Handle, LV2_Options_Option*) { return LV2_OPTIONS_ERR_UNKNOWN; }

uint32_t optionsSet(LV2_Handle h, const LV2_Options_Option* options) {
  try {
    static_cast<uiInstance*>(h)->setScale(options);
  } catch (...) {
    base::LogPanic("lv2ui.options.set");
  }
  return LV2_OPTIONS_SUCCESS;
}

const LV2UI_Idle_Interface idleInterface = {idle};
const LV2_Options_Interface optionsInterface = {optionsGet, optionsSet};

const void* extensionData(const char* uri) {
  if (uri == nullptr) return nullptr;
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idleInterface;
  if (std::strcmp(uri, LV2_OPTIONS__interface) == 0) return &optionsInterface;
  return nullptr;
}

}  // namespace

void fillUIDescriptor(lv2Class& cls) {
  cls.ui.URI = cls.names.UI.c_str();
  cls.ui.instantiate = instantiate;
  cls.ui.cleanup = cleanup;
  cls.ui.port_event = portEvent;
  cls.ui.extension_data = extensionData;
}

}  // namespace tarvik::lv2
