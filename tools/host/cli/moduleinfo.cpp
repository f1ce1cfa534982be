// moduleinfo: the moduleinfo.json of a bundle, written or checked.
#include "tools/host/cli/options.h"

#include "base/format.h"
#include "base/log.h"
#include "tools/host/media/outputfile.h"
#include "tools/host/text/json.h"
#include "tools/host/vst/module.h"
#include "tools/host/vst/moduleinfo.h"

namespace tools::host {

namespace {

// Answers 0 for a document printed, written or found matching, 1 for a mismatch or a failure, and
// 2 where the arguments are wrong, since Fail recognises ErrUsage.
int runModuleInfo(const std::vector<std::string>& argv) {
  auto a = ParseArgs(argv, {{"version", true, 0}, {"output", true, 'o'}, {"check", false, 0}});
  if (!a) return Fail(a.error(), "moduleinfo");
  if (a->Positional().size() != 1) return Fail(base::Error::Wrap("moduleinfo takes one bundle", ErrUsage), "moduleinfo");
  auto module = Module::Load(a->Positional()[0]);
  if (!module) return Fail(module.error(), "moduleinfo");
  // Built from the loaded module before the mode is chosen, so --check compares against what the
  // module reports now. A --version given along with --check goes into that side of the comparison
  // too.
  auto doc = BuildModuleInfo(**module, a->Value("version").value_or(""));
  if (!doc) return Fail(doc.error(), "moduleinfo");
  if (a->Has("check")) {
    // With --check, -o names the file to read; nothing is written in this mode. Without -o the
    // path comes from the module.
    std::string path = a->Value("output").value_or(ModuleInfoPath(**module));
    auto text = ReadWholeFile(path, kMaxModuleInfoFileBytes, "a moduleinfo.json");
    if (!text) return Fail(text.error(), "moduleinfo");
    auto file = ParseJSON(*text);
    if (!file) return Fail(base::Errorf("%s: %w", path, file.error()), "moduleinfo");
    auto diffs = CompareModuleInfo(*file, *doc);
    // A match is a result and goes to standard output; the list of differences goes to standard
    // error, one indented line per entry, with status 1.
    if (diffs.empty()) {
      Out(base::Format("%s matches the module\n", path));
      return 0;
    }
    Message(base::Format("%s does not match the module:", path));
    for (const std::string& d : diffs) base::WriteStderr("  " + d + "\n");
    return 1;
  }
  std::string text = PrintJSON(*doc);
  // Here -o is the destination, and a written file leaves standard output empty.
  if (auto path = a->Value("output")) {
    if (base::Error err = WriteFileAtomically(*path, std::string_view(text))) return Fail(err, "moduleinfo");
    return 0;
  }
  Out(text);
  return 0;
}

}  // namespace

extern const Command ModuleInfoCommand = {
    "moduleinfo", "write or check a bundle's moduleinfo.json",
     "usage: tarvik-host moduleinfo BUNDLE [--version V] [-o FILE]\n"
     "       tarvik-host moduleinfo BUNDLE --check [-o FILE]\n\n"
     "Prints (or writes to FILE) the moduleinfo.json describing the factory and its\n"
     "classes exactly as the module reports them. --check compares the bundle's\n"
     "Contents/Resources/moduleinfo.json (or FILE) with the module instead.\n",
    runModuleInfo};

}  // namespace tools::host
