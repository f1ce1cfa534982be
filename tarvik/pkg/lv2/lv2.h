// The LV2 face of the framework: every registered plug-in class as an LV2
// plug-in with an X11 UI, beside the VST 3 bridge and over the same
// plug-in-side objects (instances, programs, state, editors).
//
// A class's LV2 plug-in has one audio port per channel of its audio buses
// (inputs, then outputs) and one control input port per parameter, in the
// order of its registry, the program parameter included. Control ports carry
// plain values; a port's value is applied when it differs from the value seen
// in the last run, at the start of the run that sees it. The state is exactly
// the component state the VST 3 bridge writes.
//
// The UI embeds the class's editor into the host's window and talks to the
// plug-in only through ports: port writes for edits (with the host's touch
// feature around every gesture), port events for what the host changed. It
// keeps an instance of its own whose parameters follow the ports, so that the
// editor sees values as it does in a VST 3 host.
//
// The Turtle that describes a bundle is written from the registered classes
// themselves (WriteBundle), by a build step, so that names, ranges, defaults,
// units and presets never drift from the parameters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "tarvik/pkg/framework/bus/bus.h"
#include "tarvik/pkg/framework/param/param.h"
#include "tarvik/pkg/framework/plugin/info.h"

struct LV2_Descriptor;
struct LV2UI_Descriptor;

namespace tarvik::lv2 {

// The URIs and file names of one class.
struct ClassNames {
  std::string Plugin;    // "urn:<reverse-domain prefix>:<name>"
  std::string UI;        // Plugin + ":ui"
  std::string StateKey;  // Plugin + ":state", the key of the component state
  std::string Base;      // the ID's last part, the stem of the class's files
  std::string Preset(size_t index) const { return Plugin + ":preset:" + std::to_string(index); }
};

// The names of a class: its ID "a.b.c.name" gives "urn:a.b.c:name" and the
// stem "name". An ID without a dot becomes "urn:tarvik:<ID>".
ClassNames NamesOf(const plugin::Info& info);

// The LV2 symbol for a name: lower case letters, digits and underscores,
// words split where the case turns from lower to upper, never starting with
// a digit ("HF Level" gives "hf_level", "FilterType" "filter_type").
std::string Symbol(std::string_view name);

struct Port {
  enum Kind { Audio, Control };
  Kind kind = Audio;
  bool input = true;
  uint32_t index = 0;
  std::string symbol;
  std::string name;
  param::ParameterPtr parameter;  // control ports
};

// The ports of a class with these buses and parameters.
struct Layout {
  std::vector<Port> ports;
  uint32_t audioInputs = 0;   // audio input ports, from index 0
  uint32_t audioOutputs = 0;  // audio output ports, after the inputs
  uint32_t firstControl() const { return audioInputs + audioOutputs; }
};
Layout NewLayout(const bus::Configuration* buses, const param::Registry& registry);

// A plain value as Turtle writes it: the shortest decimal that reads back as
// the same 32-bit float (the precision of a control port), with a decimal
// point or an exponent.
std::string PortNumber(double value);

// Writes manifest.ttl and, per registered class, <stem>.ttl (the plug-in),
// <stem>-ui.ttl (its UI) and <stem>-presets.ttl (one preset per factory
// program) into dir, for the shared object `binary` in the same directory.
base::Error WriteBundle(const std::filesystem::path& dir, std::string_view binary);

// The descriptors the exported functions hand out (null past the last).
const LV2_Descriptor* Descriptor(uint32_t index) noexcept;
const LV2UI_Descriptor* UIDescriptor(uint32_t index) noexcept;

}  // namespace tarvik::lv2
