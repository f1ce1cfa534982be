#include "plugins/bass/bass-drune/menus.h"

#include <algorithm>

#include "base/fault.h"
#include "base/once.h"
#include "bassdrune_embed_menuResource.h"

namespace bassdrune {

std::array<orvpanel::Menu, 2> readDruneMenus(textReader& r) {
  std::array<orvpanel::Menu, 2> out;
  for (size_t s = 0; s < editorSelectors.size(); ++s) {
    std::vector<textMask> masks;
    for (size_t i = 0; i < editorSelectors[s].items.size(); ++i) masks.push_back(r.readMask());
    int width = 0;
    for (const textMask& m : masks) width = std::max(width, m.width);
    const int rows = int(masks.size()) * orvpanel::menuRowHeight;
    std::vector<uint8_t> rgb(size_t(rows) * width * 3, 255);
    for (size_t j = 0; j < masks.size(); ++j) {
      const textMask& m = masks[j];
      // centred in its row by line height, clipped to the row
      const int c = (orvpanel::menuRowHeight - m.lineHeight) / 2;
      for (int y = std::max(0, -c); y < std::min(orvpanel::menuRowHeight - c, m.height); ++y) {
        uint8_t* row = rgb.data() + (size_t(j) * orvpanel::menuRowHeight + c + y) * width * 3;
        for (int x = 0; x < m.width; ++x) {
          uint8_t v = uint8_t(255 - m.coverage[size_t(y) * m.width + x]);
          row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
        }
      }
    }
    out[s] = {width + 21, std::move(rgb)};
  }
  if (!r.done()) base::Panic("unexpected Bass Drune menu data");
  return out;
}

const std::array<orvpanel::Menu, 2>& druneMenus() {
  static const base::Lazy<std::array<orvpanel::Menu, 2>> menus([] {
    textReader r = textResource({menuResource, menuResourceSize});
    return readDruneMenus(r);
  });
  return menus.Get();
}

}  // namespace bassdrune
