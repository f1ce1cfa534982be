// preset: .vstpreset files saved from a set-up instance, or shown.
#include "tools/host/cli/options.h"

#include <cctype>

#include "base/format.h"
#include "tools/host/media/outputfile.h"
#include "tools/host/text/table.h"
#include "tools/host/vst/plugin.h"
#include "tools/host/vst/preset.h"

namespace tools::host {

namespace {

// The arguments and the output name are checked before the bundle is loaded, so a typing mistake
// is answered without running plug-in code. After that the order is fixed: create the instance,
// apply the setup, take its state, encode, write. A failure before the last step leaves no output
// behind.
int presetSave(const std::vector<std::string>& argv) {
  auto a = ParseArgs(argv, WithOptions({{"quiet", false, 'q'}}, SetupOptions()));
  if (!a) return Fail(a.error(), "preset");
  constexpr const char* usage = "preset save takes a bundle and an output file";
  // Comes before the count check, because a split setting also adds a positional argument: --param
  // Bass Mix=75 makes three of them, and the general usage message would hide the cause.
  if (base::Error err = SplitSettingError(argv, a->Positional().size() > 2, usage)) return Fail(err, "preset");
  if (a->Positional().size() != 2) return Fail(base::Error::Wrap(usage, ErrUsage), "preset");
  // Hosts look for presets by their extension: one saved under another name
  // would not be found.
  const std::string& out = a->Positional()[1];
  // A dot before the last slash belongs to a directory. In "sets.v2/lead" the dot is at 4 and the
  // slash at 7, so the name has no extension.
  const size_t dot = out.rfind('.');
  std::string ext = dot == std::string::npos || (out.rfind('/') != std::string::npos && dot < out.rfind('/'))
                        ? ""
                        : out.substr(dot);
  // Lower case lets "Lead.VSTPRESET" pass. The cast to unsigned char is needed since tolower is
  // undefined for negative values other than EOF.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".vstpreset") {
    return Fail(base::Error::Wrap(base::Format("cannot write %q: a preset is written as .vstpreset, not %s", out,
                                               ext.empty() ? std::string("without an extension") : "as " + ext),
                                  ErrUsage),
                "preset");
  }
  auto setup = SetupFrom(*a);
  if (!setup) return Fail(setup.error(), "preset");
  auto inst = OpenInstance(a->Positional()[0], *a);
  if (!inst) return Fail(inst.error(), "preset");
  // Refers into the pair held by inst, which therefore has to live until the last use of p.
  Plugin& p = *inst->second;
  // SetupFrom has merely parsed the options; this is where they reach the instance, so it must
  // precede SavePreset or the preset would lack them.
  if (auto r = ApplySetup(p, *setup); !r) return Fail(r.error(), "preset");
  auto preset = p.SavePreset();
  if (!preset) return Fail(preset.error(), "preset");
  std::vector<uint8_t> bytes = EncodePreset(*preset);
  const std::string& path = a->Positional()[1];
  if (base::Error err = WriteFileAtomically(path, std::span<const uint8_t>(bytes))) return Fail(err, "preset");
  if (!a->Has("quiet")) {
    Out(base::Format("saved %s: %d bytes for %q (class %s)\n", path, static_cast<int64_t>(bytes.size()),
                     p.Class().name, ClassIDHex(p.Class().cid)));
  }
  return 0;
}

// Reads and decodes the preset before opening the bundle, so an unreadable file is reported
// without loading a plug-in. The values listed are asked of the instance after LoadPreset, not
// taken out of the chunks.
int presetShow(const std::vector<std::string>& argv) {
  auto a = ParseArgs(argv, {{"class", true, 0}});
  if (!a) return Fail(a.error(), "preset");
  if (a->Positional().size() != 2) {
    return Fail(base::Error::Wrap("preset show takes a bundle and a preset file", ErrUsage), "preset");
  }
  const std::string& path = a->Positional()[1];
  auto bytes = ReadWholeFile(path, kMaxPresetFileBytes, "a preset");
  if (!bytes) return Fail(bytes.error(), "preset");
  // Views the text that was read as bytes, without a copy; bytes must outlive the span.
  auto preset = DecodePreset(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  if (!preset) return Fail(base::Errorf("preset %q: %w", path, preset.error()), "preset");
  auto inst = OpenInstance(a->Positional()[0], *a);
  if (!inst) return Fail(inst.error(), "preset");
  Plugin& p = *inst->second;
  if (base::Error err = p.LoadPreset(*preset)) return Fail(base::Errorf("preset %q: %w", path, err), "preset");
  // The name is that of the class opened, the id the one stored in the preset.
  Out(base::Format("preset %s for %q (class %s)\n", path, p.Class().name, ClassIDHex(preset->classID)));
  for (const PresetChunk& c : preset->chunks) {
    Out(base::Format("  chunk %q: %d bytes\n", c.id, static_cast<int64_t>(c.data.size())));
  }
  Table t;
  t.Row({"id", "name", "value", "normalized"});
  for (const ParameterDescription& d : p.Parameters()) {
    double n = p.Normalized(d.id);
    // A number in the parameter's unit; a word ("Disabled", an option) alone.
    std::string value = p.ValueText(d.id, n);
    double number = 0;
    // The parsed number is thrown away; what counts is whether the text is one. With units "Hz",
    // "80" becomes "80 Hz".
    if (!d.units.empty() && ParseNumber(Trim(value), number)) value += " " + d.units;
    // Adding 0.0 turns a negative zero into a plain one, which would otherwise print as "-0".
    t.Row({std::to_string(d.id), d.title, value, base::Format("%.6g", n + 0.0)});
  }
  Out(t.Render("  "));
  return 0;
}

int runPreset(const std::vector<std::string>& argv) {
  // The word save or show is dropped, so both functions see the bundle as their first positional
  // argument.
  if (!argv.empty() && argv[0] == "save") return presetSave({argv.begin() + 1, argv.end()});
  if (!argv.empty() && argv[0] == "show") return presetShow({argv.begin() + 1, argv.end()});
  return Fail(base::Error::Wrap("preset wants save or show", ErrUsage), "preset");
}

}  // namespace

extern const Command PresetCommand = {
    "preset", "save presets as .vstpreset files, or show one",
    "usage: tarvik-host preset save BUNDLE OUT.vstpreset [--preset FILE] [--program N|NAME]\n"
    "                                  [--param NAME=VALUE ...] [--class NAME] [--quiet]\n"
    "       tarvik-host preset show BUNDLE FILE.vstpreset [--class NAME]\n\n"
    "save sets up an instance like render does and stores its state (component and\n"
    "controller chunks) in OUT, whose name must end in .vstpreset; --quiet (-q)\n"
    "prints nothing but errors. show loads a preset into an instance and lists the\n"
    "values with their units. --class names the class (default: the first audio\n"
    "effect).\n",
    runPreset};

}  // namespace tools::host
