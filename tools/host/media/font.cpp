/*
 * Measures and draws UTF-8 text with FreeType. Measuring and drawing run through the same layout
 * pass, which walks the text with a pen in 1/64 pixel and calls back at each glyph, so a text
 * takes as much room as was measured for it. A face has a single current size and a single glyph
 * slot, which makes even the const methods change shared state; they therefore take the font's
 * mutex first.
 */
#include "tools/host/media/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>

#include <cmath>

#include "base/format.h"
#include "base/utf.h"

namespace tools::host {

namespace {

FT_Library lib(void* p) { return static_cast<FT_Library>(p); }
FT_Face face(void* p) { return static_cast<FT_Face>(p); }

}  // namespace

std::expected<std::shared_ptr<const Font>, base::Error> Font::Default() {
  // Loaded once, on first use, and shared from then on; a failure is remembered as well and not
  // retried.
  static const auto font = [] { return Load(kDefaultPath); }();
  if (!font) {
    return std::unexpected(
        base::Errorf("cannot draw text: %w (the font comes with the Debian package fonts-dejavu-core)", font.error()));
  }
  return font;
}

std::expected<std::shared_ptr<const Font>, base::Error> Font::Load(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::unexpected(base::Errorf("the font %s is missing", path));
  std::shared_ptr<Font> f(new Font());
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return std::unexpected(base::Error::New("FreeType does not start"));
  // Stored at once, so that the destructor releases the library if the face fails to load.
  f->library_ = library;
  FT_Face loaded = nullptr;
  if (FT_New_Face(library, path.c_str(), 0, &loaded) != 0) {
    return std::unexpected(base::Errorf("the font %s cannot be read", path));
  }
  f->face_ = loaded;
  return std::shared_ptr<const Font>(std::move(f));
}

Font::~Font() {
  // The face goes first: FT_Done_FreeType would free it along with the library, leaving a dangling
  // pointer here. Either may be null after a failed Load.
  if (face_) FT_Done_Face(face(face_));
  if (library_) FT_Done_FreeType(lib(library_));
}

// The caller must hold mu_. The callback gets the pen before the glyph's own advance and, when
// rendering, finds the bitmap in the face's glyph slot until the next glyph is loaded.
void Font::layout(std::string_view text, double px, bool render, const std::function<void(long)>& glyph) const {
  FT_Face f = face(face_);
  // Sizes are in 1/64 point, and at 72 dpi a point is a pixel: 12.5 px becomes 800.
  FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(std::lround(px * 64)), 72, 72);
  const bool kerning = FT_HAS_KERNING(f);
  long pen = 0;
  FT_UInt previous = 0;
  // DecodeUTF8 moves i forward, so the loop has no step of its own.
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = base::DecodeUTF8(text, i);
    const FT_UInt index = FT_Get_Char_Index(f, cp);
    // Index 0 means no glyph, which also rules out kerning before the first character.
    if (kerning && previous && index) {
      FT_Vector delta{};
      if (FT_Get_Kerning(f, previous, index, FT_KERNING_UNFITTED, &delta) == 0) pen += delta.x;
    }
    // Light hinting keeps the letters' shapes crisp vertically; the pen moves
    // by the unhinted advances, so a text is as wide at every size (and in
    // an SVG viewer) as the font's design says.
    if (FT_Load_Glyph(f, index, FT_LOAD_TARGET_LIGHT) == 0 &&
        (!render || FT_Render_Glyph(f->glyph, FT_RENDER_MODE_LIGHT) == 0)) {
      glyph(pen);
      // An advance of 7.5 px is 491520 in 16.16 and 480 in 26.6.
      pen += f->glyph->linearHoriAdvance >> 10;  // 16.16 to 26.6
    }
    previous = index;
  }
  if (!render) glyph(pen);  // the end of the text, for Width
}

double Font::Width(std::string_view text, double px) const {
  std::lock_guard lock(mu_);
  long end = 0;
  // Each call overwrites end, so the last one, made after the whole text, remains; an empty text
  // gives 0.
  layout(text, px, false, [&](long pen) { end = pen; });
  return end / 64.0;
}

double Font::Ascent(double px) const {
  std::lock_guard lock(mu_);
  FT_Face f = face(face_);
  return static_cast<double>(f->ascender) / f->units_per_EM * px;
}

double Font::Descent(double px) const {
  std::lock_guard lock(mu_);
  FT_Face f = face(face_);
  // FreeType measures the descender upwards from the baseline, so it is normally negative; the
  // sign is turned to give a depth.
  return -static_cast<double>(f->descender) / f->units_per_EM * px;
}

void Font::Draw(std::string_view text, double px, double x, double y,
                const std::function<void(int, int, uint8_t)>& put) const {
  std::lock_guard lock(mu_);
  FT_Face f = face(face_);
  const long originX = std::lround(x * 64), originY = static_cast<long>(std::lround(y));
  layout(text, px, true, [&](long pen) {
    const FT_GlyphSlot g = f->glyph;
    const FT_Bitmap& bm = g->bitmap;
    // Whole pixels for the glyph's origin keep the stems sharp.
    const int left = static_cast<int>((originX + pen) >> 6) + g->bitmap_left;
    // bitmap_top counts upwards from the baseline at y, while rows count downwards.
    const int top = static_cast<int>(originY) - g->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row) {
      // Rows are pitch bytes apart, which can be more than the width.
      const unsigned char* line = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
      for (unsigned col = 0; col < bm.width; ++col) {
        // Pixels without coverage are skipped. Nothing is clipped here, so put may receive
        // coordinates outside the picture, negative ones included.
        if (line[col]) put(left + static_cast<int>(col), top + static_cast<int>(row), line[col]);
      }
    }
  });
}

}  // namespace tools::host
