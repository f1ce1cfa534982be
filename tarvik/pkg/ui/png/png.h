// Decoding of the PNG pictures compiled into the module (panel artwork, menu
// texts). Every colour type, bit depth and interlacing is read, and the result
// is always straight (not premultiplied) RGBA with 16 bits per channel, so
// 8-bit pictures keep their exact values in the high bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "base/error.h"

namespace tarvik::png {

struct Picture {
  int Width = 0;
  int Height = 0;
  // R, G, B, A per pixel, row after row.
  std::vector<uint16_t> RGBA;
};

// Errors carry the decoder's reason: "png: <reason>".
std::expected<Picture, base::Error> Decode(std::span<const uint8_t> bytes);

}  // namespace tarvik::png
