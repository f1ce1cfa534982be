/*
 * Stores rows as they arrive and lays them out only when rendered, because a column's width
 * depends on all rows. Widths and cuts count code points, not bytes, so that accented names still
 * line up.
 */
#include "tools/host/text/table.h"

#include <algorithm>

namespace tools::host {

namespace {

std::string cut(const std::string& s, size_t max) {
  if (Table::DisplayWidth(s) <= max) return s;
  size_t chars = 0, i = 0;
  for (; i < s.size(); ++i) {
    // Stops at the lead byte of character number max, so no UTF-8 sequence is split and the
    // ellipsis fills the last place: with max 48, a 60-character name keeps 47.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && ++chars == max) break;
  }
  return s.substr(0, i) + "\xE2\x80\xA6";
}

}  // namespace

size_t Table::DisplayWidth(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

void Table::Row(std::vector<std::string> cells) {
  // Written as i + 1 because size() - 1 would wrap around for an empty row.
  for (size_t i = 0; i + 1 < cells.size(); ++i) cells[i] = cut(cells[i], maxCell_);
  rows_.push_back(std::move(cells));
}

std::string Table::Render(std::string_view indent) const {
  std::vector<size_t> widths;
  for (const auto& r : rows_) {
    for (size_t i = 0; i < r.size(); ++i) {
      if (widths.size() <= i) widths.push_back(0);
      widths[i] = std::max(widths[i], DisplayWidth(r[i]));
    }
  }
  std::string s;
  for (const auto& r : rows_) {
    std::string line(indent);
    for (size_t i = 0; i < r.size(); ++i) {
      line += r[i];
      if (i + 1 < r.size()) line.append(widths[i] - DisplayWidth(r[i]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    s += line;
    s += '\n';
  }
  return s;
}

}  // namespace tools::host
