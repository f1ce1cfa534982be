// Text and byte formats of the host: settings, automation files, presets,
// JSON and command-line arguments.
#include <cmath>

#include <gtest/gtest.h>

#include "base/error.h"
#include "tools/host/args.h"
#include "tools/host/automation.h"
#include "tools/host/json.h"
#include "tools/host/preset.h"

namespace tools::host {
namespace {

// Feeds literal text and bytes to the host's parsers and encoders and compares the results, along
// with the inputs each parser must refuse. The parsers hand back a value or an error, so each test
// checks the result before it reads the value. Refused inputs mostly sit in a table whose loop
// prints the offending entry. The preset tests share one sample: one test pins its byte layout,
// and another damages the same bytes at fixed offsets, so a change to the sample or the layout
// must reach both.
TEST(Setting, SplitsAtTheFirstEqualsSignAndTrims) {
  auto s = ParseSetting("  Bass Mix = 75 ");
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ(s->name, "Bass Mix");
  EXPECT_EQ(s->value, "75");
  auto eq = ParseSetting("Label=a=b");
  ASSERT_TRUE(eq);
  EXPECT_EQ(eq->value, "a=b");
  // In "  =  " both sides are blank only after trimming, so the checks for an empty name or value
  // have to come after it.
  for (const char* bad : {"Frequency", "=80", "Frequency=", "  =  "}) {
    EXPECT_FALSE(ParseSetting(bad)) << bad;
  }
}

TEST(Time, ReadsFramesSecondsAndMilliseconds) {
  struct Case {
    const char* text;
    int64_t framesAt48k;
  };
  // A bare number is a frame count whatever the rate; a suffix makes it depend on the rate: 1.5 s
  // * 48000 = 72000, 250 ms gives 12000, and 0.5e1s is 5 s, or 240000.
  for (Case c : {Case{"0", 0}, Case{"96000", 96000}, Case{"1.5s", 72000}, Case{"250ms", 12000}, Case{"0.5e1s", 240000},
                 Case{"+10", 10}}) {
    auto t = ParseTime(c.text);
    ASSERT_TRUE(t) << c.text << ": " << t.error().Text();
    EXPECT_EQ(t->FramesAt(48000), c.framesAt48k) << c.text;
  }
  // "1.5" fails although "1.5s" passes, because a frame count must be whole. "nans" and "infs" are
  // "nan" and "inf" with the seconds suffix, which a general number parser might let through.
  for (const char* bad : {"", "s", "1.5", "-1", "-2s", "1.5x", "abc", "1 s", "nans", "infs"}) {
    EXPECT_FALSE(ParseTime(bad)) << bad;
  }
}

TEST(Automation, ParsesChangesRampsAndComments) {
  auto pts = ParseAutomation(
      "# a header comment\n"
      "\n"
      "0        Frequency=80\n"
      "2s ramp  Frequency=150   # glide\n"
      "  250ms  FilterType=24 dB/Oct (Linkwitz-Riley)\r\n"
      "96000    Label=C#minor\n",
      "auto.txt");
  ASSERT_TRUE(pts) << pts.error().Text();
  ASSERT_EQ(pts->size(), 4u);
  EXPECT_EQ((*pts)[0].line, 3);
  EXPECT_FALSE((*pts)[0].ramp);
  // Points stay in file order, not time order: the one at 2s comes before the one at 250ms.
  EXPECT_EQ((*pts)[1].setting.name, "Frequency");
  EXPECT_EQ((*pts)[1].setting.value, "150");
  EXPECT_TRUE((*pts)[1].ramp);
  // The value runs to the end of the line, inner spaces included, but without the "\r" of a CRLF
  // ending.
  EXPECT_EQ((*pts)[2].setting.value, "24 dB/Oct (Linkwitz-Riley)");
  EXPECT_EQ((*pts)[2].time.FramesAt(48000), 12000);
  // "#" inside a word is part of the value.
  EXPECT_EQ((*pts)[3].setting.value, "C#minor");
}

TEST(Automation, ErrorsNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  // One bad line fails the whole text, even after a good one. In the last case "ramp" is taken off
  // first, so the message quotes only "Frequency=".
  for (Case c : {Case{"0 Frequency=80\nsoon Frequency=90\n", "auto.txt:2: invalid time \"soon\""},
                 Case{"Frequency=80\n", "auto.txt:1: want TIME [ramp] NAME=VALUE"},
                 Case{"\n\n10\n", "auto.txt:3: want TIME [ramp] NAME=VALUE"},
                 Case{"10 Frequency\n", "auto.txt:1: invalid setting \"Frequency\""},
                 Case{"10 ramp Frequency=\n", "auto.txt:1: invalid setting \"Frequency=\": missing value"}}) {
    auto pts = ParseAutomation(c.text, "auto.txt");
    ASSERT_FALSE(pts) << c.text;
    EXPECT_TRUE(pts.error().Text().starts_with(c.message)) << pts.error().Text();
  }
}

TEST(NormalizedValue, RecognisesOnlyTheNormPrefix) {
  double v = -1;
  EXPECT_EQ(ParseNormalizedValue("norm:0.25", v), true);
  EXPECT_EQ(v, 0.25);
  // Without the prefix the call still succeeds and yields false; an error is kept for a prefix
  // followed by a bad number.
  EXPECT_EQ(ParseNormalizedValue("0.25", v), false);
  for (const char* bad : {"norm:", "norm:1.5", "norm:-0.1", "norm:x", "norm:nan"}) {
    EXPECT_FALSE(ParseNormalizedValue(bad, v).has_value()) << bad;
  }
}

// The chunks hold 5, 0 and 4 bytes, so an empty chunk sits between two filled ones; the offsets in
// the tests below depend on these sizes.
Preset samplePreset() {
  Preset p;
  for (int i = 0; i < 16; ++i) p.classID[i] = static_cast<uint8_t>(0xA0 + i);
  p.chunks.push_back({"Comp", {1, 2, 3, 4, 5}});
  p.chunks.push_back({"Cont", {}});
  p.chunks.push_back({"Info", {'<', 'x', '/', '>'}});
  return p;
}

TEST(Preset, LayoutMatchesTheFileFormat) {
  std::vector<uint8_t> b = EncodePreset(samplePreset());
  // header, 9 data bytes, list header and three 20-byte entries
  ASSERT_EQ(b.size(), 48u + 9 + 8 + 60);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "VST3");
  EXPECT_EQ(b[4], 1);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 40), "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
  // 48 header bytes + 9 data bytes = 57. Numbers are stored low byte first, so small ones show in
  // their first byte.
  EXPECT_EQ(b[40], 57);  // chunk list right after the data
  EXPECT_EQ(std::string(b.begin() + 57, b.begin() + 61), "List");
  EXPECT_EQ(b[61], 3);
  // first entry: "Comp" at offset 48, 5 bytes
  EXPECT_EQ(std::string(b.begin() + 65, b.begin() + 69), "Comp");
  // An entry is a 4-byte id, an 8-byte offset and an 8-byte size: 65 + 4 = 69, and 69 + 8 = 77.
  EXPECT_EQ(b[69], 48);
  EXPECT_EQ(b[77], 5);
}

TEST(Preset, RoundTripsEveryChunk) {
  Preset in = samplePreset();
  auto out = DecodePreset(EncodePreset(in));
  ASSERT_TRUE(out) << out.error().Text();
  EXPECT_EQ(out->classID, in.classID);
  ASSERT_EQ(out->chunks.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out->chunks[i].id, in.chunks[i].id);
    EXPECT_EQ(out->chunks[i].data, in.chunks[i].data);
  }
  EXPECT_EQ(*out->Find("Info"), in.chunks[2].data);
  // An absent id gives a null pointer, so callers must check before they dereference.
  EXPECT_EQ(out->Find("Prog"), nullptr);
}

TEST(Preset, RejectsDamagedFiles) {
  const std::vector<uint8_t> good = EncodePreset(samplePreset());
  // Edits a fresh copy each time, so every case carries just its own damage.
  auto damaged = [&](auto edit) {
    std::vector<uint8_t> b = good;
    edit(b);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The intact file has 125 bytes. Offset 200 lies beyond that, nine entries would need 180 bytes
  // where 60 remain, and byte 64 is the top byte of the count, so 0x80 there sets its sign bit.
  std::vector<Case> cases = {
      {"empty", {}},
      {"too short", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
      {"wrong magic", damaged([](auto& b) { b[0] = 'X'; })},
      {"version 0", damaged([](auto& b) { b[4] = 0; })},
      {"class id not hex", damaged([](auto& b) { b[10] = 'G'; })},
      {"list offset past the end", damaged([](auto& b) { b[40] = 200; })},
      {"list offset inside the header", damaged([](auto& b) { b[40] = 8; })},
      {"no List tag", damaged([](auto& b) { b[57] = 'X'; })},
      {"more entries than the file holds", damaged([](auto& b) { b[61] = 9; })},
      {"negative entry count", damaged([](auto& b) { b[64] = 0x80; })},
      {"chunk size past the end", damaged([](auto& b) { b[77] = 200; })},
      {"truncated list", std::vector<uint8_t>(good.begin(), good.end() - 1)},
  };
  for (const Case& c : cases) {
    auto p = DecodePreset(c.bytes);
    ASSERT_FALSE(p) << c.what;
    EXPECT_TRUE(base::Is(p.error(), ErrInvalidPreset)) << c.what << ": " << p.error().Text();
  }
}

TEST(ClassID, HexRoundTripsAndRejectsOtherText) {
  ClassID id{};
  ASSERT_TRUE(ParseClassIDHex("00112233445566778899aabbccddeeff", id));
  // Lower-case digits are accepted, but the output is upper case, so the text itself need not
  // survive a round trip.
  EXPECT_EQ(ClassIDHex(id), "00112233445566778899AABBCCDDEEFF");
  EXPECT_FALSE(ParseClassIDHex("0011", id));
  EXPECT_FALSE(ParseClassIDHex("00112233-4455-6677-8899aabbccddeeff", id));
}

TEST(JSON, PrintsAndParsesBack) {
  JSONValue doc(JSONObject{{"Name", "Quiet \"Otter\"\n"},
                           {"Flags", JSONObject{{"Unicode", true}, {"Other", false}}},
                           {"Count", 2147483647},
                           {"Scale", 1.5},
                           {"Empty", JSONArray{}},
                           {"List", JSONArray{JSONValue(nullptr), JSONValue("é")}}});
  std::string text = PrintJSON(doc);
  EXPECT_NE(text.find("\"Count\": 2147483647"), std::string::npos) << text;
  auto back = ParseJSON(text);
  ASSERT_TRUE(back) << back.error().Text();
  // Comparing the printed forms covers the whole tree, including the members not looked up below.
  EXPECT_EQ(PrintJSON(*back), text);
  EXPECT_EQ(back->Find("Name")->String(), "Quiet \"Otter\"\n");
  EXPECT_EQ(back->Find("List")->Items()[1].String(), "é");
  // Members keep their order.
  EXPECT_EQ(back->Members()[4].first, "Empty");
}

TEST(JSON, DecodesEscapesAndRejectsInvalidDocuments) {
  auto v = ParseJSON(R"({"a": "\u00e9\ud83d\ude00\/\t", "b": [1, -2.5e3, 0]})");
  ASSERT_TRUE(v) << v.error().Text();
  // The surrogate pair d83d de00 joins into the single code point U+1F600, which takes four bytes
  // in UTF-8.
  EXPECT_EQ(v->Find("a")->String(), "é\xF0\x9F\x98\x80/\t");
  EXPECT_EQ(v->Find("b")->Items()[1].Number(), -2500);
  // These words are not standard JSON, yet the parser accepts them as numbers.
  auto odd = ParseJSON(R"([-nan, inf, -Infinity])");
  ASSERT_TRUE(odd) << odd.error().Text();
  EXPECT_TRUE(std::isnan(odd->Items()[0].Number()));
  EXPECT_EQ(odd->Items()[2].Number(), -INFINITY);
  // Among these are a repeated key, a leading zero, half a surrogate pair, a raw tab inside a
  // string and text after the document.
  for (const char* bad : {R"({"a": 1, "a": 2})", R"({"a": 1,})", R"([1 2])", R"({"a" 1})", "01", R"("\ud83d")",
                          "{\"a\": \"tab\there\"}", "[1] x", "", "{", "nul"}) {
    EXPECT_FALSE(ParseJSON(bad)) << bad;
  }
}

TEST(Args, SeparatesOptionsFromPositionalArguments) {
  // Each spec gives the long name, whether a value follows, and the short letter, with 0 for none.
  std::vector<OptionSpec> specs = {{"param", true, 'p'}, {"quiet", false, 'q'}, {"block", true, 0}};
  std::vector<std::string> argv = {"bundle", "--param", "A=1", "-p", "B=2", "--block=64", "-q",
                                   "in.wav", "--",      "-x.wav"};
  auto a = ParseArgs(argv, specs);
  ASSERT_TRUE(a) << a.error().Text();
  // After "--" everything is positional, so "-x.wav" is kept despite its dash.
  EXPECT_EQ(a->Positional(), (std::vector<std::string>{"bundle", "in.wav", "-x.wav"}));
  EXPECT_EQ(a->Values("param"), (std::vector<std::string>{"A=1", "B=2"}));
  EXPECT_EQ(a->Value("block"), "64");
  EXPECT_TRUE(a->Has("quiet"));
  EXPECT_FALSE(a->Has("progress"));
  // A negative number is an argument, not an option.
  auto neg = ParseArgs(std::vector<std::string>{"-5"}, specs);
  ASSERT_TRUE(neg);
  EXPECT_EQ(neg->Positional().size(), 1u);
}

TEST(Args, ReportsUsageErrors) {
  std::vector<OptionSpec> specs = {{"block", true, 0}, {"quiet", false, 0}};
  // In order: an unknown name, a missing value, a value given to a flag, and short letters that no
  // spec here defines.
  for (std::vector<std::string> argv :
       {std::vector<std::string>{"--blok", "5"}, {"--block"}, {"--quiet=yes"}, {"-z"}, {"-bq"}}) {
    auto a = ParseArgs(argv, specs);
    ASSERT_FALSE(a) << argv[0];
    EXPECT_TRUE(base::Is(a.error(), ErrUsage));
  }
  EXPECT_FALSE(ParseIntOption("block", "0", 1, 10));
  // 12 would be within range; the trailing "x" alone makes this fail.
  EXPECT_FALSE(ParseIntOption("block", "12x", 1, 100));
  EXPECT_EQ(ParseIntOption("block", "64", 1, 100).value(), 64);
  EXPECT_FALSE(ParseDoubleOption("scale", "inf", 0.1, 16));
  EXPECT_EQ(ParseDoubleOption("scale", "2.5", 0.1, 16).value(), 2.5);
}

}  // namespace
}  // namespace tools::host
