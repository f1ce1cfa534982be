// tarvik-host: a command-line VST 3 host.
#include <exception>
#include <string>
#include <vector>

#include "base/log.h"
#include "tools/host/cli/commands.h"

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    return tools::host::RunCommandLine(args);
  } catch (...) {
    // RunCommandLine reports what its commands throw; this is the last net.
    base::WriteStderr("tarvik-host: unexpected failure\n");
    return 1;
  }
}
