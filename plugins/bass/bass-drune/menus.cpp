/*
 * Turns compiled-in text masks into the pictures of the two selector popups, at the scale of the
 * panel that opens them. druneMenusAt serves a given layout: at the design width it hands out the
 * pair held by druneMenus; at other widths scaledMenus picks the data for a resolution, has
 * readDruneMenus paint it and, where the metrics differ, resamples item by item with scaleItem,
 * whose weights come from tentTaps. The latest scaled pair is kept under a mutex and shared
 * between callers.
 */
#include "plugins/bass/bass-drune/menus.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/fault.h"
#include "base/once.h"
#include "bassdrune_embed_menuResource.h"
#include "bassdrune_embed_menus2xResource.h"
#include "bassdrune_embed_menus4xResource.h"

namespace bassdrune {

std::array<orvpanel::Menu, 2> readDruneMenus(textReader& r, int res) {
  const orvpanel::MenuMetrics metrics = orvpanel::MenuMetrics::Scaled(res, 1);
  const int rowHeight = metrics.RowHeight;
  std::array<orvpanel::Menu, 2> out;
  for (size_t s = 0; s < editorSelectors.size(); ++s) {
    std::vector<textMask> masks;
    // Masks are matched to items by order alone, so a changed item list in editorSelectors needs
    // matching menu data at each resolution.
    for (size_t i = 0; i < editorSelectors[s].items.size(); ++i) masks.push_back(r.readMask());
    int width = 0;
    for (const textMask& m : masks) width = std::max(width, m.width);
    const int rows = int(masks.size()) * rowHeight;
    std::vector<uint8_t> rgb(size_t(rows) * width * 3, 255);
    for (size_t j = 0; j < masks.size(); ++j) {
      const textMask& m = masks[j];
      // centred in its row by line height, clipped to the row
      const int c = (rowHeight - m.lineHeight) / 2;
      // c is negative when the line height exceeds the row: 21 in a row of 17 gives -2, so y runs
      // from 2 to at most 18 and the mask stays out of the neighbouring rows.
      for (int y = std::max(0, -c); y < std::min(rowHeight - c, m.height); ++y) {
        // With a negative c the unsigned sum can wrap in the first row, but y is at least -c,
        // which brings it back to a valid offset.
        uint8_t* row = rgb.data() + (size_t(j) * rowHeight + c + y) * width * 3;
        for (int x = 0; x < m.width; ++x) {
          uint8_t v = uint8_t(255 - m.coverage[size_t(y) * m.width + x]);
          row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
        }
      }
    }
    out[s] = {width + metrics.TextLeft + metrics.TextRight, std::move(rgb), metrics};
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

namespace {

// Tent weights for scaling n samples to m (widened when reducing, edges
// clamped, normalised to 1): for each destination sample its first source
// sample and weights.
struct tentTaps {
  // The weights of successive destination samples lie end to end, so a reader advances by count to
  // reach the next run.
  std::vector<int> first, count;
  std::vector<double> weights;
  // For 4 samples to 2, scale and half are 2 and the first centre is 0.5. Its taps are -1 to 2
  // with weights 0.25, 0.75, 0.75, 0.25, divided by their total of 2. first can thus be negative,
  // and the caller has to clamp the index.
  tentTaps(int n, int m) {
    const double scale = double(n) / m, half = std::max(1.0, scale);
    for (int d = 0; d < m; ++d) {
      const double centre = (d + 0.5) * scale - 0.5;
      const int i = int(std::floor(centre - half)) + 1, j = int(std::ceil(centre + half));
      first.push_back(i);
      count.push_back(j - i);
      double total = 0;
      const size_t at = weights.size();
      for (int k = i; k < j; ++k) {
        const double w = std::max(0.0, 1 - std::abs(k - centre) / half);
        weights.push_back(w);
        total += w;
      }
      for (size_t k = at; k < weights.size(); ++k) weights[k] /= total;
    }
  }
};

// One item's rows of a menu image (grey, 3 bytes a pixel) scaled from
// sw x sh to dw x dh pixels.
void scaleItem(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh) {
  // Width goes first, then height. The values in between stay in double, so rounding to a byte
  // happens once; one channel is read because the three are equal.
  const tentTaps across(sw, dw), down(sh, dh);
  std::vector<double> rows(size_t(dw) * sh);
  for (int y = 0; y < sh; ++y) {
    for (int x = 0, t = 0; x < dw; t += across.count[x], ++x) {
      double v = 0;
      for (int k = 0; k < across.count[x]; ++k) {
        const int c = std::clamp(across.first[x] + k, 0, sw - 1);
        v += across.weights[size_t(t + k)] * src[(size_t(y) * sw + c) * 3];
      }
      rows[size_t(y) * dw + x] = v;
    }
  }
  for (int y = 0, t = 0; y < dh; t += down.count[y], ++y) {
    for (int x = 0; x < dw; ++x) {
      double v = 0;
      for (int k = 0; k < down.count[y]; ++k) {
        const int r = std::clamp(down.first[y] + k, 0, sh - 1);
        v += down.weights[size_t(t + k)] * rows[size_t(r) * dw + x];
      }
      uint8_t* p = dst + (size_t(y) * dw + x) * 3;
      p[0] = p[1] = p[2] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
    }
  }
}

// The pair made at res times the design size, scaled to the metrics.
std::array<orvpanel::Menu, 2> scaledMenus(int res, const orvpanel::MenuMetrics& to, int width) {
  std::span<const uint8_t> data;
  if (res == 2) {
    data = {menus2xResource, menus2xResourceSize};
  } else if (res == 4) {
    data = {menus4xResource, menus4xResourceSize};
  }
  std::array<orvpanel::Menu, 2> made;
  if (res == 1) {
    made = druneMenus();
  } else {
    textReader r = textResource(data);
    made = readDruneMenus(r, res);
  }
  if (made[0].Metrics == to) return made;
  std::array<orvpanel::Menu, 2> out;
  for (size_t s = 0; s < made.size(); ++s) {
    const orvpanel::Menu& m = made[s];
    // At panel width 238 the filter menu's 1x text column of 125 pixels becomes (125 * 238 + 238)
    // / 476 = 63.
    const int sw = m.Metrics.TextWidth(m.Width), sh = m.Metrics.RowHeight;
    // the text column as wide as the layout makes it from its design width
    const int dw = std::max(1, scaleDruneEdge(sw / res, width, editorWidth)), dh = to.RowHeight;
    const size_t items = m.RGB.size() / (size_t(sw) * sh * 3);
    std::vector<uint8_t> rgb(items * dw * dh * 3);
    for (size_t i = 0; i < items; ++i) {
      // Scaling each item by itself keeps the ink of one row from bleeding into the next, since
      // taps past an edge repeat the item's own border.
      scaleItem(m.RGB.data() + i * sw * sh * 3, sw, sh, rgb.data() + i * dw * dh * 3, dw, dh);
    }
    out[s] = {dw + to.TextLeft + to.TextRight, std::move(rgb), to};
  }
  return out;
}

}  // namespace

std::shared_ptr<const std::array<orvpanel::Menu, 2>> druneMenusAt(const druneLayout& layout) {
  using pair = std::array<orvpanel::Menu, 2>;
  // The pointer has an empty owner and refers to druneMenus' static pair, so releasing it frees
  // nothing.
  if (layout.width == editorWidth) return std::shared_ptr<const pair>(std::shared_ptr<void>(), &druneMenus());
  static std::mutex guard;
  static int keptWidth = 0;
  static std::shared_ptr<const pair> kept;
  // Held during the build, so callers asking for the same new width at once wait and share one
  // result.
  std::lock_guard<std::mutex> lock(guard);
  if (keptWidth != layout.width || !kept) {
    // The height is derived from the width, so panels of 714 x 619 and 714 x 620 share a pair.
    const druneLayout byWidth = newDruneLayout(layout.width, (layout.width * editorHeight + editorWidth / 2) / editorWidth);
    kept = std::make_shared<const pair>(
        scaledMenus(pictureResolution(byWidth), orvpanel::MenuMetrics::Scaled(layout.width, editorWidth), layout.width));
    // Set after the build: if that throws, the old width and pair still belong together.
    keptWidth = layout.width;
  }
  return kept;
}

}  // namespace bassdrune
