// info: what a bundle offers, as its factory and a fresh instance of each
// class report it.
#include "tools/host/cli/options.h"

#include <sys/stat.h>

#include "base/format.h"
#include "tools/host/media/outputfile.h"
#include "tools/host/text/json.h"
#include "tools/host/text/table.h"
#include "tools/host/vst/module.h"
#include "tools/host/vst/moduleinfo.h"
#include "tools/host/vst/plugin.h"

namespace tools::host {

namespace {

// Joins the names of the set bits with commas, in table order, so a parameter with kCanAutomate
// and kIsBypass reads "automate,bypass". Bits that are not in the table are passed over, and "-"
// means that no known bit is set.
std::string flagNames(int32_t flags) {
  struct F {
    int32_t bit;
    const char* name;
  };
  static constexpr F names[] = {{abi::kCanAutomate, "automate"},   {abi::kIsReadOnly, "read-only"},
                                {abi::kIsWrapAround, "wrap-around"}, {abi::kIsList, "list"},
                                {abi::kIsHidden, "hidden"},         {abi::kIsProgramChange, "program-change"},
                                {abi::kIsBypass, "bypass"}};
  std::string s;
  for (const F& f : names) {
    if (!(flags & f.bit)) continue;
    if (!s.empty()) s += ",";
    s += f.name;
  }
  return s.empty() ? "-" : s;
}

// Reports on the module first and then on each class in turn. Failing to load the bundle or to
// read its factory ends the command, whereas a class that cannot be instantiated gets a row saying
// so and the listing goes on.
int runInfo(const std::vector<std::string>& argv) {
  auto a = ParseArgs(argv, {{"class", true, 0}});
  if (!a) return Fail(a.error(), "info");
  if (a->Positional().size() != 1) return Fail(base::Error::Wrap("info takes one bundle", ErrUsage), "info");
  auto module = Module::Load(a->Positional()[0]);
  if (!module) return Fail(module.error(), "info");
  // A shorthand for the loaded module. The owner, module, stays in scope to the end, since every
  // Plugin is created from it.
  const Module& m = **module;
  auto finfo = m.Info();
  if (!finfo) return Fail(finfo.error(), "info");
  auto classes = m.Classes();
  if (!classes) return Fail(classes.error(), "info");
  const std::string wanted = a->Value("class").value_or("");
  if (!wanted.empty()) {
    // Run for its error only, so that an unknown name fails before anything is printed. The loop
    // below does its own matching and lists every class that fits.
    if (auto c = m.FindClass(wanted); !c) return Fail(c.error(), "info");
  }

  std::string flags;
  // Each name brings its own leading space because the list is printed directly behind the
  // hexadecimal value.
  if (finfo->flags & abi::kUnicode) flags += " Unicode";
  if (finfo->flags & abi::kClassesDiscardable) flags += " classes-discardable";
  if (finfo->flags & abi::kComponentNonDiscardable) flags += " component-non-discardable";
  Table head;
  head.Row({"bundle", m.BundlePath()});
  head.Row({"module", m.LibraryPath()});
  head.Row({"vendor", finfo->vendor});
  head.Row({"url", finfo->url});
  head.Row({"e-mail", finfo->email.empty() ? "-" : finfo->email});
  head.Row({"flags", base::Format("0x%X%s", static_cast<uint32_t>(finfo->flags), flags)});
  std::string infoPath = ModuleInfoPath(m);
  struct stat st {};
  // The row appears only for a path ending in .vst3.
  if (m.BundlePath().ends_with(".vst3")) {
    if (stat(infoPath.c_str(), &st) != 0) {
      head.Row({"moduleinfo", "none"});
    } else {
      auto text = ReadWholeFile(infoPath, kMaxModuleInfoFileBytes, "a moduleinfo.json");
      // A failed read is passed on as if it were a parse error, so both end in the "unreadable"
      // row below. Neither stops the command, as the classes come from the module and not from
      // this file.
      auto doc = text ? ParseJSON(*text) : std::unexpected(text.error());
      auto want = BuildModuleInfo(m, "");
      if (!doc) {
        head.Row({"moduleinfo", "unreadable: " + doc.error().Text()});
      } else if (want) {
        // Compares the file with a description built afresh from the loaded module, which shows a
        // moduleinfo.json left over from another build.
        auto diffs = CompareModuleInfo(*doc, *want);
        head.Row({"moduleinfo", diffs.empty() ? "matches the module"
                                              : base::Format("DIFFERS from the module (%d differences; see "
                                                             "\"%s moduleinfo --check\")",
                                                             static_cast<int64_t>(diffs.size()), kProgram)});
      }
    }
  }
  head.Row({"classes", std::to_string(classes->size())});
  // Printed before any instance is created, so the factory's details are out even if a class then
  // gives trouble.
  Out(head.Render(""));

  for (size_t i = 0; i < classes->size(); ++i) {
    const ClassInfo& c = (*classes)[i];
    // Accepts the name or the CID in the spelling ClassIDHex produces. Skipping inside the loop
    // keeps i as the index in the factory, so a class picked with --class shows the same number as
    // in the full list.
    if (!wanted.empty() && c.name != wanted && ClassIDHex(c.cid) != wanted) continue;
    Out(base::Format("\nclass %d: %q\n", static_cast<int64_t>(i), c.name));
    Table t;
    t.Row({"cid", ClassIDHex(c.cid)});
    t.Row({"category", c.category});
    t.Row({"cardinality", c.cardinality == abi::kManyInstances ? std::string("many instances")
                                                               : std::to_string(c.cardinality)});
    // Other classes, such as a separate edit controller, get just the three rows above and are not
    // instantiated.
    if (c.category != abi::kVstAudioEffectClass) {
      Out(t.Render("  "));
      continue;
    }
    auto plugin = Plugin::Create(*module, c);
    if (!plugin) {
      t.Row({"instance", "cannot be created: " + plugin.error().Text()});
      Out(t.Render("  "));
      continue;
    }
    Plugin& p = **plugin;
    std::string faces = "IComponent, IAudioProcessor";
    if (p.Controller()) {
      faces += ", IEditController";
      void* obj = nullptr;
      // Asks merely whether the interface exists. A successful queryInterface hands over a
      // reference, so the object has to be released again or it would outlive the plug-in.
      if (p.Controller()->lpVtbl->queryInterface(p.Controller(), abi::IMidiMapping_iid.data(), &obj) ==
              abi::kResultOk &&
          obj) {
        faces += ", IMidiMapping";
        static_cast<abi::IMidiMapping*>(obj)->lpVtbl->release(static_cast<abi::IMidiMapping*>(obj));
      }
      if (p.UnitInfo()) faces += ", IUnitInfo";
    } else {
      faces += " (no edit controller on the component)";
    }
    t.Row({"interfaces", faces});
    t.Row({"latency", base::Format("%d samples", p.Processor()->lpVtbl->getLatencySamples(p.Processor()))});
    uint32_t tail = p.Processor()->lpVtbl->getTailSamples(p.Processor());
    // kInfiniteTail is a marker, not a length, and would otherwise print as a huge sample count.
    t.Row({"tail", tail == abi::kInfiniteTail ? std::string("infinite") : base::Format("%d samples", tail)});
    // Any answer other than kResultTrue, including an error code, reads as "no".
    t.Row({"32-bit float", p.Processor()->lpVtbl->canProcessSampleSize(p.Processor(), abi::kSample32) ==
                                   abi::kResultTrue
                               ? "yes"
                               : "no"});
    t.Row({"64-bit float", p.Processor()->lpVtbl->canProcessSampleSize(p.Processor(), abi::kSample64) ==
                                   abi::kResultTrue
                               ? "yes"
                               : "no"});
    Out(t.Render("  "));

    Table buses;
    buses.Row({"kind", "dir", "#", "name", "channels", "type", "flags"});
    // Counts over all four combinations of type and direction. The table cannot tell by itself
    // that it is empty, because it already holds the heading row.
    int busCount = 0;
    for (int32_t type : {abi::kAudio, abi::kEvent}) {
      for (int32_t dir : {abi::kInput, abi::kOutput}) {
        std::vector<BusDescription> list = p.Buses(type, dir);
        // The number in the # column starts again at 0 for each type and direction, which is how
        // VST 3 addresses buses.
        for (size_t k = 0; k < list.size(); ++k) {
          const BusDescription& b = list[k];
          buses.Row({type == abi::kAudio ? "audio" : "event", dir == abi::kInput ? "in" : "out", std::to_string(k),
                     b.name, std::to_string(b.channels), b.busType == abi::kMain ? "main" : "aux",
                     (b.flags & abi::kDefaultActive) ? "default-active" : "-"});
          ++busCount;
        }
      }
    }
    Out("\n  buses\n");
    Out(busCount ? buses.Render("    ") : "    none\n");

    // Kept for the program lists further down, which look here for the parameter that selects a
    // program.
    std::vector<ParameterDescription> params = p.Parameters();
    Out(base::Format("\n  parameters (%d)\n", static_cast<int64_t>(params.size())));
    if (!params.empty()) {
      Table pt;
      pt.Row({"id", "name", "short", "unit", "min", "max", "default", "plain range", "steps", "flags"});
      for (const ParameterDescription& d : params) {
        // Parameter values are normalized in VST 3, so 0 and 1 are the two ends of the range. Min,
        // max and default are the texts for those positions, while the plain range shows the same
        // ends as bare numbers. A step count of 0 means a continuous parameter and prints as "-".
        pt.Row({std::to_string(d.id), d.title, d.shortTitle, d.units.empty() ? "-" : d.units, p.ValueText(d.id, 0),
                p.ValueText(d.id, 1), p.ValueText(d.id, d.defaultNormalized),
                base::Format("%.6g..%.6g", p.ToPlain(d.id, 0), p.ToPlain(d.id, 1)),
                d.stepCount == 0 ? std::string("-") : std::to_string(d.stepCount), flagNames(d.flags)});
      }
      Out(pt.Render("    "));
    }

    std::vector<ProgramListDescription> lists = p.ProgramLists();
    Out("\n  programs\n");
    if (lists.empty()) Out("    none\n");
    for (const ProgramListDescription& l : lists) {
      std::string param;
      for (const ParameterDescription& d : params) {
        // The text brings its own comma, so the line simply ends after the list's name when no
        // parameter changes programs. With several such parameters the last one is named.
        if (d.flags & abi::kIsProgramChange) param = base::Format(", selected by parameter %d %q", d.id, d.title);
      }
      Out(base::Format("    list %d %q%s\n", l.id, l.name, param));
      Table pr;
      // Programs are numbered from 0, by their place in the list.
      for (size_t k = 0; k < l.programs.size(); ++k) pr.Row({std::to_string(k), l.programs[k]});
      Out(pr.Render("      "));
    }
  }
  return 0;
}

}  // namespace

extern const Command InfoCommand = {
    "info", "show what a bundle offers: factory, classes, buses, parameters, programs",
     "usage: tarvik-host info BUNDLE [--class NAME]\n\n"
     "Loads the bundle, creates an instance of each audio effect class and lists its\n"
     "interfaces, buses, parameters (id, names, unit, range, default, steps, flags)\n"
     "and factory programs. --class limits the listing to one class (name or CID).\n",
    runInfo};

}  // namespace tools::host
