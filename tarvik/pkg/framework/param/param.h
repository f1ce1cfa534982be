// Parameters shared by every plug-in on the framework.
//
// A Parameter carries a parameter's identity and display data, its plain range,
// the mapping between plain values and the normalized values (0..1) that hosts
// exchange, and its current normalized value in one atomic 64-bit cell. Values
// are read and written from the UI thread, the audio thread and the editor
// without locks and without allocation; every other field is written while the
// parameter is built and is read-only afterwards.
//
//   auto [p, err] = param::New(3, "Frequency").Unit("Hz").Range(30, 300)
//                       .Logarithmic(10).Default(80).TryBuild();
//
// Parameters are shared objects: the registry, the processor and the program
// bank all hold the same std::shared_ptr<Parameter>.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tarvik::param {

// Parameter flags, with the values hosts use for them.
inline constexpr uint32_t CanAutomate = 1;
inline constexpr uint32_t IsReadOnly = 2;
inline constexpr uint32_t IsWrapAround = 4;
inline constexpr uint32_t IsList = 8;
inline constexpr uint32_t IsHidden = 16;
inline constexpr uint32_t IsProgramChange = 0x8000;
inline constexpr uint32_t IsBypass = 0x10000;

// Sentinels; the errors of this package wrap them.
extern const base::Error ErrInvalidNumber;       // "invalid number"
extern const base::Error ErrUnknownOption;       // "unknown option"
extern const base::Error ErrMissingName;         // "parameter name must not be empty"
extern const base::Error ErrInvalidRange;        // "parameter max must be greater than min"
extern const base::Error ErrInvalidCurveFactor;  // "invalid logarithmic curve factor"
extern const base::Error ErrInvalidStepCount;    // "invalid step count"
extern const base::Error ErrNoOptions;           // "choice parameter requires at least one option"
extern const base::Error ErrDuplicateID;         // "parameter ID already registered"

// Display formatter: plain value to text.
using FormatFunc = std::function<std::string(double plain)>;
// Text parser: text to plain value, or an error.
using ParseFunc = std::function<std::expected<double, base::Error>(std::string_view text)>;

// Reads a decimal number as a user types it: an optional sign, digits with an
// optional decimal point (at least one digit), an optional exponent. Anything
// else, blanks included, is "%w: %q" (ErrInvalidNumber); a magnitude beyond the
// double range is "%w: %q is out of range". Values too small for a double read
// as zero. This is how a parameter without a parser reads text, and what a
// parser of its own can fall back on.
std::expected<double, base::Error> ParseDecimal(std::string_view text);

enum SmoothingType : int32_t {
  LinearSmoothing = 0,
  ExponentialSmoothing = 1,
  LogarithmicSmoothing = 2,
};

// An optional ramp a parameter may carry. Setting a parameter's value passes
// the new plain value to SetTarget; how a processor advances the ramp is its
// own business. The cells are atomic so that the UI thread may retarget while
// the audio thread reads.
class Smoother {
 public:
  Smoother(SmoothingType type, double rate, double threshold, double initial = 0);

  // Moves the target to `target`: NaN and infinities are ignored, and so is a
  // change smaller than the threshold.
  void SetTarget(double target) noexcept;

  SmoothingType Type() const noexcept { return smoothingType_; }
  double Target() const noexcept;
  double Current() const noexcept;
  double Rate() const noexcept;
  double Threshold() const noexcept;
  // True once a target was accepted and until ClearSmoothing.
  bool IsSmoothing() const noexcept { return smoothing_.load(std::memory_order_acquire); }
  void ClearSmoothing() noexcept { smoothing_.store(false, std::memory_order_release); }

 private:
  SmoothingType smoothingType_;
  std::atomic<uint64_t> target_;
  std::atomic<uint64_t> current_;
  std::atomic<uint64_t> rate_;
  std::atomic<uint64_t> threshold_;
  std::atomic<bool> smoothing_{false};
};

class Builder;
struct ChoiceOption;

class Parameter {
 public:
  Parameter() = default;
  Parameter(const Parameter&) = delete;
  Parameter& operator=(const Parameter&) = delete;

  uint32_t ID = 0;
  std::string Name;
  std::string ShortName;
  std::string Unit;
  double Min = 0;
  double Max = 1;
  double DefaultValue = 0;  // normalized
  int32_t StepCount = 0;    // 0 continuous; n > 0 gives n + 1 values
  uint32_t Flags = CanAutomate;
  int32_t UnitID = 0;

  // Current normalized value (one atomic load).
  double GetNormalized() const noexcept;
  // Current plain value.
  double GetPlain() const noexcept;
  // Stores v clamped to [0, 1]; NaN and infinities are ignored. Retargets an
  // attached smoother.
  void SetNormalized(double v) noexcept;
  // Stores Normalize(p); NaN and infinities are ignored.
  void SetPlain(double p) noexcept;

  double Normalize(double plain) const noexcept;
  double Denormalize(double normalized) const noexcept;

  // Text for a normalized value: the formatter's, or "%.2f" (continuous) /
  // "%.0f" (stepped) of the plain value.
  std::string FormatValue(double normalized) const;
  // The same for a plain value, which is not clamped to the range first.
  std::string FormatPlain(double plain) const;
  // Normalized value for a text: through the parser, or read as a decimal
  // number (sign, digits, point, exponent; nothing else, blanks included).
  std::expected<double, base::Error> ParseValue(std::string_view text) const;

  double LogarithmicFactor() const noexcept { return logarithmicFactor_; }
  bool HasFormatter() const noexcept { return static_cast<bool>(formatFunc_); }
  bool HasParser() const noexcept { return static_cast<bool>(parseFunc_); }

  // Attaches a ramp (null detaches). The parameter keeps every smoother it was
  // given alive for its own lifetime, so a reader never sees a freed one.
  // Attaching allocates: do it while setting up, not on the audio thread.
  void AttachSmoother(std::shared_ptr<Smoother> s);
  Smoother* GetSmoother() const noexcept { return smoother_.load(std::memory_order_acquire); }

 private:
  friend class Builder;

  std::atomic<uint64_t> value_{0};
  std::atomic<Smoother*> smoother_{nullptr};
  std::vector<std::shared_ptr<Smoother>> smootherOwners_;
  double logarithmicFactor_ = 0;
  double logarithmicScale_ = 0;
  FormatFunc formatFunc_;
  ParseFunc parseFunc_;
};

using ParameterPtr = std::shared_ptr<Parameter>;

// Result of TryBuild: the parameter is there even when Err is set.
struct BuildResult {
  ParameterPtr Param;
  base::Error Err;
};

// Builds one parameter step by step. Each step answers the builder itself, so
// calls chain; mistakes are recorded and reported together by TryBuild.
class Builder {
 public:
  explicit Builder(uint32_t id, std::string name);

  Builder& ShortName(std::string text);
  Builder& Unit(std::string text);
  // Sets both bounds; checked by TryBuild.
  Builder& Range(double min, double max);
  // Sets the display formatter and the text parser (either may be empty).
  Builder& Formatter(FormatFunc format, ParseFunc parse);
  Builder& AddFlags(uint32_t flags);
  // Curve factor k > 0 of the logarithmic mapping ("factor %v: %w" otherwise).
  Builder& Logarithmic(double factor);
  // Default as a plain value ("default value %v: %w" for NaN or infinity).
  Builder& Default(double plain);
  // Number of steps; 0 is continuous ("step count %d: %w" when negative).
  Builder& Steps(int32_t count);

  // Computes the normalized default, sets the value to it and validates,
  // joining every recorded and every detected error.
  BuildResult TryBuild();
  // TryBuild without the error.
  ParameterPtr Build();

 private:
  friend Builder Choice(uint32_t id, std::string name, std::vector<ChoiceOption> options);
  base::Error validate() const;

  ParameterPtr param_;
  double rawDefault_ = 0;
  std::vector<base::Error> errs_;
};

// A builder over a new parameter: ShortName = Name = name, range 0..1,
// flags CanAutomate.
Builder New(uint32_t id, std::string name);

struct ChoiceOption {
  double Value = 0;
  std::string Name;
  std::vector<std::string> Aliases;  // extra spellings accepted by the parser
};

// A list parameter: range from the first option's value to the last's, one
// step per option, IsList, and a formatter and parser over the option names.
Builder Choice(uint32_t id, std::string name, std::vector<ChoiceOption> options);

// One instance's parameters by ID, in registration order. The map is guarded
// by a reader/writer lock; lookups take the shared side. Nothing is removed.
class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Registers the parameters in order. An ID already present ends the call with
  // "%w: %d" (ErrDuplicateID, ID); the ones before it stay registered.
  base::Error Add(std::span<const ParameterPtr> params);
  base::Error Add(std::initializer_list<ParameterPtr> params);
  base::Error Add(const ParameterPtr& p) { return Add(std::span<const ParameterPtr>(&p, 1)); }

  ParameterPtr Get(uint32_t id) const;
  std::pair<ParameterPtr, bool> GetOK(uint32_t id) const;
  // (value, true), or (0, false) for an unknown ID.
  std::pair<double, bool> GetNormalized(uint32_t id) const;
  // The parameter at that registration index, or null when out of range.
  ParameterPtr GetByIndex(int32_t index) const;
  int32_t Count() const;
  // A fresh list of all parameters in registration order.
  std::vector<ParameterPtr> All() const;
  // The parameter with that ID, or null: one atomic load and an indexed read,
  // no lock and no allocation, whatever other threads do meanwhile (the
  // audio thread's lookup). The parameter lives as long as the registry.
  Parameter* Find(uint32_t id) const noexcept;

  ~Registry();

 private:
  // An immutable lookup table of the parameters registered at one time.
  struct table;
  void publish();  // with mu_ held exclusively

  mutable std::shared_mutex mu_;
  std::unordered_map<uint32_t, ParameterPtr> params_;
  std::vector<uint32_t> order_;
  std::atomic<const table*> table_{nullptr};
  // Every table ever published, kept while the registry lives: a reader may
  // still hold a replaced one. Parameters are registered while a plug-in is
  // built, so there are few.
  std::vector<const table*> tables_;
};

std::shared_ptr<Registry> NewRegistry();

}  // namespace tarvik::param
