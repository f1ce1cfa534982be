// tarvik-host: a command-line VST 3 host.
#include <string>
#include <vector>

#include "tools/host/cli/commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return tools::host::RunCommandLine(args);
}
