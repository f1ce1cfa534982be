/*
 * Pins how manifest text becomes entries and how file bytes are held against them. The parser and
 * CheckEntries get input made up here, so entries and error texts can be compared word for word,
 * while the last test goes through Manifest() and Check to the compiled-in list. A base::Error
 * tests true when it holds an error, so EXPECT_FALSE on a check means the bytes matched.
 */
#include "internal/fontstore/fontstore.h"

#include <gtest/gtest.h>

#include <string>

namespace fontstore {
namespace {

std::span<const unsigned char> bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

const std::string kHello = "hello";  // SHA-256 below
const std::string kHelloSHA = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";

TEST(ParseManifest, ReadsEntriesSkippingCommentsBlankLinesAndCarriageReturns) {
  // The entry lines end in different ways: the first in a carriage return and line feed, and its
  // staged path must still come back as staged/x.gz with nothing attached.
  std::string text = "# comment\n\n  # indented comment\r\n" + kHelloSHA + "  5\ta/x.gz   staged/x.gz\r\n" +
                     std::string(64, 'f') + " -7 b c\n";
  auto m = ParseManifest(text);
  ASSERT_TRUE(m) << m.error().Text();
  ASSERT_EQ(m->size(), 2u);
  EXPECT_EQ((*m)[0], (Entry{kHelloSHA, 5, "a/x.gz", "staged/x.gz"}));
  // A size of -7 comes through as it stands; the parser sets no lower bound.
  EXPECT_EQ((*m)[1], (Entry{std::string(64, 'f'), -7, "b", "c"}));
}

TEST(ParseManifest, ReportsTheFirstBadLineCountingComments) {
  const std::string digest(64, 'a');
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {std::string("# a\n# b\n# c\n") + digest + " 1 store\n",
       "fontstore: manifest line 4: want SHA-256, size, store path and staged path"},
      {"\n" + std::string(63, 'a') + " 1 store staged\n",
       "fontstore: manifest line 2: want SHA-256, size, store path and staged path"},
      {digest + " 1 s t extra\n", "fontstore: manifest line 1: want SHA-256, size, store path and staged path"},
      {std::string("#\n") + digest + " 12x s t\n", "fontstore: manifest line 2: parsing \"12x\": invalid syntax"},
      {digest + " 99999999999999999999 s t\n" + digest + " 1 s\n",
       "fontstore: manifest line 1: parsing \"99999999999999999999\": value out of range"},
  };
  for (const Case& c : cases) {
    auto m = ParseManifest(c.text);
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.error().Text(), c.want);
  }
}

TEST(ParseManifest, EmptyTextHasNoEntries) {
  auto m = ParseManifest("");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->empty());
}

TEST(CheckEntries, MatchesDigestAndSizeExactly) {
  std::string upper = kHelloSHA;
  // Only the letters change, 2cf24d to 2CF24D, which is enough for a mismatch because digests are
  // compared with case.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::vector<Entry> entries = {
      {kHelloSHA, 5, "fonts/a.gz", "staged/a.gz"},
      {std::string(64, '0'), 5, "fonts/a.gz", "other/a.gz"},  // a second listing is never consulted
      {upper, 5, "fonts/upper.gz", "staged/upper.gz"},
  };
  EXPECT_FALSE(CheckEntries(entries, "fonts/a.gz", bytes(kHello)));

  base::Error err = CheckEntries(entries, "fonts/a.gz", bytes("hell"));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(),
            "fontstore: staged staged/a.gz does not match FONTS.md (size 4, SHA-256 "
            "0ebdc3317b75839f643387d783535adc360ca01f33c75f7c1e7373adcd675c0b); run scripts/fonts.sh stage");

  // The bytes are right here, and the staged path in the text tells a mismatch from the "not
  // listed" error, which names the store path.
  err = CheckEntries(entries, "fonts/upper.gz", bytes(kHello));
  ASSERT_TRUE(err);
  EXPECT_NE(err.Text().find("staged/upper.gz"), std::string::npos);

  err = CheckEntries(entries, "fonts/missing.gz", bytes(kHello));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "fontstore: fonts/missing.gz is not listed in FONTS.md");
}

TEST(Manifest, CompiledInListIsTheRepositoryManifest) {
  const auto& m = Manifest();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].Store, "internal/orvpanel/tahoma-masks.gz");
  EXPECT_EQ(m[0].Staged, "internal/orvpanel/assets/fonts/tahoma-masks.gz");
  EXPECT_EQ(m[1].Store, "internal/orvpanel/tahoma-color.gz");
  EXPECT_EQ(m[1].Staged, "internal/orvpanel/assets/fonts/tahoma-color.gz");
  // The same address twice shows that the parsed list is kept between calls.
  EXPECT_EQ(&m, &Manifest());
  EXPECT_TRUE(Check("internal/orvpanel/tahoma-masks.gz", bytes(kHello)));
}

}  // namespace
}  // namespace fontstore
