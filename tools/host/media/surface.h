// What a picture is drawn on: a raster canvas (written as PNG) or an SVG
// document. Coordinates are pixels from the top left corner; text is measured
// with the same font on both, so a picture is laid out the same way.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/host/media/font.h"
#include "tools/host/media/image.h"

namespace tools::host {

class Surface {
 public:
  enum class Align { Left, Center, Right };

  explicit Surface(std::shared_ptr<const Font> font) : font_(std::move(font)) {}
  virtual ~Surface() = default;

  virtual void FillRect(double x, double y, double w, double h, Color c) = 0;
  // A line of the given width through the points.
  virtual void Polyline(const std::vector<double>& xs, const std::vector<double>& ys, double width, Color c) = 0;
  // Text of px pixels per em with its baseline at y, starting at x, centred
  // on it or ending there.
  virtual void Text(double x, double y, std::string_view text, double px, Color c, Align align = Align::Left) = 0;

  double TextWidth(std::string_view text, double px) const { return font_->Width(text, px); }
  const Font& TextFont() const { return *font_; }

 protected:
  double startOf(double x, std::string_view text, double px, Align align) const;
  std::shared_ptr<const Font> font_;
};

class RasterSurface final : public Surface {
 public:
  RasterSurface(std::shared_ptr<const Font> font, int width, int height, Color background);
  void FillRect(double x, double y, double w, double h, Color c) override;
  void Polyline(const std::vector<double>& xs, const std::vector<double>& ys, double width, Color c) override;
  void Text(double x, double y, std::string_view text, double px, Color c, Align align = Align::Left) override;
  const Canvas& Pixels() const { return canvas_; }

 private:
  Canvas canvas_;
};

class SvgSurface final : public Surface {
 public:
  SvgSurface(std::shared_ptr<const Font> font, int width, int height, Color background);
  void FillRect(double x, double y, double w, double h, Color c) override;
  void Polyline(const std::vector<double>& xs, const std::vector<double>& ys, double width, Color c) override;
  void Text(double x, double y, std::string_view text, double px, Color c, Align align = Align::Left) override;
  // The whole document.
  std::string Document() const;

 private:
  int width_, height_;
  std::string body_;
};

}  // namespace tools::host
