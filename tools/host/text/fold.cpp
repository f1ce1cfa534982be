#include "tools/host/text/fold.h"

#include "base/utf.h"

namespace tools::host {

namespace {

// The base letter of each letter from U+00C0 to U+017F, in lower case. '*'
// marks those that become two letters, '=' those kept (× and ÷).
constexpr std::string_view latin1 =
    "aaaaaa*ceeeeiiii"   // U+00C0
    "dnooooo=ouuuuy**"   // U+00D0
    "aaaaaa*ceeeeiiii"   // U+00E0
    "dnooooo=ouuuuy*y";  // U+00F0
constexpr std::string_view extendedA =
    "aaaaaaccccccccdd"   // U+0100
    "ddeeeeeeeeeegggg"   // U+0110
    "gggghhhhiiiiiiii"   // U+0120
    "ii**jjkkklllllll"   // U+0130
    "lllnnnnnnnnnoooo"   // U+0140
    "oo**rrrrrrssssss"   // U+0150
    "ssttttttuuuuuuuu"   // U+0160
    "uuuuwwyyyzzzzzzs";  // U+0170

std::string_view twoLetters(char32_t c) {
  switch (c) {
    case 0xC6:
    case 0xE6: return "ae";
    case 0xDE:
    case 0xFE: return "th";
    case 0xDF: return "ss";
    case 0x132:
    case 0x133: return "ij";
    case 0x152:
    case 0x153: return "oe";
    default: return "";
  }
}

// Combining marks: the accents of decomposed letters ("o" followed by
// U+0308 for "ö", as some input methods and file systems write it).
bool isCombiningMark(char32_t c) {
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

}  // namespace

std::string FoldForMatching(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    bool valid = false;
    const char32_t c = base::DecodeUTF8(s, i, &valid);
    if (!valid) {
      out.append(s.substr(start, i - start));
    } else if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
    } else if (isCombiningMark(c)) {
      continue;
    } else if (c >= 0xC0 && c <= 0x17F) {
      const char base = c < 0x100 ? latin1[c - 0xC0] : extendedA[c - 0x100];
      if (base == '*') {
        out.append(twoLetters(c));
      } else if (base == '=') {
        base::AppendUTF8(out, c);
      } else {
        out.push_back(base);
      }
    } else {
      base::AppendUTF8(out, c);
    }
  }
  return out;
}

bool SameWhenFolded(std::string_view a, std::string_view b) { return FoldForMatching(a) == FoldForMatching(b); }

}  // namespace tools::host
