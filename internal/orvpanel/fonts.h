// The panel package's pre-rasterized caption fonts.
//
// Two font files are compiled in: one with one-channel glyph masks and one
// with three-channel colour glyphs. Each holds two densities of three fonts:
// single glyphs for font 1 and whole pre-rendered texts ("chunks") for all
// three. The files are checked against the font manifest when the module
// starts; the font sets themselves are decoded only when first asked for.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace orvpanel {

// Store paths of the two files, as FONTS.md lists them.
inline constexpr const char* captionMasksPath = "internal/orvpanel/tahoma-masks.gz";
inline constexpr const char* captionColorPath = "internal/orvpanel/tahoma-color.gz";

struct captionGlyph {
  int advance = 0;
  int drawAdvance = 0;  // advance used when drawing; differs only for the colour minus sign
  // height rows of (advance + 16) pixels, channels bytes each; a view into the
  // font set's decompressed bytes
  std::span<const uint8_t> pixels;
};

struct captionFont {
  int height = 0;
  int channels = 0;
  std::array<captionGlyph, 256> glyphs{};  // by Latin-1 byte value
  std::map<std::string, captionGlyph> chunks;
};

// Two densities (the second drawn at twice the resolution) of three fonts.
struct captionFontSet {
  std::array<std::array<captionFont, 3>, 2> fonts{};
  std::shared_ptr<const std::vector<uint8_t>> data;  // what the glyph pixels view
};

// The single glyphs of font 1, in file order (the last is the micro sign 0xB5).
inline constexpr std::string_view captionGlyphChars =
    " !&()+-./0123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ[]abcdefghijklmnopqrstuvwxyz\xB5";

// The chunk texts of each font, in file order.
const std::array<std::vector<std::string>, 3>& captionChunks();

// The one-channel and the three-channel font set, each decoded once on first
// use. Corrupt data is a fault, raised again at every later use.
const captionFontSet& captionFonts();
const captionFontSet& colorFonts();

// Decodes the compiled-in file with that many channels (1 or 3).
captionFontSet loadFonts(int channels);
// Decodes a gzip-compressed font file. Corrupt or trailing data is a fault.
captionFontSet readFonts(std::span<const uint8_t> compressed, int channels);

// Checks both font files against the font manifest; the first mismatch is
// returned.
base::Error verifyFonts(std::span<const uint8_t> masks, std::span<const uint8_t> color);

// The result of checking the compiled-in font files, computed once. The
// module's start-up code consults it and, when it is not empty, reports it and
// refuses to hand out its factory.
const base::Error& StartupError();

// The compiled-in window-function menu picture (PNG) for DecodeMenu.
std::span<const uint8_t> windowMenuPicture();

}  // namespace orvpanel
