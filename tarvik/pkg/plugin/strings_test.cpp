/*
 * Checks the two field writers and the reader at the points where text stops fitting or stops
 * being valid. The writers' fields start out filled with a marker value, so places a call left
 * alone can be told from zeros it wrote.
 */
#include "tarvik/pkg/plugin/strings.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tarvik::plugin {
namespace {

TEST(CopyStringToChar8Test, CutsOnCharacterBoundariesAndZeroFills) {
  struct Case {
    const char* name;
    std::string text;
    size_t size;
    std::string want;
  };
  const Case cases[] = {
      {"fits", "abc", 8, "abc"},
      {"exactly size-1", std::string(63, 'v'), 64, std::string(63, 'v')},
      {"one too long", std::string(64, 'v'), 64, std::string(63, 'v')},
      {"70 ASCII", std::string(70, 'x'), 64, std::string(63, 'x')},
      {"two-byte char across the cut", std::string(62, 'n') + "\xC3\xA9z", 64, std::string(62, 'n')},
      {"three-byte char across the cut", std::string(61, 'n') + "\xE2\x82\xAC", 63, std::string(61, 'n')},
      {"only a long character", "\xF0\x9F\x8E\xB5", 3, ""},
      {"empty", "", 4, ""},
  };
  for (const Case& c : cases) {
    std::vector<char> field(c.size, '\x7F');
    copyStringToChar8(c.text, field.data(), field.size());
    EXPECT_EQ(std::string(field.data()), c.want) << c.name;
    // Starting at the expected length covers the terminator and the whole zero fill, which the
    // string comparison above cannot see.
    for (size_t i = c.want.size(); i < field.size(); ++i) ASSERT_EQ(field[i], 0) << c.name << " at " << i;
  }
}

TEST(UTF16Test, PutNeverSplitsAPairAndKeepsWhatLiesBehindTheTerminator) {
  char16_t field[8];
  std::fill(std::begin(field), std::end(field), u'#');
  putUTF16("ab", field, 8);
  EXPECT_EQ(std::u16string(field), u"ab");
  // Units 0 to 2 hold the two letters and the terminator, so unit 3 is the first that must keep
  // its marker.
  EXPECT_EQ(field[3], u'#');

  std::fill(std::begin(field), std::end(field), u'#');
  putUTF16("abcdef\xF0\x9F\x8E\xB5", field, 8);  // the pair would take units 6 and 7
  EXPECT_EQ(std::u16string(field), u"abcdef");

  // Five letters and the pair fill exactly the seven units allowed, with the terminator in unit 7.
  putUTF16("abcde\xF0\x9F\x8E\xB5", field, 8);
  EXPECT_EQ(std::u16string(field), u"abcde\U0001F3B5");

  putUTF16("a\xFF" "b\xC3", field, 8);  // invalid bytes become U+FFFD
  EXPECT_EQ(std::u16string(field), u"a\uFFFDb\uFFFD");
  putUTF16("\xED\xA0\x80", field, 8);  // an encoded surrogate is not a character
  EXPECT_EQ(field[0], 0xFFFD);
}

TEST(UTF16Test, TakeStopsAtTheTerminatorOrTheFieldEnd) {
  const char16_t text[] = {u'h', u'\u00E9', 0xD83C, 0xDFB5, 0, u'x'};
  EXPECT_EQ(takeUTF16(text, 6), "h\xC3\xA9\xF0\x9F\x8E\xB5");
  // These two units contain no terminator, so only the field's end stops the read.
  EXPECT_EQ(takeUTF16(text, 2), "h\xC3\xA9");
  const char16_t lone[] = {0xDC00, u'a', 0xD800};
  EXPECT_EQ(takeUTF16(lone, 3), "\xEF\xBF\xBD" "a\xEF\xBF\xBD");
  EXPECT_EQ(takeUTF16(nullptr, 10), "");
}

}  // namespace
}  // namespace tarvik::plugin
