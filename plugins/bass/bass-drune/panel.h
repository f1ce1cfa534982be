// The panel model: everything the editor's picture depends on. The controls
// produce it, the artwork and captions paint it, and the view compares it with
// the last painted one to decide whether to render again.
#pragma once

#include <array>
#include <string>

namespace bassdrune {

struct editorPanel {
  std::array<int, 9> glyphs{};           // dial-strip frame per control id (0 for the selectors 2 and 4)
  std::array<std::string, 9> captions;   // value caption, or the selector's current item
  int glow = 30;                         // title glow, in tenths of a pixel of blur

  friend bool operator==(const editorPanel&, const editorPanel&) = default;
};

}  // namespace bassdrune
