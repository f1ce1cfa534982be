#include "tools/host/vst/plugin.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "base/format.h"
#include "base/utf.h"

namespace tools::host {

const base::Error ErrUnknownParameter = base::Error::New("unknown parameter");
const base::Error ErrInvalidValue = base::Error::New("invalid value");

namespace {

template <class T>
void releaseIface(T*& p) {
  if (p) p->lpVtbl->release(p);
  p = nullptr;
}

// A fixed 128-unit UTF-16 field of a record the plug-in filled.
std::string text(const abi::String128& field) { return base::UTF16ToUTF8(field, abi::kString128Units); }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle

std::expected<std::unique_ptr<Plugin>, base::Error> Plugin::Create(std::shared_ptr<Module> module,
                                                                   const ClassInfo& cls) {
  std::unique_ptr<Plugin> p(new Plugin());
  p->module_ = std::move(module);
  p->class_ = cls;
  abi::IPluginFactory* f = p->module_->Factory();
  void* obj = nullptr;
  abi::tresult r = f->lpVtbl->createInstance(f, reinterpret_cast<const char*>(cls.cid.data()),
                                             abi::IComponent_iid.data(), &obj);
  if (r != abi::kResultOk || !obj) {
    return std::unexpected(base::Errorf("cannot create an instance of %q (createInstance answered %d)", cls.name, r));
  }
  p->component_ = static_cast<abi::IComponent*>(obj);
  r = p->component_->lpVtbl->initialize(p->component_, p->context_.Unknown());
  if (r != abi::kResultOk) {
    return std::unexpected(base::Errorf("%q refused to initialize (result %d)", cls.name, r));
  }
  p->initialized_ = true;

  obj = nullptr;
  if (p->component_->lpVtbl->queryInterface(p->component_, abi::IAudioProcessor_iid.data(), &obj) != abi::kResultOk ||
      !obj) {
    return std::unexpected(base::Errorf("%q is not an audio processor (no IAudioProcessor)", cls.name));
  }
  p->processor_ = static_cast<abi::IAudioProcessor*>(obj);

  // A single-object plug-in answers IEditController on its component; then
  // the one initialize above serves both.
  obj = nullptr;
  if (p->component_->lpVtbl->queryInterface(p->component_, abi::IEditController_iid.data(), &obj) == abi::kResultOk &&
      obj) {
    p->controller_ = static_cast<abi::IEditController*>(obj);
    p->controller_->lpVtbl->setComponentHandler(p->controller_, p->handler_.Handler());
    p->handlerSet_ = true;
    obj = nullptr;
    if (p->controller_->lpVtbl->queryInterface(p->controller_, abi::IUnitInfo_iid.data(), &obj) == abi::kResultOk &&
        obj) {
      p->unitInfo_ = static_cast<abi::IUnitInfo*>(obj);
    }
  }
  return p;
}

Plugin::~Plugin() {
  releaseIface(unitInfo_);
  if (controller_ && handlerSet_) controller_->lpVtbl->setComponentHandler(controller_, nullptr);
  releaseIface(controller_);
  releaseIface(processor_);
  if (component_ && initialized_) component_->lpVtbl->terminate(component_);
  releaseIface(component_);
}

// ---------------------------------------------------------------------------
// Descriptions

std::vector<BusDescription> Plugin::Buses(int32_t type, int32_t dir) const {
  std::vector<BusDescription> out;
  int32_t n = component_->lpVtbl->getBusCount(component_, type, dir);
  for (int32_t i = 0; i < n; ++i) {
    abi::BusInfo raw{};
    if (component_->lpVtbl->getBusInfo(component_, type, dir, i, &raw) != abi::kResultOk) {
      // Still counted, so bus indexes stay those of the plug-in.
      raw = abi::BusInfo{};
      raw.mediaType = type;
      raw.direction = dir;
    }
    out.push_back(
        BusDescription{raw.mediaType, raw.direction, raw.channelCount, text(raw.name), raw.busType, raw.flags});
  }
  return out;
}

std::vector<ParameterDescription> Plugin::Parameters() const {
  std::vector<ParameterDescription> out;
  if (!controller_) return out;
  int32_t n = controller_->lpVtbl->getParameterCount(controller_);
  for (int32_t i = 0; i < n; ++i) {
    abi::ParameterInfo raw{};
    if (controller_->lpVtbl->getParameterInfo(controller_, i, &raw) != abi::kResultOk) continue;
    out.push_back(ParameterDescription{raw.id, text(raw.title), text(raw.shortTitle), text(raw.units),
                                       raw.stepCount, raw.defaultNormalizedValue, raw.unitId, raw.flags});
  }
  return out;
}

std::vector<ProgramListDescription> Plugin::ProgramLists() const {
  std::vector<ProgramListDescription> out;
  if (!unitInfo_) return out;
  int32_t n = unitInfo_->lpVtbl->getProgramListCount(unitInfo_);
  for (int32_t i = 0; i < n; ++i) {
    abi::ProgramListInfo raw{};
    if (unitInfo_->lpVtbl->getProgramListInfo(unitInfo_, i, &raw) != abi::kResultOk) continue;
    ProgramListDescription l{raw.id, text(raw.name), {}};
    for (int32_t k = 0; k < raw.programCount; ++k) {
      abi::String128 name{};
      if (unitInfo_->lpVtbl->getProgramName(unitInfo_, raw.id, k, name) == abi::kResultOk) {
        l.programs.push_back(text(name));
      } else {
        l.programs.push_back(base::Format("program %d", k));
      }
    }
    out.push_back(std::move(l));
  }
  return out;
}

std::string Plugin::ValueText(uint32_t id, double normalized) const {
  if (!controller_) return "";
  abi::String128 value{};
  if (controller_->lpVtbl->getParamStringByValue(controller_, id, normalized, value) != abi::kResultOk) return "";
  return text(value);
}

double Plugin::ToPlain(uint32_t id, double normalized) const {
  return controller_ ? controller_->lpVtbl->normalizedParamToPlain(controller_, id, normalized) : normalized;
}

double Plugin::ToNormalized(uint32_t id, double plain) const {
  return controller_ ? controller_->lpVtbl->plainParamToNormalized(controller_, id, plain) : plain;
}

double Plugin::Normalized(uint32_t id) const {
  return controller_ ? controller_->lpVtbl->getParamNormalized(controller_, id) : 0.0;
}

// ---------------------------------------------------------------------------
// Settings

std::expected<ParameterDescription, base::Error> Plugin::FindParameter(std::string_view name) const {
  if (!controller_) {
    return std::unexpected(base::Errorf("%w %q: %q has no edit controller, so it has no parameters to set",
                                        ErrUnknownParameter, name, class_.name));
  }
  std::vector<ParameterDescription> params = Parameters();
  for (const auto& p : params) {
    if (p.title == name || p.shortTitle == name) return p;
  }
  std::string want = lower(name);
  for (const auto& p : params) {
    if (lower(p.title) == want || lower(p.shortTitle) == want) return p;
  }
  uint32_t id = 0;
  auto res = std::from_chars(name.data(), name.data() + name.size(), id);
  if (res.ec == std::errc() && res.ptr == name.data() + name.size()) {
    for (const auto& p : params) {
      if (p.id == id) return p;
    }
  }
  std::string known;
  for (const auto& p : params) {
    if (!known.empty()) known += ", ";
    known += p.title;
  }
  return std::unexpected(base::Errorf("%w %q (the parameters of %q are: %s)", ErrUnknownParameter, name, class_.name,
                                      known.empty() ? std::string("none") : known));
}

std::expected<double, base::Error> Plugin::ParseValue(const ParameterDescription& p, std::string_view text) const {
  double v = 0;
  auto norm = ParseNormalizedValue(text, v);
  if (!norm) return std::unexpected(base::Errorf("%s: %w", p.title, norm.error()));
  if (*norm) return v;

  auto parse = [&](std::string_view t, double& out) {
    std::u16string u = base::UTF8ToUTF16(t);
    double value = 0;
    if (controller_->lpVtbl->getParamValueByString(controller_, p.id, u.data(), &value) != abi::kResultOk) return false;
    if (!std::isfinite(value)) return false;
    out = std::clamp(value, 0.0, 1.0);
    return true;
  };
  if (parse(text, v)) return v;
  // "80 Hz" for a parameter whose unit is "Hz": try the number alone.
  if (!p.units.empty() && text.size() > p.units.size() && lower(text).ends_with(lower(p.units))) {
    std::string_view number = Trim(text.substr(0, text.size() - p.units.size()));
    if (!number.empty() && parse(number, v)) return v;
  }
  std::string range = base::Format("%s to %s", ValueText(p.id, 0.0), ValueText(p.id, 1.0));
  std::string hint;
  if (p.stepCount > 0 && p.stepCount <= 32) {
    hint = "one of ";
    for (int32_t k = 0; k <= p.stepCount; ++k) {
      hint += (k ? ", " : "") + base::Quote(ValueText(p.id, static_cast<double>(k) / p.stepCount));
    }
  } else {
    hint = "a value from " + range;
  }
  return std::unexpected(base::Errorf("%w for %s: the plug-in does not accept %q (want %s, or norm:0..1)",
                                      ErrInvalidValue, p.title, text, hint));
}

std::expected<Plugin::Resolved, base::Error> Plugin::Resolve(const Setting& s) const {
  auto p = FindParameter(s.name);
  if (!p) return std::unexpected(p.error());
  auto v = ParseValue(*p, s.value);
  if (!v) return std::unexpected(v.error());
  return Resolved{p->id, *v};
}

base::Error Plugin::SetNormalized(uint32_t id, double normalized) {
  if (!controller_) return base::Errorf("%q has no edit controller", class_.name);
  abi::tresult r = controller_->lpVtbl->setParamNormalized(controller_, id, normalized);
  if (r != abi::kResultOk) return base::Errorf("the plug-in refused the value %v for parameter %d (result %d)",
                                               normalized, id, r);
  return {};
}

base::Error Plugin::SelectProgram(int index) {
  const ParameterDescription* programParam = nullptr;
  std::vector<ParameterDescription> params = Parameters();
  for (const auto& p : params) {
    if (p.flags & abi::kIsProgramChange) {
      programParam = &p;
      break;
    }
  }
  if (!programParam) return base::Errorf("%q has no factory programs", class_.name);
  int count = programParam->stepCount + 1;
  if (index < 0 || index >= count) {
    std::string names;
    for (int k = 0; k < count; ++k) {
      names += base::Format("%s%d %q", k ? ", " : "", k, ValueText(programParam->id, count > 1 ? double(k) / (count - 1) : 0));
    }
    return base::Errorf("there is no program %d (the programs of %q are %s)", index, class_.name, names);
  }
  double normalized = count > 1 ? static_cast<double>(index) / (count - 1) : 0.0;
  return SetNormalized(programParam->id, normalized);
}

// ---------------------------------------------------------------------------
// State

std::expected<std::vector<uint8_t>, base::Error> Plugin::ComponentState() const {
  MemoryStream s;
  abi::tresult r = component_->lpVtbl->getState(component_, s.Stream());
  if (r != abi::kResultOk) return std::unexpected(base::Errorf("the plug-in could not save its state (result %d)", r));
  return s.Bytes();
}

std::expected<std::vector<uint8_t>, base::Error> Plugin::ControllerState() const {
  if (!controller_) return std::vector<uint8_t>{};
  MemoryStream s;
  abi::tresult r = controller_->lpVtbl->getState(controller_, s.Stream());
  if (r != abi::kResultOk && r != abi::kNotImplemented) {
    return std::unexpected(base::Errorf("the plug-in could not save its controller state (result %d)", r));
  }
  return s.Bytes();
}

std::expected<Preset, base::Error> Plugin::SavePreset() const {
  Preset p;
  p.classID = class_.cid;
  auto comp = ComponentState();
  if (!comp) return std::unexpected(comp.error());
  p.chunks.push_back({std::string(kComponentChunk), std::move(*comp)});
  if (controller_) {
    auto cont = ControllerState();
    if (!cont) return std::unexpected(cont.error());
    p.chunks.push_back({std::string(kControllerChunk), std::move(*cont)});
  }
  return p;
}

base::Error Plugin::LoadPreset(const Preset& p) {
  if (p.classID != class_.cid) {
    return base::Errorf("the preset belongs to another plug-in (class %s, not %s %q)", ClassIDHex(p.classID),
                        ClassIDHex(class_.cid), class_.name);
  }
  const std::vector<uint8_t>* comp = p.Find(kComponentChunk);
  if (!comp) return base::Errorf("%w: it holds no component state (no %q chunk)", ErrInvalidPreset, kComponentChunk);
  {
    MemoryStream s(*comp);
    abi::tresult r = component_->lpVtbl->setState(component_, s.Stream());
    if (r != abi::kResultOk) return base::Errorf("the plug-in rejected the preset's state (result %d)", r);
  }
  if (controller_) {
    MemoryStream s(*comp);
    abi::tresult r = controller_->lpVtbl->setComponentState(controller_, s.Stream());
    if (r != abi::kResultOk && r != abi::kNotImplemented) {
      return base::Errorf("the edit controller rejected the preset's state (result %d)", r);
    }
    if (const std::vector<uint8_t>* cont = p.Find(kControllerChunk)) {
      MemoryStream cs(*cont);
      r = controller_->lpVtbl->setState(controller_, cs.Stream());
      if (r != abi::kResultOk && r != abi::kNotImplemented) {
        return base::Errorf("the edit controller rejected the preset's controller state (result %d)", r);
      }
    }
  }
  return {};
}

}  // namespace tools::host
