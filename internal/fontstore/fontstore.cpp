/*
 * Checks font data against a manifest compiled into the program. The manifest text is parsed on
 * first use into a list of entries, which later checks share. A check looks up the entry by its
 * store path, hashes the data and compares size and SHA-256; an empty Error means they match.
 */
#include "internal/fontstore/fontstore.h"

#include <nettle/sha2.h>

#include <charconv>

#include "base/fault.h"
#include "base/format.h"
#include "base/once.h"
#include "fontstore_embed_manifestText.h"

namespace fontstore {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !isSpace(s[j])) ++j;
    // Trailing white space leaves j equal to i, and no empty field is added for it.
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// A decimal, optionally signed 64-bit integer, the whole field.
std::expected<int64_t, base::Error> parseSize(std::string_view s) {
  std::string_view digits = s;
  // std::from_chars accepts a leading minus but not a plus, so the plus is removed first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // An overflowing number passes this test, as its digits are still consumed to the end, and gets
  // its own message below. "12x" stops at the x and fails here.
  if (digits.empty() || (digits.front() == '-' && digits.size() == 1) || end != digits.data() + digits.size() ||
      (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    return std::unexpected(base::Errorf("parsing %q: invalid syntax", s));
  }
  if (ec == std::errc::result_out_of_range) return std::unexpected(base::Errorf("parsing %q: value out of range", s));
  return v;
}

// Function-local, so that start-up code running before this unit's static
// initialisers (the module verifies its fonts while it loads) still finds it.
const base::Lazy<std::vector<Entry>>& compiledManifest() {
  static const base::Lazy<std::vector<Entry>> manifest([] {
    std::string_view text(reinterpret_cast<const char*>(manifestText), manifestTextSize);
    auto entries = ParseManifest(text);
    // A malformed built-in manifest leaves nothing to check against, so it panics instead of
    // returning an error.
    if (!entries) base::Panic(entries.error());
    return std::move(*entries);
  });
  return manifest;
}

}  // namespace

std::expected<std::vector<Entry>, base::Error> ParseManifest(std::string_view text) {
  std::vector<Entry> entries;
  int line = 0;
  size_t pos = 0;
  // pos may equal the size, which gives one last empty line that is skipped; pos then moves past
  // the end and the loop stops.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view raw = text.substr(pos, nl - pos);
    pos = nl + 1;
    // Counted before blank and comment lines are skipped, so errors give the true line number,
    // starting at 1.
    ++line;
    std::string_view t = trim(raw);
    if (t.empty() || t.front() == '#') continue;
    auto f = fields(t);
    // A SHA-256 is 32 bytes, so 64 hex digits. Fields split at white space, so a path containing a
    // space makes a fifth field and is refused.
    if (f.size() != 4 || f[0].size() != 64) {
      return std::unexpected(
          base::Errorf("fontstore: manifest line %d: want SHA-256, size, store path and staged path", line));
    }
    auto size = parseSize(f[1]);
    if (!size) return std::unexpected(base::Errorf("fontstore: manifest line %d: %v", line, size.error()));
    entries.push_back(Entry{std::string(f[0]), *size, std::string(f[2]), std::string(f[3])});
  }
  return entries;
}

const std::vector<Entry>& Manifest() { return compiledManifest().Get(); }

std::string SHA256Hex(std::span<const unsigned char> data) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, data.size(), data.data());
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * sizeof digest);
  for (uint8_t b : digest) {
    // High half first: 0xA7 becomes "a7". The digits are lower case and compared exactly, so the
    // manifest must use lower case too.
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

base::Error CheckEntries(const std::vector<Entry>& entries, std::string_view store,
                         std::span<const unsigned char> data) {
  const Entry* entry = nullptr;
  for (const Entry& e : entries) {
    // The first entry wins if a store path is listed twice.
    if (e.Store == store) {
      entry = &e;
      break;
    }
  }
  if (!entry) return base::Errorf("fontstore: %s is not listed in FONTS.md", store);
  std::string digest = SHA256Hex(data);
  if (static_cast<int64_t>(data.size()) == entry->Size && digest == entry->SHA256) return {};
  return base::Errorf("fontstore: staged %s does not match FONTS.md (size %d, SHA-256 %s); run scripts/fonts.sh stage",
                      entry->Staged, data.size(), digest);
}

base::Error Check(std::string_view store, std::span<const unsigned char> data) {
  return CheckEntries(Manifest(), store, data);
}

}  // namespace fontstore
