// UTF-8 and UTF-16 conversion, shared by everything that hands texts to a
// host or reads them back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The replacement character for input that is not valid.
inline constexpr char32_t ReplacementChar = 0xFFFD;

// Decodes the UTF-8 sequence at s[i] and advances i past it. An invalid or
// truncated sequence (overlong forms, surrogates and values beyond U+10FFFF
// included) gives ReplacementChar and consumes one byte. Sets *valid, when
// given, to whether the sequence was valid.
char32_t DecodeUTF8(std::string_view s, size_t& i, bool* valid = nullptr);

// Appends the UTF-8 form of one code point.
void AppendUTF8(std::string& out, char32_t cp);

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::u16string UTF8ToUTF16(std::string_view s);

// UTF-16 to UTF-8, up to the first zero unit or `units` units, whichever
// comes first; an unpaired surrogate becomes U+FFFD.
std::string UTF16ToUTF8(const char16_t* s, size_t units);

}  // namespace base
