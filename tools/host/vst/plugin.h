// One plug-in instance as a host drives it: created from the factory,
// initialized, asked for its buses, parameters and programs, given settings
// and presets, and shut down in the order hosts use (processing off,
// deactivate, terminate, release).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "tools/host/vst/automation.h"
#include "tools/host/vst/hostobjects.h"
#include "tools/host/vst/module.h"
#include "tools/host/vst/preset.h"

namespace tools::host {

struct BusDescription {
  int32_t mediaType = 0;
  int32_t direction = 0;
  int32_t channels = 0;
  std::string name;
  int32_t busType = 0;
  uint32_t flags = 0;
};

struct ParameterDescription {
  uint32_t id = 0;
  std::string title;
  std::string shortTitle;
  std::string units;
  int32_t stepCount = 0;
  double defaultNormalized = 0;
  int32_t unitId = 0;
  int32_t flags = 0;
};

struct ProgramListDescription {
  int32_t id = 0;
  std::string name;
  std::vector<std::string> programs;
};

extern const base::Error ErrUnknownParameter;
extern const base::Error ErrInvalidValue;

class Plugin {
 public:
  // Creates and initializes an instance of the class.
  static std::expected<std::unique_ptr<Plugin>, base::Error> Create(std::shared_ptr<Module> module,
                                                                      const ClassInfo& cls);
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  ~Plugin();

  const ClassInfo& Class() const { return class_; }
  const std::shared_ptr<Module>& Owner() const { return module_; }
  abi::IComponent* Component() const { return component_; }
  abi::IAudioProcessor* Processor() const { return processor_; }
  // Null when the component is not its own edit controller.
  abi::IEditController* Controller() const { return controller_; }
  abi::IUnitInfo* UnitInfo() const { return unitInfo_; }
  ComponentHandler& Handler() { return handler_; }

  std::vector<BusDescription> Buses(int32_t mediaType, int32_t direction) const;
  std::vector<ParameterDescription> Parameters() const;
  std::vector<ProgramListDescription> ProgramLists() const;

  std::string ValueText(uint32_t id, double normalized) const;
  double ToPlain(uint32_t id, double normalized) const;
  double ToNormalized(uint32_t id, double plain) const;
  double Normalized(uint32_t id) const;

  // The parameter named by its title, short title (exact, then ignoring
  // case and accents) or numeric id.
  std::expected<ParameterDescription, base::Error> FindParameter(std::string_view name) const;
  // A setting's value as a normalized value: norm:X, or a text the plug-in
  // parses itself (a trailing unit such as "Hz" may be left on). A number
  // outside the parameter's range is refused, not clamped: "Frequency: 500 Hz
  // is outside 30 … 300 Hz". An option of a list may also be named ignoring
  // case and accents, or given by its number.
  std::expected<double, base::Error> ParseValue(const ParameterDescription& p, std::string_view text) const;
  // The texts of a stepped parameter's values in order (empty for a
  // continuous one).
  std::vector<std::string> OptionNames(const ParameterDescription& p) const;
  // The option a text names (see ParseValue), by its step.
  std::optional<int32_t> FindOption(const ParameterDescription& p, std::string_view text) const;
  // Both of the above, with the parameter's id.
  struct Resolved {
    uint32_t id;
    double normalized;
  };
  std::expected<Resolved, base::Error> Resolve(const Setting& s) const;

  // Sets a value through the edit controller, as a user turning a knob does.
  base::Error SetNormalized(uint32_t id, double normalized);
  // Selects a factory program through the program-change parameter, by its
  // number or by its name (ignoring case and accents).
  base::Error SelectProgram(std::string_view program);

  std::expected<std::vector<uint8_t>, base::Error> ComponentState() const;
  std::expected<std::vector<uint8_t>, base::Error> ControllerState() const;
  std::expected<Preset, base::Error> SavePreset() const;
  base::Error LoadPreset(const Preset& p);

 private:
  Plugin() = default;
  base::Error checkRange(const ParameterDescription& p, std::string_view parsed, double normalized) const;
  base::Error checkStep(const ParameterDescription& p, std::string_view parsed, double normalized) const;

  std::shared_ptr<Module> module_;
  ClassInfo class_;
  HostContext context_;
  ComponentHandler handler_;
  abi::IComponent* component_ = nullptr;
  abi::IAudioProcessor* processor_ = nullptr;
  abi::IEditController* controller_ = nullptr;
  abi::IUnitInfo* unitInfo_ = nullptr;
  bool initialized_ = false;
  bool handlerSet_ = false;
};

}  // namespace tools::host
