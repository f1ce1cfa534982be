// Texts compared without regard to case or accents.
#include "tools/host/text/fold.h"

#include <gtest/gtest.h>

namespace tools::host {
namespace {

TEST(Fold, DropsCaseAndAccentsOfLatinLetters) {
  struct Case {
    const char* text;
    const char* folded;
  } cases[] = {
      {"Klöppelwind", "kloppelwind"},
      {"KLÖPPELWIND", "kloppelwind"},
      {"HF Level", "hf level"},
      {"Ærøskøbing", "aeroskobing"},
      {"Straße", "strasse"},
      {"Łódź", "lodz"},
      {"Œuvre Ĳssel", "oeuvre ijssel"},
      {"Šťastný Dvořák", "stastny dvorak"},
      {"ÀÁÂÃÄÅ àáâãäå ÿŸ", "aaaaaa aaaaaa yy"},
      {"Klo\u0308ppelwind", "kloppelwind"},  // decomposed: o and a combining diaeresis
      {"E\u0301E\u0300\u0323 n\u0303", "ee n"},
      {"3 × 4 ÷ 2", "3 × 4 ÷ 2"},  // not letters: kept
      {"Ωμέγα €", "Ωμέγα €"},      // beyond Latin: kept
      {"a\xff"
       "b",
       "a\xff"
       "b"},  // not UTF-8: kept byte for byte
  };
  for (const Case& c : cases) EXPECT_EQ(FoldForMatching(c.text), c.folded) << c.text;
  EXPECT_TRUE(SameWhenFolded("kloppelwind", "Klöppelwind"));
  EXPECT_FALSE(SameWhenFolded("kloppelwinds", "Klöppelwind"));
}

}  // namespace
}  // namespace tools::host
