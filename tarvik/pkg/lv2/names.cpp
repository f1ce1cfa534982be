/*
 * Derives the URIs, symbols, port order and number text that the Turtle writer and the running
 * plug-in both use, so the two agree without sharing anything at run time. NamesOf splits a class
 * ID into namespace and stem, and NewLayout turns buses and parameters into numbered ports whose
 * symbols come from Symbol.
 */
#include <cctype>
#include <charconv>
#include <set>

#include "tarvik/pkg/lv2/lv2.h"

namespace tarvik::lv2 {

namespace {

// Plain ASCII ranges, so the result does not depend on the locale and bytes above 0x7F count as
// separators.
bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// A file stem: lower case letters, digits and hyphens.
std::string stem(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (lower(c) || digit(c) || c == '-') {
      out += c;
    } else if (upper(c)) {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "plugin" : out;
}

// The audio port names and symbols of one channel of a bus.
std::pair<std::string, std::string> channelNames(const bus::Info& bus, int32_t channel) {
  std::string name = bus.Name.empty() ? (bus.Direction == bus::DirectionInput ? "In" : "Out") : bus.Name;
  std::string suffix;
  if (bus.ChannelCount == 2) {
    suffix.push_back(channel == 0 ? 'L' : 'R');
  } else if (bus.ChannelCount > 2) {
    suffix = std::to_string(channel + 1);
  }
  std::string full = name;
  if (!suffix.empty()) full.append(" ").append(suffix);
  return {full, Symbol(full)};
}

}  // namespace

ClassNames NamesOf(const plugin::Info& info) {
  ClassNames n;
  const size_t dot = info.ID.rfind('.');
  std::string ns = "tarvik";
  std::string_view local = info.ID;
  // The dot splits the ID only with text on both sides; ".name" or "name." is taken whole, under
  // the default namespace.
  if (dot != std::string::npos && dot > 0 && dot + 1 < info.ID.size()) {
    ns = info.ID.substr(0, dot);
    local = std::string_view(info.ID).substr(dot + 1);
  }
  n.Base = stem(local);
  n.Plugin = "urn:" + ns + ":" + n.Base;
  n.UI = n.Plugin + ":ui";
  n.StateKey = n.Plugin + ":state";
  return n;
}

std::string Symbol(std::string_view name) {
  std::string out;
  char prev = 0;
  for (char c : name) {
    if (lower(c) || digit(c)) {
      out += c;
    } else if (upper(c)) {
      // prev is the character as it came in, before lowercasing, so "FilterType" splits at "rT"
      // while the capitals of "HF" stay together.
      if (lower(prev) && !out.empty() && out.back() != '_') out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else if (!out.empty() && out.back() != '_') {
      out += '_';
    }
    prev = c;
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  if (out.empty() || digit(out.front())) out.insert(0, "p_");
  return out;
}

Layout NewLayout(const bus::Configuration* buses, const param::Registry& registry) {
  Layout l;
  std::set<std::string> taken;
  auto add = [&](Port p) {
    // Symbols must be unique within the plug-in.
    std::string base = p.symbol;
    // Counts up from the unnumbered base: a third "gain" fails on "gain" and "gain_2" and becomes
    // "gain_3", not "gain_2_3".
    for (int n = 2; !taken.insert(p.symbol).second; ++n) p.symbol = base + "_" + std::to_string(n);
    p.index = static_cast<uint32_t>(l.ports.size());
    l.ports.push_back(std::move(p));
  };
  if (buses != nullptr) {
    // Two passes put the inputs first however the buses are listed; the audio run indexes its
    // buffers by that order, and firstControl depends on it.
    for (bus::Direction dir : {bus::DirectionInput, bus::DirectionOutput}) {
      for (const bus::Info& b : buses->AudioBuses()) {
        if (b.Direction != dir) continue;
        for (int32_t c = 0; c < b.ChannelCount; ++c) {
          auto [name, symbol] = channelNames(b, c);
          add(Port{Port::Audio, dir == bus::DirectionInput, 0, symbol, name, nullptr});
          (dir == bus::DirectionInput ? l.audioInputs : l.audioOutputs)++;
        }
      }
    }
  }
  for (const param::ParameterPtr& p : registry.All()) add(Port{Port::Control, true, 0, Symbol(p->Name), p->Name, p});
  return l;
}

std::string PortNumber(double value) {
  const auto f = static_cast<float>(value);
  char buf[64];
  // Narrowed to float first, because the shortest text for the double would be
  // 0.0010000000474974513 where the float needs only "0.001".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  std::string s(buf, ec == std::errc() ? end : buf);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // "n": nan and inf stay as they are
  return s;
}

}  // namespace tarvik::lv2
