// What the commands of tarvik-host share: their description for the help
// texts, output and error reporting with the exit status, and the options that
// set up a plug-in instance (--preset, --program, --param, --class).
#pragma once

#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "tools/host/cli/args.h"
#include "tools/host/vst/module.h"
#include "tools/host/vst/plugin.h"
#include "tools/host/vst/render.h"

namespace tools::host {

inline constexpr const char* kProgram = "tarvik-host";

// One subcommand: its name, a one-line summary for the overview, its usage
// text for "help NAME", and what runs it (with the arguments after its name).
struct Command {
  const char* name;
  const char* summary;
  const char* usage;
  int (*run)(const std::vector<std::string>&);
};

// Results go to standard output.
void Out(std::string_view text);
// A line on standard error, after the program's name.
void Message(std::string_view text);
// Runs what a command does and answers its exit status. Whatever escapes it
// (an exhausted memory, a fault in a library) is reported as the command's
// failure with exit status 1: the program never aborts.
int RunGuarded(std::string_view command, const std::function<int()>& run);
// The text for a caught exception, for messages.
std::string DescribeException(std::exception_ptr e);

// Reports the error and answers the exit status: 2 (and a pointer to the
// command's help) for a usage error, 1 for everything else.
int Fail(const base::Error& err, std::string_view command);

std::string BaseName(const std::string& path);
// The file name without its directory and extension.
std::string Stem(const std::string& path);
// The canonical path a file has or would have (its directory resolved).
std::string Canonical(const std::string& path);

// The options that set up an instance before it is used.
const std::vector<OptionSpec>& SetupOptions();
std::vector<OptionSpec> WithOptions(std::vector<OptionSpec> a, const std::vector<OptionSpec>& b);
std::expected<InstanceSetup, base::Error> SetupFrom(const Args& a);

// The shell splits an unquoted --param "Bass Mix=75" at the blank: the
// setting arrives as "Bass", and "Mix=75" as a stray argument. Answers the
// usage error that says how to quote it, or none. With tooMany (the command got
// more positional arguments than it takes) a stray word after a whole setting
// is taken for the rest of its value too, as "Hz" in --param Frequency=120 Hz;
// the error then starts with the command's own usage message.
base::Error SplitSettingError(const std::vector<std::string>& argv, bool tooMany, std::string_view usage);

// Loads the bundle and creates an instance of the class --class names (the
// first audio effect by default).
std::expected<std::pair<std::shared_ptr<Module>, std::unique_ptr<Plugin>>, base::Error> OpenInstance(
    const std::string& bundle, const Args& a);

}  // namespace tools::host
