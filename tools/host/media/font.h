// Text for the host's pictures, drawn by FreeType from a font file of the
// system (DejaVu Sans, from Debian's fonts-dejavu-core): any letters the font
// has, in mixed case, with accents, kerned and anti-aliased.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tools::host {

class Font {
 public:
  // Where Debian installs the font the pictures use.
  static constexpr const char* kDefaultPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

  // The pictures' font, loaded once for the process. When it is missing the
  // error says which package provides it.
  static std::expected<std::shared_ptr<const Font>, base::Error> Default();
  static std::expected<std::shared_ptr<const Font>, base::Error> Load(const std::string& path);

  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  ~Font();

  // The pen advance of the text at a size of px pixels per em.
  double Width(std::string_view utf8, double px) const;
  // Above and below the baseline (positive numbers).
  double Ascent(double px) const;
  double Descent(double px) const;

  // Renders the text with its baseline at y, starting at x; put receives each
  // pixel the text covers with its coverage (1..255).
  void Draw(std::string_view utf8, double px, double x, double y,
            const std::function<void(int x, int y, uint8_t coverage)>& put) const;

 private:
  Font() = default;
  // Walks the glyphs of the text: each with its pen position (26.6 fixed
  // point) once the glyph is loaded (and rendered, when render is set).
  void layout(std::string_view utf8, double px, bool render, const std::function<void(long penX)>& glyph) const;

  mutable std::mutex mu_;    // a face is used by one thread at a time
  void* library_ = nullptr;  // FT_Library
  void* face_ = nullptr;     // FT_Face
};

}  // namespace tools::host
