// The bundle's Turtle, written from the registered classes: what a host reads
// before it loads the shared object.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/format.h"
#include "tarvik/pkg/lv2/lv2.h"
#include "tarvik/pkg/plugin/classes.h"
#include "tarvik/pkg/plugin/component.h"

namespace tarvik::lv2 {

namespace {

// Starts each Turtle file of the bundle. A prefixed name such as units:db is only readable where
// its prefix is declared, so a new vocabulary used below must be added here too.
constexpr std::string_view prefixes =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "\n";

// A Turtle string literal.
std::string str(std::string_view s) {
  std::string out = "\"";
  // Unsigned, so that the bytes of UTF-8 text compare as 0x80 and above and pass through; as
  // signed chars they would be negative and fall into the control character escape.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          // Holds a backslash, "u", four hex digits and the terminator, seven bytes in all.
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04X", static_cast<unsigned>(c));
          out += esc;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// A relative IRI for a file of the bundle (names may hold blanks).
std::string fileIRI(std::string_view name) {
  std::string out = "<";
  for (unsigned char c : name) {
    // The characters left alone are those a URI does not reserve; the others are percent-encoded
    // byte by byte, so "My Plug.so" becomes <My%20Plug.so>.
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // Exactly "%", two hex digits and the terminator.
      char esc[4];
      std::snprintf(esc, sizeof esc, "%%%02X", static_cast<unsigned>(c));
      out += esc;
    }
  }
  return out + ">";
}

// Copies the URI unescaped, so it is for complete URIs; file names go through fileIRI instead.
std::string iri(std::string_view uri) {
  std::string out;
  out.reserve(uri.size() + 2);
  out.append("<").append(uri).append(">");
  return out;
}

// The LV2 plug-in class for a VST 3 sub-category text ("Fx|Dynamics").
std::string pluginClass(std::string_view category) {
  // The order of this table decides, not the order of the words in the category: "Fx|Delay|EQ"
  // gives lv2:EQPlugin, because EQ is tried before Delay. A category that holds none of the words
  // gets the general lv2:Plugin.
  static const std::pair<std::string_view, std::string_view> classes[] = {
      {"Dynamics", "lv2:DynamicsPlugin"}, {"EQ", "lv2:EQPlugin"},          {"Filter", "lv2:FilterPlugin"},
      {"Delay", "lv2:DelayPlugin"},       {"Reverb", "lv2:ReverbPlugin"},  {"Distortion", "lv2:DistortionPlugin"},
      {"Modulation", "lv2:ModulatorPlugin"}, {"Analyzer", "lv2:AnalyserPlugin"},
      {"Spatial", "lv2:SpatialPlugin"},   {"Pitch Shift", "lv2:PitchPlugin"}, {"Generator", "lv2:GeneratorPlugin"},
      {"Instrument", "lv2:InstrumentPlugin"}};
  for (auto [word, cls] : classes) {
    if (category.find(word) != std::string_view::npos) return std::string(cls);
  }
  return "lv2:Plugin";
}

// The unit of a parameter's unit text: one of the units the LV2 vocabulary
// defines, else a unit described in place.
std::string unitOf(std::string_view unit) {
  // Matched as a whole and with case, since the texts are short enough to occur inside others: "s"
  // is part of "ms".
  static const std::pair<std::string_view, std::string_view> known[] = {
      {"dB", "units:db"}, {"Hz", "units:hz"}, {"kHz", "units:khz"}, {"ms", "units:ms"}, {"s", "units:s"},
      {"%", "units:pc"}, {"bpm", "units:bpm"}, {"ct", "units:cent"}, {"st", "units:semitone12TET"}};
  for (auto [text, u] : known) {
    if (unit == text) return std::string(u);
  }
  // For a unit text "oct" the render format is "%f oct", where the host puts the value in place of
  // %f.
  return "[ a units:Unit ; rdfs:label " + str(unit) + " ; units:symbol " + str(unit) + " ; units:render " +
         str("%f " + std::string(unit)) + " ]";
}

// Returns the inside of a port's brackets; pluginFile adds the brackets themselves. The text ends
// without a semicolon, so each optional part below starts with " ;" to continue it.
std::string controlPort(const Port& port) {
  const param::Parameter& p = *port.parameter;
  std::ostringstream o;
  o << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
    << "\t\tlv2:index " << port.index << " ;\n"
    << "\t\tlv2:symbol " << str(port.symbol) << " ;\n"
    << "\t\tlv2:name " << str(p.Name) << " ;\n";
  if (!p.ShortName.empty() && p.ShortName != p.Name) o << "\t\tlv2:shortName " << str(p.ShortName.substr(0, 16)) << " ;\n";
  // The default is stored normalized, while a control port carries plain values, so it is
  // converted to the scale of the minimum and maximum.
  o << "\t\tlv2:default " << PortNumber(p.Denormalize(p.DefaultValue)) << " ;\n"
    << "\t\tlv2:minimum " << PortNumber(p.Min) << " ;\n"
    << "\t\tlv2:maximum " << PortNumber(p.Max);
  std::vector<std::string> props;
  // Only stepped parameters are integer ports. A list is an enumeration even with two entries; a
  // single step counts as a toggle only over the range 0 to 1, so one from 1 to 2 stays a plain
  // integer.
  if (p.StepCount > 0) {
    props.push_back("lv2:integer");
    if ((p.Flags & param::IsList) != 0) {
      props.push_back("lv2:enumeration");
    } else if (p.StepCount == 1 && p.Min == 0 && p.Max == 1) {
      props.push_back("lv2:toggled");
    }
  }
  if (p.LogarithmicFactor() > 0) props.push_back("pprops:logarithmic");
  if ((p.Flags & param::CanAutomate) == 0) props.push_back("pprops:notAutomatic");
  if ((p.Flags & param::IsHidden) != 0) props.push_back("pprops:notOnGUI");
  if (!props.empty()) {
    o << " ;\n\t\tlv2:portProperty ";
    for (size_t i = 0; i < props.size(); ++i) o << (i ? " , " : "") << props[i];
  }
  if ((p.Flags & param::IsList) != 0 && p.StepCount > 0) {
    o << " ;\n\t\tlv2:scalePoint ";
    // Inclusive, as n steps have n + 1 positions: a minimum of 0 and a StepCount of 3 give the
    // points 0, 1, 2 and 3. Each step is one plain unit, which fits the lv2:integer property set
    // above.
    for (int32_t i = 0; i <= p.StepCount; ++i) {
      const double v = p.Min + i;
      o << (i ? " , " : "") << "[\n\t\t\trdfs:label " << str(p.FormatPlain(v)) << " ;\n\t\t\trdf:value "
        << PortNumber(v) << "\n\t\t]";
    }
  } else if (!p.Unit.empty()) {
    o << " ;\n\t\tunits:unit " << unitOf(p.Unit);
  }
  return o.str();
}

std::string audioPort(const Port& port) {
  std::ostringstream o;
  o << "\t\ta lv2:AudioPort , " << (port.input ? "lv2:InputPort" : "lv2:OutputPort") << " ;\n"
    << "\t\tlv2:index " << port.index << " ;\n"
    << "\t\tlv2:symbol " << str(port.symbol) << " ;\n"
    << "\t\tlv2:name " << str(port.name);
  return o.str();
}

// One class, as the files describe it.
struct described {
  plugin::Info info;
  ClassNames names;
  Layout layout;
  // Empty for a class without programs; then neither a preset file nor preset entries in the
  // manifest are written.
  std::vector<std::string> programs;
  // Per program, the plain value of every control port once it is chosen.
  std::vector<std::vector<double>> programValues;
  std::shared_ptr<plugin::componentWrapper> instance;  // keeps the layout's parameters alive
};

// Collects what the file writers need, so that they only format text. The layout comes from one
// instance kept in the result, while the program values come from a new instance per program, so
// that no program inherits values from the one before.
std::expected<described, base::Error> describe(plugin::Plugin& cls) {
  described d;
  d.info = cls.GetInfo();
  d.names = NamesOf(d.info);
  d.instance = plugin::newInstance(cls);
  if (!d.instance) return std::unexpected(base::Errorf("%s: the class makes no instance", d.info.Name));
  plugin::componentImpl& c = *d.instance->component;
  auto reg = c.parameterRegistry();
  if (!reg) return std::unexpected(reg.error());
  d.layout = NewLayout(c.processorPtr()->GetBuses().get(), **reg);
  if (!c.programs) return d;
  d.programs = c.programs->list.Names;
  for (size_t i = 0; i < d.programs.size(); ++i) {
    // Each program as a host that chooses it on a fresh instance sees it.
    auto fresh = plugin::newInstance(cls);
    if (!fresh) return std::unexpected(base::Errorf("%s: the class makes no instance", d.info.Name));
    if (base::Error err = fresh->component->Initialize()) return std::unexpected(err);
    fresh->component->programs->applyIndex(static_cast<int32_t>(i));
    auto freshReg = fresh->component->parameterRegistry();
    if (!freshReg) return std::unexpected(freshReg.error());
    std::vector<double> values;
    // Walks the ports in layout order and skips audio, so that values[k] belongs to the k-th
    // control port; presetFile counts the same way.
    for (const Port& port : d.layout.ports) {
      if (port.kind != Port::Control) continue;
      // Looked up by ID, because the port's own parameter belongs to the first instance, on which
      // no program was applied.
      param::ParameterPtr p = (*freshReg)->Get(port.parameter->ID);
      // A parameter that is not found still takes a place, or the values after it would shift to
      // the wrong ports.
      values.push_back(p ? p->GetPlain() : 0);
    }
    d.programValues.push_back(std::move(values));
  }
  return d;
}

std::string pluginFile(const described& d, std::string_view binary) {
  std::ostringstream o;
  o << prefixes;
  o << iri(d.names.Plugin) << "\n"
    << "\ta lv2:Plugin , " << pluginClass(d.info.Category) << " ;\n"
    << "\tdoap:name " << str(d.info.Name) << " ;\n"
    << "\tdoap:maintainer [\n\t\tfoaf:name " << str(d.info.Vendor);
  const plugin::FactoryInfo vendor = plugin::CurrentFactoryInfo();
  // The homepage belongs to the vendor of the whole module, so it is left out for a class that
  // names a different vendor.
  if (!vendor.URL.empty() && vendor.Vendor == d.info.Vendor) o << " ;\n\t\tfoaf:homepage " << iri(vendor.URL);
  o << "\n\t] ;\n";
  // "major.minor.micro": the major version is the URI's; hosts compare these.
  int major = 0, minor = 0, micro = 0;
  // Fields that do not parse keep their zero: "1.4" gives minor 4 and micro 0. The major number is
  // read only to get past it.
  std::sscanf(d.info.Version.c_str(), "%d.%d.%d", &major, &minor, &micro);
  o << "\tlv2:minorVersion " << minor << " ;\n"
    << "\tlv2:microVersion " << micro << " ;\n"
    << "\tlv2:binary " << fileIRI(binary) << " ;\n"
    << "\tlv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options ;\n"
    << "\tlv2:extensionData state:interface ;\n"
    << "\tui:ui " << iri(d.names.UI) << " ;\n"
    << "\tlv2:port ";
  // The ports are written in layout order, so lv2:index is the number that connectPort later uses
  // to look up the same layout.
  for (size_t i = 0; i < d.layout.ports.size(); ++i) {
    const Port& p = d.layout.ports[i];
    o << (i ? " , " : "") << "[\n" << (p.kind == Port::Audio ? audioPort(p) : controlPort(p)) << "\n\t]";
  }
  o << " .\n";
  return o.str();
}

std::string uiFile(const described& d) {
  std::ostringstream o;
  o << prefixes;
  o << iri(d.names.UI) << "\n"
    << "\ta ui:X11UI ;\n"
    << "\tlv2:requiredFeature ui:idleInterface , ui:parent ;\n"
    << "\tlv2:optionalFeature ui:touch , ui:resize , ui:noUserResize , urid:map , opts:options ;\n"
    << "\tlv2:extensionData ui:idleInterface , opts:interface ;\n"
    << "\topts:supportedOption ui:scaleFactor";
  // A host sends the UI port events only for ports it subscribes to, so each control port is
  // listed. Every entry opens with " ;" because the option line above is left unfinished; the
  // final " ." closes the subject.
  for (const Port& p : d.layout.ports) {
    if (p.kind != Port::Control) continue;
    o << " ;\n\tui:portNotification [\n\t\tui:plugin " << iri(d.names.Plugin) << " ;\n\t\tlv2:symbol "
      << str(p.symbol) << " ;\n\t\tui:protocol ui:floatProtocol\n\t]";
  }
  o << " .\n";
  return o.str();
}

std::string presetFile(const described& d) {
  std::ostringstream o;
  o << prefixes;
  for (size_t i = 0; i < d.programs.size(); ++i) {
    // The same URI as in the manifest, which is how a host joins the entry it found there with the
    // values in this file.
    o << iri(d.names.Preset(i)) << "\n"
      << "\ta pset:Preset ;\n"
      << "\tlv2:appliesTo " << iri(d.names.Plugin) << " ;\n"
      << "\trdfs:label " << str(d.programs[i]) << " ;\n"
      << "\tlv2:port ";
    // Counts control ports only, unlike p.index: with three audio ports in front, the port with
    // index 3 reads value 0.
    size_t k = 0;
    for (const Port& p : d.layout.ports) {
      if (p.kind != Port::Control) continue;
      o << (k ? " , " : "") << "[\n\t\tlv2:symbol " << str(p.symbol) << " ;\n\t\tpset:value "
        << PortNumber(d.programValues[i][k]) << "\n\t]";
      ++k;
    }
    o << " .\n\n";
  }
  return o.str();
}

// Replaces an existing file. The stream is closed before it is tested, so that an error in writing
// out the last buffered bytes is seen as well; a failed open leaves the same error state and needs
// no test of its own.
base::Error writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) return base::Errorf("cannot write %s", path.string());
  return {};
}

}  // namespace

// Writes each class's files first and the manifest last, and stops at the first error, so a
// manifest written by this run names only files that were completed. File names come from the stem
// alone, so the classes of one bundle need different last ID parts.
base::Error WriteBundle(const std::filesystem::path& dir, std::string_view binary) {
  auto classes = plugin::factoryClasses();
  if (!classes || classes->empty() || plugin::RegistrationFailed())
    return base::Error::New("no plug-in class is registered");
  std::ostringstream manifest;
  manifest << prefixes;
  for (const plugin::factoryClass& cls : *classes) {
    auto d = describe(*cls.plugin);
    if (!d) return d.error();
    const std::string pluginTTL = d->names.Base + ".ttl";
    const std::string uiTTL = d->names.Base + "-ui.ttl";
    const std::string presetTTL = d->names.Base + "-presets.ttl";
    manifest << iri(d->names.Plugin) << "\n"
             << "\ta lv2:Plugin ;\n"
             << "\tlv2:binary " << fileIRI(binary) << " ;\n"
             << "\trdfs:seeAlso " << fileIRI(pluginTTL) << " .\n\n"
             << iri(d->names.UI) << "\n"
             << "\ta ui:X11UI ;\n"
             << "\tlv2:binary " << fileIRI(binary) << " ;\n"
             << "\trdfs:seeAlso " << fileIRI(uiTTL) << " .\n\n";
    // Each preset gets its own entry, so a host can list presets by label from the manifest alone;
    // the entries all point to the one preset file of the class.
    for (size_t i = 0; i < d->programs.size(); ++i) {
      manifest << iri(d->names.Preset(i)) << "\n"
               << "\ta pset:Preset ;\n"
               << "\tlv2:appliesTo " << iri(d->names.Plugin) << " ;\n"
               << "\trdfs:label " << str(d->programs[i]) << " ;\n"
               << "\trdfs:seeAlso " << fileIRI(presetTTL) << " .\n\n";
    }
    if (base::Error err = writeFile(dir / pluginTTL, pluginFile(*d, binary))) return err;
    if (base::Error err = writeFile(dir / uiTTL, uiFile(*d))) return err;
    if (!d->programs.empty()) {
      if (base::Error err = writeFile(dir / presetTTL, presetFile(*d))) return err;
    }
  }
  return writeFile(dir / "manifest.ttl", manifest.str());
}

}  // namespace tarvik::lv2
