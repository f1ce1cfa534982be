#include "tarvik/pkg/plugin/strings.h"

#include <cstring>
#include <vector>

namespace tarvik::plugin {

namespace {

bool continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Decodes one UTF-8 sequence at s[i], advancing i; invalid input gives U+FFFD
// and consumes one byte.
char32_t decode(std::string_view s, size_t& i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = at(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (size_t k = 1; k < len; ++k) {
    if (!continuation(at(i + k))) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (at(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

void appendUTF8(std::string& out, char32_t cp) {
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

}  // namespace

void copyStringToChar8(std::string_view text, char* field, size_t size) {
  if (field == nullptr || size == 0) return;
  size_t n = text.size();
  if (n > size - 1) {
    n = size - 1;
    while (n > 0 && continuation(static_cast<unsigned char>(text[n]))) --n;
  }
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, size - n);
}

void putUTF16(std::string_view text, char16_t* field, size_t units) {
  if (field == nullptr || units == 0) return;
  const size_t limit = units - 1;
  size_t n = 0;
  for (size_t i = 0; i < text.size() && n < limit;) {
    char32_t cp = decode(text, i);
    if (cp >= 0x10000) {
      // A pair that does not fit whole is left out entirely.
      if (n + 2 > limit) break;
      cp -= 0x10000;
      field[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      field[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      field[n++] = static_cast<char16_t>(cp);
    }
  }
  field[n] = 0;
}

std::string takeUTF16(const char16_t* field, size_t units) {
  std::string out;
  if (field == nullptr) return out;
  for (size_t i = 0; i < units && field[i] != 0; ++i) {
    char32_t u = field[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && field[i + 1] >= 0xDC00 && field[i + 1] <= 0xDFFF) {
      appendUTF8(out, 0x10000 + ((u - 0xD800) << 10) + (field[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      appendUTF8(out, 0xFFFD);
    } else {
      appendUTF8(out, u);
    }
  }
  return out;
}

}  // namespace tarvik::plugin
