/*
 * Moves text between UTF-8 strings and fixed-width record fields, one kind byte-wide and one
 * UTF-16. Both writers ignore a null or zero-sized field and keep one place free for the
 * terminator.
 */
#include "tarvik/pkg/plugin/strings.h"

#include <cstring>

#include "base/utf.h"

namespace tarvik::plugin {

namespace {

bool continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

}  // namespace

void copyStringToChar8(std::string_view text, char* field, size_t size) {
  if (field == nullptr || size == 0) return;
  size_t n = text.size();
  if (n > size - 1) {
    // With size 64 and 62 letters before C3 A9, n starts at 63 on A9 and steps back to 62, so the
    // whole character is dropped.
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
    char32_t cp = base::DecodeUTF8(text, i);
    if (cp >= 0x10000) {
      // A pair that does not fit whole is left out entirely.
      if (n + 2 > limit) break;
      // U+1F3B5 leaves 0xF3B5, which splits into 0xD83C and 0xDFB5.
      cp -= 0x10000;
      field[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      field[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      field[n++] = static_cast<char16_t>(cp);
    }
  }
  field[n] = 0;
}

std::string takeUTF16(const char16_t* field, size_t units) { return base::UTF16ToUTF8(field, units); }

}  // namespace tarvik::plugin
