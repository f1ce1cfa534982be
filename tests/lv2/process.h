// Child processes for the tests that drive real LV2 hosts: started with an
// adjusted environment, their output going to a log file, each in a process
// group of its own so that it ends with everything it started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace lv2test {

// Starts argv (argv[0] searched in PATH). env adjusts the environment:
// "NAME=value" sets, "NAME=" removes. Standard output and error go to log.
// Answers the process id, or 0 when it could not start.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::filesystem::path& log);

// Whether the child still runs (a child that ended is reaped).
bool Alive(pid_t pid);

// Ends the child and its process group (SIGTERM, then SIGKILL when it does
// not go) and reaps it.
void Stop(pid_t pid);

struct Finished {
  int status = -1;  // exit code, 128 + signal, or -1 when it could not start
  bool timedOut = false;
  std::string output;  // the log: standard output and error, interleaved
};

// Runs argv to its end (or kills it after limit) and answers how it ended.
Finished Run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::filesystem::path& log, std::chrono::seconds limit = std::chrono::seconds(180));

// "status N" or "killed after the time limit", and the output.
std::string Describe(const Finished& f);

std::string ReadFile(const std::filesystem::path& path);

}  // namespace lv2test
