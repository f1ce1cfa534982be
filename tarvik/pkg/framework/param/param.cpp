/*
 * Maps parameter values between their plain range and 0..1, stores them, and reads numbers typed
 * as text. The normalized value is the stored one; plain values are derived from it through
 * Denormalize, and SetPlain and ParseValue go the other way through Normalize. Storing a value
 * also passes its plain form to an attached smoother. The builder fills in a single shared
 * parameter, collects mistakes as it goes, and resolves the default only in TryBuild, when range,
 * steps and curve are settled.
 */
#include "tarvik/pkg/framework/param/param.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

#include "base/format.h"

namespace tarvik::param {

const base::Error ErrInvalidNumber = base::Error::New("invalid number");
const base::Error ErrUnknownOption = base::Error::New("unknown option");
const base::Error ErrMissingName = base::Error::New("parameter name must not be empty");
const base::Error ErrInvalidRange = base::Error::New("parameter max must be greater than min");
const base::Error ErrInvalidCurveFactor = base::Error::New("invalid logarithmic curve factor");
const base::Error ErrInvalidStepCount = base::Error::New("invalid step count");
const base::Error ErrNoOptions = base::Error::New("choice parameter requires at least one option");
const base::Error ErrDuplicateID = base::Error::New("parameter ID already registered");

namespace {

// Below this curve factor the logarithmic curve is indistinguishable from a
// straight line, and dividing by it would only add rounding noise.
constexpr double minCurveFactor = 0x1p-52;

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

// --- Decimal numbers -----------------------------------------------------

std::expected<double, base::Error> ParseDecimal(std::string_view text) {
  // The grammar is checked by hand first because from_chars would also accept words such as inf
  // and nan, and would stop quietly before trailing text.
  size_t i = 0;
  const size_t n = text.size();
  auto isDigit = [&](size_t at) { return at < n && text[at] >= '0' && text[at] <= '9'; };
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (isDigit(i)) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (isDigit(i)) ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while ".", "+"
  // and empty text fail. Past this check text[0] exists.
  if (digits == 0) return std::unexpected(base::Errorf("%w: %q", ErrInvalidNumber, text));
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (!isDigit(i)) return std::unexpected(base::Errorf("%w: %q", ErrInvalidNumber, text));
    while (isDigit(i)) ++i;
  }
  if (i != n) return std::unexpected(base::Errorf("%w: %q", ErrInvalidNumber, text));

  // from_chars takes no plus sign; the grammar above was already checked.
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  // Where long double is wider than double, 1e-400 is read here and becomes zero in the conversion
  // below instead of being reported as out of range.
  long double wide = 0;
  const auto res = std::from_chars(first, text.data() + n, wide);
  if (res.ec == std::errc::result_out_of_range) {
    // Beyond even the wide type: a negative exponent means a value too small
    // to tell from zero, anything else one too large for any range.
    const size_t e = text.find_first_of("eE");
    // The grammar check guarantees a sign or digit after the e, so text[e + 1] is within the text.
    if (e != std::string_view::npos && text[e + 1] == '-') return text[0] == '-' ? -0.0 : 0.0;
    return std::unexpected(base::Errorf("%w: %q is out of range", ErrInvalidNumber, text));
  }
  if (res.ec != std::errc() || res.ptr != text.data() + n) {
    return std::unexpected(base::Errorf("%w: %q", ErrInvalidNumber, text));
  }
  // A number that fits only the wider type, such as 1e400, turns into infinity here and is refused
  // next.
  const double v = static_cast<double>(wide);
  if (std::isinf(v)) return std::unexpected(base::Errorf("%w: %q is out of range", ErrInvalidNumber, text));
  return v;
}


// --- Parameter -------------------------------------------------------------

double Parameter::GetNormalized() const noexcept {
  // The cell holds the bits of a double; its initial 0 is the bit pattern of 0.0.
  return std::bit_cast<double>(value_.load(std::memory_order_acquire));
}

double Parameter::GetPlain() const noexcept { return Denormalize(GetNormalized()); }

// The smoother receives the plain value, computed from the clamped input, and only after the new
// value is stored.
void Parameter::SetNormalized(double v) noexcept {
  if (!std::isfinite(v)) return;
  v = clamp01(v);
  value_.store(std::bit_cast<uint64_t>(v), std::memory_order_release);
  if (Smoother* s = smoother_.load(std::memory_order_acquire)) s->SetTarget(Denormalize(v));
}

void Parameter::SetPlain(double p) noexcept {
  // Normalize would clamp an infinity to one end of the range, so it has to be stopped here to
  // leave the value unchanged.
  if (!std::isfinite(p)) return;
  SetNormalized(Normalize(p));
}

// On a range of 30..300 with curve factor 10, plain 80 gives u = 50/270, about 0.185, and then
// log1p(1.85)/log1p(10), about 0.437. Values outside the range land on 0 or 1.
double Parameter::Normalize(double plain) const noexcept {
  if (std::isnan(plain)) return 0;
  // Dividing by the step count equals dividing by the span, since validate demands that the two
  // match: with Min 1 and 4 steps, plain 3 gives 0.5.
  if (StepCount > 0) {
    const double u = (plain - Min) / StepCount;
    return std::isnan(u) ? 0 : clamp01(u);
  }
  if (!(Max > Min)) return 0;
  const double u = clamp01((plain - Min) / (Max - Min));
  // A span that overflows to infinity can make the quotient infinity over infinity, which is NaN.
  if (std::isnan(u)) return 0;
  const double k = logarithmicFactor_;
  // The ends skip the curve so that Min and Max map to exactly 0 and 1.
  if (k > minCurveFactor && u > 0 && u < 1) return std::log1p(u * k) / logarithmicScale_;
  return u;
}

double Parameter::Denormalize(double n) const noexcept {
  if (std::isnan(n)) n = 0;
  n = clamp01(n);
  // Snaps to the nearest step, halves going up: with 3 steps and Min 0, 0.5 becomes 1.5 and then
  // 2.
  if (StepCount > 0) return std::round(n * StepCount) + Min;
  const double k = logarithmicFactor_;
  if (!(k > 0)) return n * (Max - Min) + Min;
  // The end points are exact whatever the curve does to rounding in between.
  if (n == 0) return Min;
  if (n == 1) return Max;
  double curved = n;
  // Inverse of the curve in Normalize: 0.437 with factor 10 leads back to about 0.185 of the span.
  if (k > minCurveFactor) curved = clamp01(std::expm1(n * logarithmicScale_) / k);
  // Rounding in the multiplication and addition could otherwise end slightly above Max.
  return std::min(curved * (Max - Min) + Min, Max);
}

std::string Parameter::FormatValue(double normalized) const { return FormatPlain(Denormalize(normalized)); }

std::string Parameter::FormatPlain(double plain) const {
  if (formatFunc_) return formatFunc_(plain);
  return base::Format(StepCount > 0 ? "%.0f" : "%.2f", plain);
}

std::expected<double, base::Error> Parameter::ParseValue(std::string_view text) const {
  if (parseFunc_) {
    auto plain = parseFunc_(text);
    if (!plain) return std::unexpected(plain.error());
    // Text beyond the range is not an error: "500" on a range of 30..300 is clamped to 1.
    return Normalize(*plain);
  }
  auto plain = ParseDecimal(text);
  if (!plain) return plain;
  return Normalize(*plain);
}

void Parameter::AttachSmoother(std::shared_ptr<Smoother> s) {
  Smoother* raw = s.get();
  // Ownership is recorded before the raw pointer is published. The new smoother is not told the
  // current value; its target first moves at the next SetNormalized.
  if (s) smootherOwners_.push_back(std::move(s));
  smoother_.store(raw, std::memory_order_release);
}

// --- Smoother --------------------------------------------------------------

Smoother::Smoother(SmoothingType type, double rate, double threshold, double initial)
    : smoothingType_(type),
      target_(std::bit_cast<uint64_t>(initial)),
      current_(std::bit_cast<uint64_t>(initial)),
      rate_(std::bit_cast<uint64_t>(rate)),
      threshold_(std::bit_cast<uint64_t>(threshold)) {}

void Smoother::SetTarget(double target) noexcept {
  if (!std::isfinite(target)) return;
  // The distance is measured from the last accepted target, so small moves add up: with threshold
  // 0.5 and target 10, 10.3 is ignored but 10.6 is taken. A threshold of 0 accepts even an
  // unchanged target.
  if (Threshold() > std::abs(target - Target())) return;
  // The target is stored before the flag, so a thread that sees this call's flag also sees its
  // target.
  target_.store(std::bit_cast<uint64_t>(target), std::memory_order_release);
  smoothing_.store(true, std::memory_order_release);
}

double Smoother::Target() const noexcept { return std::bit_cast<double>(target_.load(std::memory_order_acquire)); }
double Smoother::Current() const noexcept { return std::bit_cast<double>(current_.load(std::memory_order_acquire)); }
double Smoother::Rate() const noexcept { return std::bit_cast<double>(rate_.load(std::memory_order_acquire)); }
double Smoother::Threshold() const noexcept {
  return std::bit_cast<double>(threshold_.load(std::memory_order_acquire));
}

// --- Builder ---------------------------------------------------------------

Builder::Builder(uint32_t id, std::string name) : param_(std::make_shared<Parameter>()) {
  param_->ID = id;
  param_->ShortName = name;
  param_->Name = std::move(name);
}

Builder New(uint32_t id, std::string name) { return Builder(id, std::move(name)); }

Builder& Builder::ShortName(std::string text) {
  param_->ShortName = std::move(text);
  return *this;
}

Builder& Builder::Unit(std::string text) {
  param_->Unit = std::move(text);
  return *this;
}

Builder& Builder::Range(double min, double max) {
  param_->Min = min;
  param_->Max = max;
  return *this;
}

Builder& Builder::Formatter(FormatFunc format, ParseFunc parse) {
  param_->formatFunc_ = std::move(format);
  param_->parseFunc_ = std::move(parse);
  return *this;
}

Builder& Builder::AddFlags(uint32_t flags) {
  param_->Flags |= flags;
  return *this;
}

Builder& Builder::Logarithmic(double factor) {
  if (!std::isfinite(factor) || factor <= 0) {
    errs_.push_back(base::Errorf("factor %v: %w", factor, ErrInvalidCurveFactor));
    return *this;
  }
  param_->logarithmicFactor_ = factor;
  // Computed once here so that Normalize and Denormalize divide and multiply by the same scale; an
  // end value of u = 1 corresponds to n = 1.
  param_->logarithmicScale_ = std::log1p(factor);
  return *this;
}

Builder& Builder::Default(double plain) {
  if (!std::isfinite(plain)) {
    errs_.push_back(base::Errorf("default value %v: %w", plain, ErrInvalidNumber));
    return *this;
  }
  // Kept as a plain value because Range, Steps or Logarithmic may still follow and change how it
  // normalizes.
  rawDefault_ = plain;
  return *this;
}

Builder& Builder::Steps(int32_t count) {
  if (count < 0) {
    errs_.push_back(base::Errorf("step count %d: %w", count, ErrInvalidStepCount));
    return *this;
  }
  param_->StepCount = count;
  return *this;
}

base::Error Builder::validate() const {
  std::vector<base::Error> all = errs_;
  const Parameter& p = *param_;
  if (p.Name.empty()) all.push_back(ErrMissingName);
  // Written as a negation so that a NaN bound fails as well.
  if (!(p.Max > p.Min)) {
    all.push_back(base::Errorf("%q: min %v, max %v: %w", p.Name, p.Min, p.Max, ErrInvalidRange));
  }
  // Steps are always 1 apart in plain units, so a range of 0..3 needs exactly 3 steps; 0..1 with 3
  // steps is refused.
  if (p.StepCount > 0 && static_cast<double>(p.StepCount) != p.Max - p.Min) {
    all.push_back(base::Errorf("%q: range %v..%v does not span %d steps: %w", p.Name, p.Min, p.Max, p.StepCount,
                               ErrInvalidStepCount));
  }
  if (p.logarithmicFactor_ > 0 && p.StepCount > 0) {
    all.push_back(
        base::Errorf("%q: logarithmic normalization requires a continuous parameter: %w", p.Name, ErrInvalidStepCount));
  }
  // Finite bounds can still have an infinite span: 1e308 minus -1e308 overflows a double.
  if (p.logarithmicFactor_ > 0 && !std::isfinite(p.Max - p.Min)) {
    all.push_back(
        base::Errorf("%q: logarithmic normalization requires a finite range span: %w", p.Name, ErrInvalidRange));
  }
  return base::Join(all);
}

// The default passes through Normalize, so one outside the range is clamped without an error. The
// result points to the builder's own parameter, so further steps on this builder would change the
// parameter already handed out.
BuildResult Builder::TryBuild() {
  param_->DefaultValue = param_->Normalize(rawDefault_);
  param_->SetNormalized(param_->DefaultValue);
  return BuildResult{param_, validate()};
}

ParameterPtr Builder::Build() { return TryBuild().Param; }

}  // namespace tarvik::param
