/*
 * Pins down the text that identifies plug-ins and ports, the number format of the Turtle and the
 * port order of a layout. Hosts find plug-ins by URI and saved values by port symbol, so a changed
 * expectation here means that existing sessions and presets no longer match.
 */
#include <gtest/gtest.h>

#include "tarvik/pkg/framework/bus/bus.h"
#include "tarvik/pkg/framework/param/param.h"
#include "tarvik/pkg/lv2/lv2.h"

namespace tarvik::lv2 {
namespace {

TEST(Lv2Names, SymbolsAreValidAndReadable) {
  // The odd cases: a leading digit gets the "p_" prefix, a name with nothing usable becomes the
  // bare prefix, and the two UTF-8 bytes of "ö" collapse into one underscore.
  const std::pair<const char*, const char*> cases[] = {
      {"Input Level", "input_level"}, {"FilterType", "filter_type"}, {"HF Level", "hf_level"},
      {"Bass Mix", "bass_mix"},       {"3 Band", "p_3_band"},         {"  --", "p_"},
      {"Klöppelwind", "kl_ppelwind"}, {"Output L", "output_l"}};
  for (auto [name, want] : cases) EXPECT_EQ(Symbol(name), want) << name;
}

TEST(Lv2Names, URIsComeFromTheClassID) {
  plugin::Info info;
  info.ID = "example.orvane-audio.bass-drune";
  const ClassNames n = NamesOf(info);
  EXPECT_EQ(n.Plugin, "urn:example.orvane-audio:bass-drune");
  EXPECT_EQ(n.UI, "urn:example.orvane-audio:bass-drune:ui");
  EXPECT_EQ(n.Preset(4), "urn:example.orvane-audio:bass-drune:preset:4");
  EXPECT_EQ(n.Base, "bass-drune");
  // Without a dot the whole ID is the local part, lowercased by the stem.
  info.ID = "Solo";
  EXPECT_EQ(NamesOf(info).Plugin, "urn:tarvik:solo");
}

// Control ports hold 32-bit floats: the Turtle writes the shortest text that
// reads back as the same float, never as an integer literal.
TEST(Lv2Names, PortNumbersRoundTripAsFloats) {
  const std::pair<double, const char*> cases[] = {
      {80, "80.0"}, {-24, "-24.0"}, {0.0010000000474974513, "0.001"}, {1e6, "1e+06"}, {0.5, "0.5"}};
  for (auto [value, want] : cases) EXPECT_EQ(PortNumber(value), want) << value;
}

TEST(Lv2Layout, AudioChannelsThenOneControlPerParameter) {
  auto buses = bus::NewBuilder().WithAudioInput("Input", 2).WithAudioOutput("Output", 1).MustBuild();
  auto reg = param::NewRegistry();
  // Equal names force a numbered symbol, and ID 7 before ID 3 shows that ports follow the order of
  // adding, not the IDs.
  ASSERT_FALSE(reg->Add({param::New(7, "Gain").Build(), param::New(3, "Gain").Build()}));
  const Layout l = NewLayout(&buses, *reg);
  ASSERT_EQ(l.ports.size(), 5u);
  EXPECT_EQ(l.audioInputs, 2u);
  EXPECT_EQ(l.audioOutputs, 1u);
  const char* symbols[] = {"input_l", "input_r", "output", "gain", "gain_2"};
  for (uint32_t i = 0; i < l.ports.size(); ++i) {
    EXPECT_EQ(l.ports[i].index, i);
    EXPECT_EQ(l.ports[i].symbol, symbols[i]);
  }
  EXPECT_FALSE(l.ports[2].input);
  EXPECT_EQ(l.ports[4].parameter->ID, 3u);
}

}  // namespace
}  // namespace tarvik::lv2
