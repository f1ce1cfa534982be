// The font store manifest and the check of compiled-in font data.
//
// Font and caption data files live in a font store apart from the sources and
// are staged into the tree by scripts/fonts.sh. FONTS.md, compiled into the
// module, lists each file with its SHA-256 digest, size, store path and staged
// path; Check tells whether the bytes the module carries are exactly those.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace fontstore {

struct Entry {
  std::string SHA256;  // 64 lowercase hexadecimal characters
  int64_t Size = 0;
  std::string Store;   // path in the font store, the name callers use
  std::string Staged;  // where the build stages the file

  friend bool operator==(const Entry&, const Entry&) = default;
};

// Parses manifest text: one entry per line (digest, size, store path, staged
// path separated by white space); empty lines and lines starting with '#' are
// comments. Line numbers in errors count every line from 1.
std::expected<std::vector<Entry>, base::Error> ParseManifest(std::string_view text);

// The compiled-in manifest, parsed once on first use. A manifest that does not
// parse is a fault, raised again at every use.
const std::vector<Entry>& Manifest();

// Empty when data is exactly the file the compiled-in manifest lists under the
// store path.
base::Error Check(std::string_view store, std::span<const unsigned char> data);

// Check against a given list of entries.
base::Error CheckEntries(const std::vector<Entry>& entries, std::string_view store,
                         std::span<const unsigned char> data);

// Lowercase hexadecimal SHA-256 of the bytes.
std::string SHA256Hex(std::span<const unsigned char> data);

}  // namespace fontstore
