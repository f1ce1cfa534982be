// .vstpreset files and class identifiers.
#include <cstdint>

#include <gtest/gtest.h>

#include "base/error.h"
#include "tools/host/vst/preset.h"

namespace tools::host {
namespace {

// Holds 5 + 0 + 4 = 9 data bytes. The empty middle chunk checks that a size of zero survives, and
// the positions in the tests below depend on these sizes.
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
  // The header's 48 bytes plus 9 data bytes put the list at 57; its tag and count take 8 more, so
  // the entries begin at 65.
  EXPECT_EQ(b[40], 57);  // chunk list right after the data
  EXPECT_EQ(std::string(b.begin() + 57, b.begin() + 61), "List");
  EXPECT_EQ(b[61], 3);
  // first entry: "Comp" at offset 48, 5 bytes
  EXPECT_EQ(std::string(b.begin() + 65, b.begin() + 69), "Comp");
  // Within an entry the offset follows the 4-byte id, at 65 + 4, and the size follows 8 bytes
  // later, at 77. Only the low bytes are compared.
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
  EXPECT_EQ(out->Find("Prog"), nullptr);
}

TEST(Preset, RejectsDamagedFiles) {
  const std::vector<uint8_t> good = EncodePreset(samplePreset());
  // Edits a fresh copy, so the cases don't affect one another.
  auto damaged = [&](auto edit) {
    std::vector<uint8_t> b = good;
    edit(b);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The good file has 125 bytes, so 200 is out of range both as a list offset and as a chunk size.
  // Byte 64 is the high byte of the count, where 0x80 sets the sign.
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
  EXPECT_EQ(ClassIDHex(id), "00112233445566778899AABBCCDDEEFF");
  EXPECT_FALSE(ParseClassIDHex("0011", id));
  // The three dashes make the text 35 characters long, so the length check already rejects it.
  EXPECT_FALSE(ParseClassIDHex("00112233-4455-6677-8899aabbccddeeff", id));
}

}  // namespace
}  // namespace tools::host
