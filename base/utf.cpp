/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. UTF8ToUTF16 loops over
 * DecodeUTF8, which moves the shared index itself, and UTF16ToUTF8 joins surrogate pairs before
 * handing each code point to AppendUTF8. Bad input never stops a conversion: it turns into
 * ReplacementChar and the loop goes on.
 */
#include "base/utf.h"

namespace base {

// The caller must keep i below s.size(), since s[i] is read unchecked.
char32_t DecodeUTF8(std::string_view s, size_t& i, bool* valid) {
  auto fail = [&] {
    // Skipping just one byte lets decoding resume inside a broken sequence: E2 82 41 gives two
    // replacements, then "A".
    ++i;
    if (valid) *valid = false;
    return ReplacementChar;
  };
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    if (valid) *valid = true;
    return c;
  }
  size_t len = 0;
  char32_t cp = 0, min = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return fail();
  }
  if (i + len > s.size()) return fail();
  for (size_t k = 1; k < len; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return fail();
    cp = (cp << 6) | (cc & 0x3F);
  }
  // min catches overlong forms the lead byte lets through: E0 80 80 decodes to 0, below 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail();
  i += len;
  if (valid) *valid = true;
  return cp;
}

void AppendUTF8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = ReplacementChar;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u16string UTF8ToUTF16(std::string_view s) {
  std::u16string out;
  // Enough for any input, as no byte yields more than one unit.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = DecodeUTF8(s, i);
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string UTF16ToUTF8(const char16_t* s, size_t units) {
  std::string out;
  if (s == nullptr) return out;
  for (size_t i = 0; i < units && s[i] != 0; ++i) {
    char32_t u = s[i];
    // The bound on i + 1 comes first, so a high surrogate in the last unit reads nothing past the
    // end.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = ReplacementChar;
    }
    AppendUTF8(out, u);
  }
  return out;
}

}  // namespace base
