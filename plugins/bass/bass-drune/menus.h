// The two selector menus' item images: black anti-aliased text on white, one
// 17-pixel row per item, built from text masks compiled into the module, in
// the layout the panel window's popup menus take (orvpanel::Menu).
#pragma once

#include <array>

#include "internal/orvpanel/menu.h"
#include "plugins/bass/bass-drune/captions.h"

namespace bassdrune {

// Builds the filter-type and the algorithm menu, in that order, from a reader
// over menu text data (one mask per item). Bytes left after the last item are
// the fault "unexpected Bass Drune menu data".
std::array<orvpanel::Menu, 2> readDruneMenus(textReader& r);

// The compiled-in pair, built once. The first image belongs to the filter-type
// selector (parameter 2), the second to the algorithm selector (parameter 4).
const std::array<orvpanel::Menu, 2>& druneMenus();

}  // namespace bassdrune
