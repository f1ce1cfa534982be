/*
 * Splits the words of a subcommand into positional arguments and options, and turns option values
 * into range-checked numbers. ParseArgs looks each option up in the given specs and stores it
 * under its full name, so the lookups need that name even when the user typed the alias. Repeated
 * options are all kept in order, and values stay text until a caller passes them to one of the
 * number parsers. Every error made here wraps ErrUsage, by which callers tell bad usage from other
 * failures.
 */
#include "tools/host/cli/args.h"

#include <charconv>
#include <cmath>

#include "base/format.h"

namespace tools::host {

const base::Error ErrUsage = base::Error::New("usage error");

// This is the test for options without a value, which are stored with an empty string.
bool Args::Has(std::string_view name) const {
  for (const auto& o : options_) {
    if (o.first == name) return true;
  }
  return false;
}

// The loop runs to the end on purpose, so a later option overrides an earlier one: --block=64
// --block=128 gives 128. An option that was not given yields nullopt, which differs from an empty
// value such as --title=.
std::optional<std::string> Args::Value(std::string_view name) const {
  std::optional<std::string> v;
  for (const auto& o : options_) {
    if (o.first == name) v = o.second;
  }
  return v;
}

std::vector<std::string> Args::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& o : options_) {
    if (o.first == name) out.push_back(o.second);
  }
  return out;
}

std::expected<Args, base::Error> ParseArgs(std::span<const std::string> args, const std::vector<OptionSpec>& specs) {
  Args out;
  auto usage = [](const std::string& text) { return std::unexpected(base::Error::Wrap(text, ErrUsage)); };
  bool optionsDone = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-", an empty word and a dash followed by neither a dash nor a letter, as in -5,
    // count as positional.
    if (optionsDone || a.size() < 2 || a[0] != '-' || (a[1] != '-' && !std::isalpha(static_cast<unsigned char>(a[1])))) {
      out.positional_.push_back(a);
      continue;
    }
    // Just the first "--" is swallowed; a second one is caught by the test above and becomes a
    // positional argument.
    if (a == "--") {
      optionsDone = true;
      continue;
    }
    std::string name;
    std::optional<std::string> inlineValue;
    if (a[1] == '-') {
      name = a.substr(2);
      // The split is at the first equals sign, so --param=A=1 gives the name param and the value
      // A=1.
      size_t eq = name.find('=');
      if (eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
    } else {
      // Short options can be neither bundled nor joined to their value: -bq and -p5 are both
      // refused.
      if (a.size() != 2) return usage(base::Format("unknown option %q", a));
      name = std::string(1, a[1]);
    }
    const OptionSpec* option = nullptr;
    for (const OptionSpec& s : specs) {
      // An alias is compared by letter whatever the number of dashes, so --q finds the same option
      // as -q.
      if (s.name == name || (name.size() == 1 && s.alias == name[0])) option = &s;
    }
    if (!option) return usage(base::Format("unknown option %q", a));
    if (!option->takesValue) {
      if (inlineValue) return usage(base::Format("option --%s takes no value", option->name));
      out.options_.emplace_back(option->name, "");
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) return usage(base::Format("option --%s needs a value", option->name));
      // The next word is taken as the value whatever it looks like, so --param -5 works, and a
      // word such as --quiet would be consumed too. Advancing i keeps it from being parsed again.
      inlineValue = args[++i];
    }
    out.options_.emplace_back(option->name, *inlineValue);
  }
  return out;
}

// Both bounds are allowed values. from_chars stops at the first character it cannot use, so "12x"
// is caught by comparing the end pointer, and a number too large for int by the error code.
std::expected<int, base::Error> ParseIntOption(std::string_view option, std::string_view text, int min, int max) {
  int v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size() || v < min || v > max) {
    return std::unexpected(base::Error::Wrap(
        base::Format("invalid --%s %q: want a whole number from %d to %d", option, text, min, max), ErrUsage));
  }
  return v;
}

std::expected<double, base::Error> ParseDoubleOption(std::string_view option, std::string_view text, double min,
                                                     double max) {
  double v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars accepts "inf" and "nan" for a double. NaN would slip through both range comparisons
  // because they are false for it, hence the isfinite test.
  if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v) || v < min ||
      v > max) {
    return std::unexpected(base::Error::Wrap(
        base::Format("invalid --%s %q: want a number from %g to %g", option, text, min, max), ErrUsage));
  }
  return v;
}

}  // namespace tools::host
