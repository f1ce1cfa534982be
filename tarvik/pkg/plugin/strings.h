// Texts in the fixed-width fields of host records.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvik::plugin {

// Copies UTF-8 text into a field of `size` bytes: cut at most at size-1 bytes
// and never inside a character, the rest of the field zero.
void copyStringToChar8(std::string_view text, char* field, size_t size);

// Writes UTF-8 text as UTF-16 into a field of `units` units (an invalid byte
// becomes U+FFFD): at most units-1 units, never half a surrogate pair, then one
// zero unit. Units behind the terminator are left as they were.
void putUTF16(std::string_view text, char16_t* field, size_t units);

// Reads a UTF-16 field up to its first zero unit or its end; an unpaired
// surrogate becomes U+FFFD.
std::string takeUTF16(const char16_t* field, size_t units);

}  // namespace tarvik::plugin
