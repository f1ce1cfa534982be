// Texts compared as a user types them: without regard to case or accents, so
// "kloppelwind" finds "Klöppelwind" and "hf level" finds "HF Level".
#pragma once

#include <string>
#include <string_view>

namespace tools::host {

// The text in lower case with the Latin letters (ASCII, Latin-1 and Latin
// Extended-A) reduced to their base letters; ligatures and ß become two
// letters ("ae", "oe", "ss"). Accents written as combining marks after their
// letter are dropped too, so a decomposed "ö" folds as the composed one does.
// Other characters are kept as they are, and so are bytes that are not UTF-8.
std::string FoldForMatching(std::string_view utf8);

// True when the two texts fold to the same text.
bool SameWhenFolded(std::string_view a, std::string_view b);

}  // namespace tools::host
