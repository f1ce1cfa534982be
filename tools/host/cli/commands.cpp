/*
 * Picks the subcommand named by the first word and runs it with the remaining words. The commands
 * are constant objects defined beside their code, and one array of pointers to them serves
 * dispatch, the help command and the overview text, so a command added there shows up in all
 * three. Requests for help are answered before a command sees its arguments; otherwise the
 * command's own return value becomes the exit status.
 */
#include "tools/host/cli/commands.h"

#include <algorithm>
#include <iterator>

#include "base/format.h"
#include "base/log.h"
#include "tools/host/cli/options.h"
#include "tools/host/text/table.h"

namespace tools::host {

// Each in its own file.
extern const Command InfoCommand;
extern const Command RenderCommand;
extern const Command PresetCommand;
extern const Command ScreenshotCommand;
extern const Command ModuleInfoCommand;
extern const Command GenerateCommand;
extern const Command AnalyzeCommand;

namespace {

// Declared ahead because the two need each other: helpCommand holds this function's address, and
// the function prints helpCommand's usage and walks the array that contains it.
int runHelp(const std::vector<std::string>& args);

const Command helpCommand = {"help", "show the usage of a command",
                             "usage: tarvik-host help [COMMAND]\n\n"
                             "Without a command, lists the commands; with one, shows its arguments and\n"
                             "options (as COMMAND --help or -h does).\n",
                             runHelp};

// In the order the overview lists them.
const Command* const commands[] = {&InfoCommand,       &RenderCommand,   &PresetCommand,  &ScreenshotCommand,
                                   &ModuleInfoCommand, &GenerateCommand, &AnalyzeCommand, &helpCommand};

std::string overview() {
  std::string s = base::Format(
      "usage: %s COMMAND [ARGUMENTS]\n"
      "       %s --version\n\n"
      "Loads VST 3 bundles through their exports, as a DAW does, and drives them from\n"
      "the command line.\n\ncommands:\n",
      kProgram, kProgram);
  Table t;
  for (const Command* c : commands) t.Row({c->name, c->summary});
  s += t.Render("  ");
  s += base::Format("\nRun \"%s help COMMAND\" (or \"%s COMMAND --help\") for a command's arguments.\n", kProgram,
                    kProgram);
  return s;
}

// Asking for help without naming a command is a valid request and returns 0, unlike an empty
// command line, which prints the same overview but returns 2.
int runHelp(const std::vector<std::string>& args) {
  if (args.empty()) {
    Out(overview());
    return 0;
  }
  // RunCommandLine leaves --help and -h to this function when the command is help itself.
  if (args[0] == "--help" || args[0] == "-h") {
    Out(helpCommand.usage);
    return 0;
  }
  if (args.size() > 1) {
    return Fail(base::Error::Wrap(base::Format("help takes one command, not %d words", static_cast<int64_t>(args.size())),
                                  ErrUsage),
                "help");
  }
  for (const Command* c : commands) {
    if (args[0] == c->name) {
      Out(c->usage);
      return 0;
    }
  }
  // The overview goes to standard error here because it accompanies an error, while requested help
  // goes to standard output.
  Message(base::Format("unknown command %q", args[0]));
  base::WriteStderr(overview());
  return 2;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    Out(overview());
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--version") {
    if (args[0] == "--help" || args[0] == "-h") {
    Out(helpCommand.usage);
    return 0;
  }
  if (args.size() > 1) {
      Message("--version takes no arguments");
      return 2;
    }
    Out(base::Format("%s %s\n", kProgram, TARVIK_VERSION));
    return 0;
  }
  for (const Command* c : commands) {
    if (args[0] != c->name) continue;
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // --help or -h anywhere among the options (not after "--") shows the
    // command's usage.
    const auto options = std::find(rest.begin(), rest.end(), "--");
    // The search ends at "--", or at the end of the words if there is none, so in "analyze -- -h"
    // the -h stays a file name. The match is by word alone: a --help meant as the value of another
    // option also shows the usage.
    if (c != &helpCommand && (std::find(rest.begin(), options, "--help") != options ||
                              std::find(rest.begin(), options, "-h") != options)) {
      Out(c->usage);
      return 0;
    }
    // The lambda borrows c and rest, which live until this call returns.
    return RunGuarded(c->name, [&] { return c->run(rest); });
  }
  Message(base::Format("unknown command %q", args[0]));
  base::WriteStderr(overview());
  return 2;
}

}  // namespace tools::host
