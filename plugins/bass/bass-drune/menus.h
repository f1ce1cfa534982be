// The two selector menus' item images: black anti-aliased text on white, one
// row per item (17 pixels at the design size), built from text masks
// compiled into the module, in the layout the panel window's popup menus
// take (orvpanel::Menu). A menu opened on a scaled panel is drawn at the
// panel's scale: its rows, text, mark and hover band all scale with it.
#pragma once

#include <array>
#include <memory>

#include "internal/orvpanel/menu.h"
#include "plugins/bass/bass-drune/captions.h"
#include "plugins/bass/bass-drune/layout.h"

namespace bassdrune {

// Builds the filter-type and the algorithm menu, in that order, from a reader
// over menu text data (one mask per item) made at res times the design size.
// Bytes left after the last item are the fault "unexpected Bass Drune menu
// data".
std::array<orvpanel::Menu, 2> readDruneMenus(textReader& r, int res = 1);

// The compiled-in pair, built once. The first image belongs to the filter-type
// selector (parameter 2), the second to the algorithm selector (parameter 4).
const std::array<orvpanel::Menu, 2>& druneMenus();

// The pair at the layout's scale (that of its width): the design-size pair at
// 1x; otherwise made from the menu texts of the smallest resolution at or
// above the scale, and scaled to it where the two differ. The pair of the
// last other scale asked for is kept.
std::shared_ptr<const std::array<orvpanel::Menu, 2>> druneMenusAt(const druneLayout& layout);

}  // namespace bassdrune
