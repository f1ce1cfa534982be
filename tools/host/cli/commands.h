// The tarvik-host command line: subcommands info, render, preset, screenshot,
// moduleinfo, generate and analyze.
#pragma once

#include <string>
#include <vector>

namespace tools::host {

// Runs one command line (without the program name) and returns the exit
// status: 0 success, 1 failure, 2 bad usage. Messages go to standard error,
// results to standard output.
int RunCommandLine(const std::vector<std::string>& args);

}  // namespace tools::host
