// Plain-text tables: left-aligned columns separated by two spaces.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tools::host {

class Table {
 public:
  // Cells (but the last of a row) longer than maxCell characters are cut
  // with an ellipsis, so one very long name does not stretch a whole column.
  static constexpr size_t kMaxCell = 48;

  explicit Table(size_t maxCell = kMaxCell) : maxCell_(maxCell) {}
  void Row(std::vector<std::string> cells);
  // Every row, each line starting with indent, trailing spaces removed.
  std::string Render(std::string_view indent = "") const;

  // Characters (code points) of a UTF-8 text, so names such as "Klöppelwind"
  // line up.
  static size_t DisplayWidth(const std::string& s);

 private:
  size_t maxCell_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace tools::host
