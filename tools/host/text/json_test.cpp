// JSON documents.
#include <cmath>

#include <gtest/gtest.h>

#include "tools/host/text/json.h"

namespace tools::host {
namespace {

TEST(JSON, PrintsAndParsesBack) {
  JSONValue doc(JSONObject{{"Name", "Quiet \"Otter\"\n"},
                           {"Flags", JSONObject{{"Unicode", true}, {"Other", false}}},
                           {"Count", 2147483647},
                           {"Scale", 1.5},
                           {"Empty", JSONArray{}},
                           {"List", JSONArray{JSONValue(nullptr), JSONValue("é")}}});
  std::string text = PrintJSON(doc);
  // Numbers are held as doubles, so this checks that a large integer prints with all its digits
  // and not in exponent form.
  EXPECT_NE(text.find("\"Count\": 2147483647"), std::string::npos) << text;
  auto back = ParseJSON(text);
  ASSERT_TRUE(back) << back.error().Text();
  // JSONValue has no equality operator, so the round trip is compared as printed text. The lookups
  // below check the content itself.
  EXPECT_EQ(PrintJSON(*back), text);
  EXPECT_EQ(back->Find("Name")->String(), "Quiet \"Otter\"\n");
  EXPECT_EQ(back->Find("List")->Items()[1].String(), "é");
  // Members keep their order.
  EXPECT_EQ(back->Members()[4].first, "Empty");
}

TEST(JSON, DecodesEscapesAndRejectsInvalidDocuments) {
  auto v = ParseJSON(R"({"a": "\u00e9\ud83d\ude00\/\t", "b": [1, -2.5e3, 0]})");
  ASSERT_TRUE(v) << v.error().Text();
  // The surrogate pair d83d de00 joins into the single code point U+1F600, in UTF-8 the four bytes
  // F0 9F 98 80.
  EXPECT_EQ(v->Find("a")->String(), "é\xF0\x9F\x98\x80/\t");
  EXPECT_EQ(v->Find("b")->Items()[1].Number(), -2500);
  auto odd = ParseJSON(R"([-nan, inf, -Infinity])");
  ASSERT_TRUE(odd) << odd.error().Text();
  EXPECT_TRUE(std::isnan(odd->Items()[0].Number()));
  EXPECT_EQ(odd->Items()[2].Number(), -INFINITY);
  // In order: repeated key, trailing comma, missing comma, missing colon, leading zero, lone
  // surrogate, raw tab in a string, trailing text, empty text, unclosed object, cut-off literal.
  for (const char* bad : {R"({"a": 1, "a": 2})", R"({"a": 1,})", R"([1 2])", R"({"a" 1})", "01", R"("\ud83d")",
                          "{\"a\": \"tab\there\"}", "[1] x", "", "{", "nul"}) {
    EXPECT_FALSE(ParseJSON(bad)) << bad;
  }
}

}  // namespace
}  // namespace tools::host
