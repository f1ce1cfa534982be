// The two selector menus' item images: black anti-aliased text on white, one
// 17-pixel row per item, built from text masks compiled into the module.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "plugins/bass/bass-drune/captions.h"

namespace bassdrune {

// A popup menu's item-text column, in the panel window's menu image layout:
// Width is the popup width; RGB holds (Width - 21) pixels per row, 3 bytes
// each, 17 rows per item; white is background.
struct menuImage {
  int Width = 0;
  std::vector<uint8_t> RGB;
};

inline constexpr int menuRowHeight = 17;

// Builds the filter-type and the algorithm menu, in that order, from a reader
// over menu text data (one mask per item). Bytes left after the last item are
// the fault "unexpected Bass Drune menu data".
std::array<menuImage, 2> readDruneMenus(textReader& r);

// The compiled-in pair, built once. The first image belongs to the filter-type
// selector (parameter 2), the second to the algorithm selector (parameter 4).
const std::array<menuImage, 2>& druneMenus();

}  // namespace bassdrune
