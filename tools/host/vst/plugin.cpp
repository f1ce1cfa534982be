/*
 * Runs one VST 3 plug-in instance from creation to shutdown and translates between user text,
 * normalized values and the plug-in's own interfaces. Create obtains the component, initializes it
 * and then asks it for its other interfaces; the destructor undoes as much of that as was reached.
 * A setting goes through Resolve, which finds the parameter and turns its text into a value from 0
 * to 1, while SetNormalized is the step that hands a value to the controller. SavePreset and
 * LoadPreset move the state of component and controller as separate chunks. The controller and
 * unit interfaces are optional, so their pointers may be null after a successful Create.
 */
#include "tools/host/vst/plugin.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "base/format.h"
#include "base/utf.h"
#include "tools/host/text/fold.h"

namespace tools::host {

const base::Error ErrUnknownParameter = base::Error::New("unknown parameter");
const base::Error ErrInvalidValue = base::Error::New("invalid value");

namespace {

// Takes the pointer by reference and clears it, so a null or already released interface is simply
// passed over.
template <class T>
void releaseIface(T*& p) {
  if (p) p->lpVtbl->release(p);
  p = nullptr;
}

// A fixed 128-unit UTF-16 field of a record the plug-in filled.
std::string text(const abi::String128& field) { return base::UTF16ToUTF8(field, abi::kString128Units); }

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle

std::expected<std::unique_ptr<Plugin>, base::Error> Plugin::Create(std::shared_ptr<Module> module,
                                                                   const ClassInfo& cls) {
  // The object is owned from the first line, so each early return below runs the destructor, which
  // checks how far creation got.
  std::unique_ptr<Plugin> p(new Plugin());
  // Holding the module keeps its library loaded while interface pointers into it exist. The
  // destructor body releases those pointers before the members, this one included, are destroyed.
  p->module_ = std::move(module);
  p->class_ = cls;
  abi::IPluginFactory* f = p->module_->Factory();
  void* obj = nullptr;
  abi::tresult r = f->lpVtbl->createInstance(f, reinterpret_cast<const char*>(cls.cid.data()),
                                             abi::IComponent_iid.data(), &obj);
  // Both checks are needed: a success code with a null object would otherwise be dereferenced in
  // the next step.
  if (r != abi::kResultOk || !obj) {
    return std::unexpected(base::Errorf("cannot create an instance of %q (createInstance answered %d)", cls.name, r));
  }
  p->component_ = static_cast<abi::IComponent*>(obj);
  // The host context is a member, so it lives as long as the component that was given a pointer to
  // it.
  r = p->component_->lpVtbl->initialize(p->component_, p->context_.Unknown());
  if (r != abi::kResultOk) {
    return std::unexpected(base::Errorf("%q refused to initialize (result %d)", cls.name, r));
  }
  // Set only after success, so that the destructor doesn't call terminate on a component that
  // refused to initialize.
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
    // The plug-in now holds a pointer to handler_, a member of this object. handlerSet_ tells the
    // destructor to withdraw it.
    p->controller_->lpVtbl->setComponentHandler(p->controller_, p->handler_.Handler());
    p->handlerSet_ = true;
    obj = nullptr;
    // Unit information is asked of the controller only, and its absence is accepted: ProgramLists
    // then returns nothing.
    if (p->controller_->lpVtbl->queryInterface(p->controller_, abi::IUnitInfo_iid.data(), &obj) == abi::kResultOk &&
        obj) {
      p->unitInfo_ = static_cast<abi::IUnitInfo*>(obj);
    }
  }
  return p;
}

// Shuts down in roughly the reverse order of Create. The handler is withdrawn while the controller
// is still held, because handler_ is destroyed right after this body. terminate needs a live
// component, so it comes before the last release, and it is called once because controller and
// component share one initialize.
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
      // The record was cleared because a failed call may have filled part of it. Media type and
      // direction are put back so the entry still shows which list it belongs to, with no name and
      // zero channels.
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
    // Unlike a bus, an unreadable parameter is left out, so a position in the result may differ
    // from the plug-in's index. Parameters are addressed by id, which this does not disturb.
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
        // A placeholder keeps later programs at their own numbers. SelectProgram relies on this:
        // it takes the position as the program number and compares the list's length with the
        // parameter's step count.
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
  // An empty string stands both for a missing controller and for a value the plug-in would not
  // format; callers can't tell the two apart.
  if (controller_->lpVtbl->getParamStringByValue(controller_, id, normalized, value) != abi::kResultOk) return "";
  return text(value);
}

double Plugin::ToPlain(uint32_t id, double normalized) const {
  // Without a controller there is no scale to convert with, so the value comes back unchanged;
  // ToNormalized does the same.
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
  // Three passes, strictest first: exact title, folded title, numeric id. An exact match further
  // down the list thus beats a folded one near the top, and a parameter titled "2" beats the one
  // whose id is 2. Within a pass the first match wins.
  std::vector<ParameterDescription> params = Parameters();
  for (const auto& p : params) {
    if (p.title == name || p.shortTitle == name) return p;
  }
  const std::string want = FoldForMatching(name);
  for (const auto& p : params) {
    if (FoldForMatching(p.title) == want || FoldForMatching(p.shortTitle) == want) return p;
  }
  uint32_t id = 0;
  auto res = std::from_chars(name.data(), name.data() + name.size(), id);
  // The whole name must be digits that fit the id type; "12a" stops early at "a" and is not taken
  // as id 12.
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

std::vector<std::string> Plugin::OptionNames(const ParameterDescription& p) const {
  std::vector<std::string> names;
  if (p.stepCount <= 0) return names;
  // A step count of n means n + 1 values, spaced evenly: with 4 steps, k runs from 0 to 4 and
  // gives 0, 0.25, 0.5, 0.75 and 1.
  for (int32_t k = 0; k <= p.stepCount; ++k) names.push_back(ValueText(p.id, static_cast<double>(k) / p.stepCount));
  return names;
}

std::optional<int32_t> Plugin::FindOption(const ParameterDescription& p, std::string_view text) const {
  if (p.stepCount <= 0) return std::nullopt;
  const std::vector<std::string> names = OptionNames(p);
  const std::string want = FoldForMatching(Trim(text));
  // Names are tried before numbers, so an option that is shown as "2" wins over the one whose
  // plain value is 2. The index stays in range because OptionNames returns exactly stepCount + 1
  // entries.
  for (int32_t k = 0; k <= p.stepCount; ++k) {
    if (FoldForMatching(names[static_cast<size_t>(k)]) == want) return k;
  }
  // An option's plain value (its number, for lists numbered from 0).
  double number = 0;
  if (ParseNumber(Trim(text), number)) {
    for (int32_t k = 0; k <= p.stepCount; ++k) {
      // The comparison is exact, so a number between two options matches neither and the result is
      // empty.
      if (ToPlain(p.id, static_cast<double>(k) / p.stepCount) == number) return k;
    }
  }
  return std::nullopt;
}

std::expected<double, base::Error> Plugin::ParseValue(const ParameterDescription& p, std::string_view text) const {
  double v = 0;
  auto norm = ParseNormalizedValue(text, v);
  if (!norm) return std::unexpected(base::Errorf("%s: %w", p.title, norm.error()));
  // A value in the norm: form is returned here, without the range and step checks below, which
  // work on text the plug-in has read.
  if (*norm) return v + 0.0;

  // Lets the plug-in read a text. `out` is written only on success, non-finite answers count as
  // failure, and the rest is clamped to 0..1, so an out-of-range number arrives at exactly 0 or 1,
  // the two values checkRange looks at. It calls controller_ directly, so ParseValue must not be
  // used without a controller.
  auto parse = [&](std::string_view t, double& out) {
    std::u16string u = base::UTF8ToUTF16(t);
    double value = 0;
    if (controller_->lpVtbl->getParamValueByString(controller_, p.id, u.data(), &value) != abi::kResultOk) return false;
    if (!std::isfinite(value)) return false;
    out = std::clamp(value, 0.0, 1.0);
    return true;
  };
  // "80 Hz" for a parameter whose unit is "Hz": the number alone is what the
  // plug-in reads.
  std::string_view parsed = text;
  bool ok = parse(text, v);
  // Tried only after the plug-in has refused the full text. For "80 Hz" with unit "Hz", the last 2
  // of 5 bytes go and the trimmed rest is "80". Requiring a text longer than the unit keeps a bare
  // "Hz" out.
  if (!ok && !p.units.empty() && text.size() > p.units.size() &&
      FoldForMatching(text).ends_with(FoldForMatching(p.units))) {
    std::string_view number = Trim(text.substr(0, text.size() - p.units.size()));
    if (!number.empty() && parse(number, v)) {
      ok = true;
      // The checks below must look at the text the plug-in accepted, not the one it refused.
      parsed = number;
    }
  }
  if (ok) {
    // The range check has to come first or be present at all for stepped parameters: a number
    // clamped to 0 or 1 lies exactly on the first or last step, so checkStep would let it through.
    if (base::Error err = checkRange(p, parsed, v)) return std::unexpected(err);
    if (base::Error err = checkStep(p, parsed, v)) return std::unexpected(err);
    // -0 is 0: the plug-in would keep the sign and show it.
    return v + 0.0;
  }
  // Lists: an option named as the plug-in shows it, in any case and with or
  // without its accents, or by its number.
  if (std::optional<int32_t> k = FindOption(p, text)) return static_cast<double>(*k) / p.stepCount;

  // Nothing matched, so the message says what would. Up to 32 steps the options are listed by
  // name; beyond that, or for a continuous parameter, only the texts at both ends are shown.
  std::string hint;
  if (p.stepCount > 0 && p.stepCount <= 32) {
    hint = "one of ";
    const std::vector<std::string> names = OptionNames(p);
    for (size_t k = 0; k < names.size(); ++k) hint += (k ? ", " : "") + base::Quote(names[k]);
  } else {
    hint = base::Format("a value from %s to %s", ValueText(p.id, 0.0), ValueText(p.id, 1.0));
  }
  return std::unexpected(base::Errorf("%w for %s: the plug-in does not accept %q (want %s, or norm:0..1)",
                                      ErrInvalidValue, p.title, text, hint));
}

base::Error Plugin::checkRange(const ParameterDescription& p, std::string_view parsed, double normalized) const {
  // The plug-in clamps what it reads; a number it clamped to an end of the
  // range is refused instead, in the plug-in's own units. The ends are the
  // numbers the plug-in shows there, or (where it shows a word, such as
  // "Disabled") its plain value. A number too long for a double is still a
  // number, beyond every range or just off 0.
  std::optional<Decimal> number = ScanDecimal(parsed);
  // A value strictly between 0 and 1 was not clamped, and a text without a number, such as an
  // option's name, has nothing to compare.
  if ((normalized != 0 && normalized != 1) || !number) return {};
  const double typed = number->value;
  // Finds the number that belongs to one end of the range: a shown "300 Hz" loses its unit and
  // gives 300, while a word falls back to the plain value.
  auto end = [&](double n) {
    std::string shown = ValueText(p.id, n);
    std::string_view number = Trim(shown);
    if (!p.units.empty() && number.ends_with(p.units)) number = Trim(number.substr(0, number.size() - p.units.size()));
    double x = 0;
    return ParseNumber(number, x) ? x : ToPlain(p.id, n);
  };
  const double a = end(0), b = end(1);
  // Sorted because a parameter may run downwards, with its larger number at normalized 0.
  const double lo = std::min(a, b), hi = std::max(a, b);
  // The ends themselves are allowed. With a range of 30 to 300, typing 300 passes, while 500,
  // which was also clamped to 1, is refused.
  if (typed >= lo && typed <= hi) return {};
  const std::string unit = p.units.empty() ? "" : " " + p.units;
  return base::Error::Wrap(base::Format("%s: %s%s is outside %g … %g%s", p.title, number->shown, unit, lo, hi, unit),
                           ErrInvalidValue);
}

base::Error Plugin::checkStep(const ParameterDescription& p, std::string_view parsed, double normalized) const {
  // A stepped parameter holds its steps only: the plug-in would store a value
  // between two of them as it is, and show it as one of them.
  if (p.stepCount <= 0) return {};
  const double steps = normalized * p.stepCount;
  // With 4 steps, 0.5 gives 2 and passes, while 0.3 gives 1.2, which is 0.2 away from a step, and
  // is refused. The small tolerance absorbs rounding from dividing by the step count and
  // multiplying back.
  if (std::abs(steps - std::round(steps)) < 1e-9) return {};
  const std::vector<std::string> names = OptionNames(p);
  std::string list;
  for (size_t k = 0; k < names.size(); ++k) {
    // Joins the names as "A, B or C"; two names become "A or B", and the message then omits "one
    // of".
    list += (k == 0 ? "" : k + 1 == names.size() ? " or " : ", ") + names[k];
  }
  return base::Error::Wrap(base::Format("%s takes %s%s, not %s", p.title, names.size() > 2 ? "one of " : "", list,
                                        Trim(parsed)),
                           ErrInvalidValue);
}

// Only computes; nothing is sent to the plug-in. Finding the parameter first also guarantees a
// controller for ParseValue, since FindParameter fails without one.
std::expected<Plugin::Resolved, base::Error> Plugin::Resolve(const Setting& s) const {
  auto p = FindParameter(s.name);
  if (!p) return std::unexpected(p.error());
  auto v = ParseValue(*p, s.value);
  if (!v) return std::unexpected(v.error());
  return Resolved{p->id, *v};
}

// Passes the value on as given and touches only the controller; the processor is not told from
// here.
base::Error Plugin::SetNormalized(uint32_t id, double normalized) {
  if (!controller_) return base::Errorf("%q has no edit controller", class_.name);
  abi::tresult r = controller_->lpVtbl->setParamNormalized(controller_, id, normalized);
  if (r != abi::kResultOk) return base::Errorf("the plug-in refused the value %v for parameter %d (result %d)",
                                               normalized, id, r);
  return {};
}

base::Error Plugin::SelectProgram(std::string_view program) {
  const ParameterDescription* programParam = nullptr;
  std::vector<ParameterDescription> params = Parameters();
  for (const auto& p : params) {
    if (p.flags & abi::kIsProgramChange) {
      // The pointer refers into `params`, which must therefore stay alive and unchanged until the
      // end of the method. The first parameter with the flag is used.
      programParam = &p;
      break;
    }
  }
  if (!programParam) return base::Errorf("%q has no factory programs", class_.name);
  // The programs by the names the plug-in lists, else as its program
  // parameter shows them.
  std::vector<std::string> names;
  for (const ProgramListDescription& l : ProgramLists()) {
    // A list fits only if it has one name per value of the parameter: 7 steps need 8 names. If
    // several lists fit, the last one is used.
    if (static_cast<int32_t>(l.programs.size()) == programParam->stepCount + 1) names = l.programs;
  }
  if (names.empty()) names = OptionNames(*programParam);
  // A parameter without steps has no option names; it counts as a single program, number 0.
  if (names.empty()) names.push_back(ValueText(programParam->id, 0));
  const int count = static_cast<int>(names.size());

  int index = -1;
  int number = 0;
  const std::string_view trimmed = Trim(program);
  auto res = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), number);
  // A text made up entirely of a number is treated as a program number and not looked up as a
  // name.
  const bool numeric = !trimmed.empty() && res.ec == std::errc() && res.ptr == trimmed.data() + trimmed.size();
  if (numeric) {
    // Numbers count from 0. One outside the list leaves index at -1 and ends in the error that
    // lists the programs.
    if (number >= 0 && number < count) index = number;
  } else {
    const std::string want = FoldForMatching(trimmed);
    for (int k = 0; k < count && index < 0; ++k) {
      if (FoldForMatching(names[static_cast<size_t>(k)]) == want) index = k;
    }
  }
  if (index < 0) {
    std::string list;
    for (int k = 0; k < count; ++k) list += base::Format("%s%d %q", k ? ", " : "", k, names[static_cast<size_t>(k)]);
    return base::Errorf("there is no program %s (the programs of %q are %s)",
                        numeric ? std::string(trimmed) : base::Quote(program), class_.name, list);
  }
  // Spreads the programs evenly over 0..1: number 2 of 8 becomes 2/7, about 0.286. A single
  // program gets 0, which avoids dividing by zero.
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
  // No controller means no state, which is reported as empty bytes rather than as an error.
  if (!controller_) return std::vector<uint8_t>{};
  MemoryStream s;
  abi::tresult r = controller_->lpVtbl->getState(controller_, s.Stream());
  // kNotImplemented is accepted because a controller need not have state of its own; the result is
  // then whatever the stream holds.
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
  // The controller chunk is added only when a controller exists, and LoadPreset in turn treats it
  // as optional.
  if (controller_) {
    auto cont = ControllerState();
    if (!cont) return std::unexpected(cont.error());
    p.chunks.push_back({std::string(kControllerChunk), std::move(*cont)});
  }
  return p;
}

base::Error Plugin::LoadPreset(const Preset& p) {
  // Checked before anything is handed over, so a preset for another class leaves the plug-in as it
  // was.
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
  // The component comes first, then the controller gets the same component state so that its
  // values follow, and last its own chunk. An error from the controller leaves the component with
  // the state it has already taken.
  if (controller_) {
    // A second stream over the same chunk, so the controller does not start reading where the
    // component stopped.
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
