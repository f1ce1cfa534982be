// A small RGBA canvas for the caption tests, opaque, every channel at one
// level to start with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bassdrune {

struct captionCanvas {
  int w, h;
  std::vector<uint8_t> px;
  captionCanvas(int w, int h, uint8_t v = 0) : w(w), h(h), px(size_t(w) * h * 4, v) {
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  }
  const uint8_t* at(int x, int y) const { return &px[4 * (size_t(y) * w + x)]; }
};

}  // namespace bassdrune
