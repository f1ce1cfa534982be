// Command-line arguments of one subcommand: positional arguments and options
// written as --name VALUE, --name=VALUE or a one-letter alias (-o VALUE).
// "--" ends the options.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tools::host {

struct OptionSpec {
  std::string name;       // without the leading dashes
  bool takesValue = true;
  char alias = 0;         // one-letter form, or 0
};

class Args {
 public:
  const std::vector<std::string>& Positional() const { return positional_; }
  bool Has(std::string_view name) const;
  // The last value given for the option.
  std::optional<std::string> Value(std::string_view name) const;
  // Every value given, in order.
  std::vector<std::string> Values(std::string_view name) const;

 private:
  friend std::expected<Args, base::Error> ParseArgs(std::span<const std::string>, const std::vector<OptionSpec>&);
  std::vector<std::string> positional_;
  std::vector<std::pair<std::string, std::string>> options_;
};

// The error is a usage error (ErrUsage) naming the bad argument.
std::expected<Args, base::Error> ParseArgs(std::span<const std::string> args, const std::vector<OptionSpec>& specs);

extern const base::Error ErrUsage;

// Whole-text number parsing for option values; the error names the option.
std::expected<int, base::Error> ParseIntOption(std::string_view option, std::string_view text, int min, int max);
std::expected<double, base::Error> ParseDoubleOption(std::string_view option, std::string_view text, double min,
                                                     double max);

}  // namespace tools::host
