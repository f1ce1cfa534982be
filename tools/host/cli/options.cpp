/*
 * Turns the raw words of a command line into what the commands work with, and their errors into
 * messages and exit statuses. SetupFrom reads the setup options into plain data and touches no
 * plug-in; OpenInstance loads the module and creates the instance that data is meant for.
 * SplitSettingError goes back to the unparsed arguments to explain a setting the shell has torn
 * apart. The path helpers work on text, except Canonical, which asks the file system.
 */
#include "tools/host/cli/options.h"

#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <new>

#include "base/format.h"
#include "base/log.h"

namespace tools::host {

void Out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void Message(std::string_view text) { base::WriteStderr(std::string(kProgram) + ": " + std::string(text) + "\n"); }

int Fail(const base::Error& err, std::string_view command) {
  Message(err.Text());
  // Callers choose the status by what they wrap: an error made with ErrUsage ends in 2 and the
  // hint, a plain base::Errorf in 1.
  if (base::Is(err, ErrUsage)) {
    base::WriteStderr(base::Format("run \"%s help %s\" for the usage\n", kProgram, command));
    return 2;
  }
  return 1;
}

std::string DescribeException(std::exception_ptr e) {
  try {
    // Rethrowing is the way to get at the type behind an exception_ptr; e must not be null.
    // bad_alloc derives from std::exception, so its handler has to come first.
    std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& x) {
    return base::Format("unexpected failure: %s", x.what());
  } catch (...) {
    return "unexpected failure";
  }
}

int RunGuarded(std::string_view command, const std::function<int()>& run) {
  try {
    return run();
  } catch (...) {
    // Building the message may fail as well when memory is short.
    try {
      // The inner try matters because an exception leaving this handler would escape RunGuarded
      // itself.
      Message(base::Format("%s: %s", command, DescribeException(std::current_exception())));
    } catch (...) {
      base::WriteStderr("tarvik-host: out of memory\n");
    }
    return 1;
  }
}

std::string BaseName(const std::string& p) {
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string Stem(const std::string& p) {
  std::string b = BaseName(p);
  // The directory is gone by now, so a dot in it cannot be mistaken for an extension.
  // "kick.tar.wav" gives "kick.tar", while ".wav" stays whole because its dot is at 0.
  size_t dot = b.rfind('.');
  return dot == std::string::npos || dot == 0 ? b : b.substr(0, dot);
}

std::string Canonical(const std::string& p) {
  char buf[PATH_MAX];
  // realpath fails for a file that does not exist yet, as an output usually does not. Then the
  // directory alone is resolved and the name put back: with /tmp as working directory, "new.wav"
  // becomes "/tmp/new.wav". If the directory is missing too, the path comes back unchanged.
  if (realpath(p.c_str(), buf)) return buf;
  size_t slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  if (realpath(dir.c_str(), buf)) return std::string(buf) + "/" + BaseName(p);
  return p;
}

const std::vector<OptionSpec>& SetupOptions() {
  // Built on the first call, so another file's namespace-scope initialiser, such as the option
  // list of render, can call this whatever the order of initialisation.
  static const std::vector<OptionSpec> options = {
      {"param", true, 'p'}, {"program", true, 0}, {"preset", true, 0}, {"class", true, 0}};
  return options;
}

std::vector<OptionSpec> WithOptions(std::vector<OptionSpec> a, const std::vector<OptionSpec>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::expected<InstanceSetup, base::Error> SetupFrom(const Args& a) {
  InstanceSetup s;
  if (auto p = a.Value("preset")) s.presetPath = *p;
  s.program = a.Value("program");
  for (const std::string& text : a.Values("param")) {
    auto setting = ParseSetting(text);
    // Wrapped anew as a usage error, so a malformed --param ends with status 2. The settings keep
    // their order on the command line.
    if (!setting) return std::unexpected(base::Error::Wrap(setting.error().Text(), ErrUsage));
    s.settings.push_back(*setting);
  }
  return s;
}

base::Error SplitSettingError(const std::vector<std::string>& argv, bool tooMany, std::string_view usage) {
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // Words after "--" are no options, so a "--param" there is left alone.
    if (a == "--") break;
    std::string value;
    size_t next = 0;
    if ((a == "--param" || a == "-p") && i + 1 < argv.size()) {
      value = argv[i + 1];
      next = i + 2;
    } else if (a.starts_with("--param=")) {
      // 8 is the length of "--param=".
      value = a.substr(8);
      next = i + 1;
    } else {
      continue;
    }
    // An absent or empty word, or one starting with "-", is not taken for a torn-off piece.
    if (next >= argv.size() || argv[next].empty() || argv[next][0] == '-') continue;
    const std::string& stray = argv[next];
    const std::string joined = value + " " + stray;
    if (value.find('=') == std::string::npos && stray.find('=') != std::string::npos) {
      return base::Error::Wrap(base::Format("the shell split the setting %q at its blank into --param %q and %q; "
                                            "quote it: --param %q",
                                            joined, value, stray, joined),
                               ErrUsage);
    }
    // A stray word that is no file name (no "." or "/" in it) after a whole
    // setting: most likely a unit or the rest of an option name.
    if (tooMany && value.find('=') != std::string::npos && stray.find_first_of("=./") == std::string::npos) {
      return base::Error::Wrap(base::Format("%s; %q after --param %q looks like the rest of its value: quote it: "
                                            "--param %q",
                                            usage, stray, value, joined),
                               ErrUsage);
    }
  }
  return {};
}

std::expected<std::pair<std::shared_ptr<Module>, std::unique_ptr<Plugin>>, base::Error> OpenInstance(
    const std::string& bundle, const Args& a) {
  auto module = Module::Load(bundle);
  if (!module) return std::unexpected(module.error());
  auto cls = (*module)->FindClass(a.Value("class").value_or(""));
  if (!cls) return std::unexpected(cls.error());
  auto plugin = Plugin::Create(*module, *cls);
  if (!plugin) return std::unexpected(plugin.error());
  // Both are handed out so that the caller holds the module while it uses the instance. A pair
  // destroys its second member first, so the instance goes before this reference to its module.
  return std::make_pair(*module, std::move(*plugin));
}

}  // namespace tools::host
