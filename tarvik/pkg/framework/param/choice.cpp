#include <cmath>
#include <cstdint>

#include "base/format.h"
#include "base/utf.h"
#include "tarvik/pkg/framework/param/param.h"

namespace tarvik::param {

namespace {

// Simple case folding for the scripts option names are written in: ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic capitals map to their small
// letters.
char32_t foldCase(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x100 && c <= 0x17F) {
    // Pairs of capital (even) and small (odd), with the run 0x139..0x148 and
    // 0x179..0x17E shifted by one.
    const bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x178) return 0xFF;
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (oddPairs) return (c % 2 == 1) ? c + 1 : c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// The case-folded code point at s[i], advancing i. An invalid byte stands for
// itself (a value outside Unicode), so it matches only the same invalid byte.
char32_t foldedAt(std::string_view s, size_t& i) {
  const auto byte = static_cast<unsigned char>(s[i]);
  bool valid = false;
  const char32_t c = base::DecodeUTF8(s, i, &valid);
  return valid ? foldCase(c) : 0x110000 + byte;
}

bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (foldedAt(a, i) != foldedAt(b, j)) return false;
  }
  return i == a.size() && j == b.size();
}

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && isSpace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

Builder Choice(uint32_t id, std::string name, std::vector<ChoiceOption> options) {
  if (options.empty()) {
    Builder b = New(id, name);
    b.Formatter([](double) { return std::string(); }, nullptr);
    b.errs_.push_back(base::Errorf("%q: %w", name, ErrNoOptions));
    return b;
  }
  auto list = std::make_shared<const std::vector<ChoiceOption>>(std::move(options));
  Builder b = New(id, std::move(name));
  b.Range(list->front().Value, list->back().Value)
      .Steps(static_cast<int32_t>(list->size() - 1))
      .Default(list->front().Value)
      .AddFlags(IsList);

  auto format = [list](double v) -> std::string {
    for (const ChoiceOption& o : *list) {
      if (o.Value == v) return o.Name;
    }
    if (std::isnan(v)) return "Unknown";
    const double index = std::trunc(v);
    if (index >= 0 && index < static_cast<double>(list->size())) return (*list)[static_cast<size_t>(index)].Name;
    return "Unknown";
  };
  auto parse = [list](std::string_view text) -> std::expected<double, base::Error> {
    const std::string_view trimmed = trimSpace(text);
    for (const ChoiceOption& o : *list) {
      if (equalFold(text, o.Name)) return o.Value;
      for (const std::string& alias : o.Aliases) {
        if (equalFold(trimmed, alias)) return o.Value;
      }
    }
    return std::unexpected(base::Errorf("%w: %s", ErrUnknownOption, text));
  };
  b.Formatter(std::move(format), std::move(parse));
  return b;
}

}  // namespace tarvik::param
