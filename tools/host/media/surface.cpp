/*
 * Draws rectangles, lines and text either into pixels or into SVG markup. The raster side passes
 * its calls on to a canvas; the SVG side appends elements to a body string, in which later ones
 * paint over earlier ones. Both place text through startOf, which turns an alignment into a left
 * edge. The SVG body becomes a complete document only when Document wraps it in a header and a
 * closing tag.
 */
#include "tools/host/media/surface.h"

#include <cmath>

#include "base/format.h"

namespace tools::host {

namespace {

std::string rgb(Color c) { return base::Format("#%02x%02x%02x", c.r, c.g, c.b); }

// The opacity attribute of a colour that is not opaque.
std::string opacity(std::string_view name, Color c) {
  if (c.a == 255) return "";
  // The leading space lets the result follow another attribute directly; alpha 128 gives 128 /
  // 255, printed as 0.502.
  return base::Format(" %s=\"%.3g\"", name, c.a / 255.0);
}

// Looks at each input byte once, so the ampersands it inserts are not escaped again. Bytes of
// multi-byte UTF-8 characters match no case and pass through.
std::string escapeXML(std::string_view text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch;
    }
  }
  return out;
}

}  // namespace

// For text 40 pixels wide and x = 100, the left edge is 100, 80 or 60 for Left, Center and Right.
double Surface::startOf(double x, std::string_view text, double px, Align align) const {
  switch (align) {
    case Align::Left: return x;
    case Align::Center: return x - TextWidth(text, px) / 2;
    case Align::Right: return x - TextWidth(text, px);
  }
  return x;
}

RasterSurface::RasterSurface(std::shared_ptr<const Font> font, int width, int height, Color background)
    : Surface(std::move(font)), canvas_(width, height, background) {}

void RasterSurface::FillRect(double x, double y, double w, double h, Color c) {
  // Rounds both edges rather than the size, so rectangles that share an edge meet without gap or
  // overlap: x = 0.4, w = 1.2 covers columns 0 and 1, and a neighbour starting at 1.6 begins at
  // column 2.
  const int x0 = static_cast<int>(std::lround(x)), y0 = static_cast<int>(std::lround(y));
  canvas_.FillRect(x0, y0, static_cast<int>(std::lround(x + w)) - x0, static_cast<int>(std::lround(y + h)) - y0, c);
}

void RasterSurface::Polyline(const std::vector<double>& xs, const std::vector<double>& ys, double width, Color c) {
  canvas_.Polyline(xs, ys, width, c);
}

void RasterSurface::Text(double x, double y, std::string_view text, double px, Color c, Align align) {
  font_->Draw(text, px, startOf(x, text, px, align), y,
              [&](int cx, int cy, uint8_t coverage) { canvas_.Blend(cx, cy, c, coverage / 255.0); });
}

SvgSurface::SvgSurface(std::shared_ptr<const Font> font, int width, int height, Color background)
    : Surface(std::move(font)), width_(width), height_(height) {
  // Must be the first element, as SVG paints in document order.
  FillRect(0, 0, width, height, background);
}

void SvgSurface::FillRect(double x, double y, double w, double h, Color c) {
  body_ += base::Format("<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"%s\"%s/>\n", x, y, w, h, rgb(c),
                        opacity("fill-opacity", c));
}

void SvgSurface::Polyline(const std::vector<double>& xs, const std::vector<double>& ys, double width, Color c) {
  // Also keeps the loop from reading past the end of a shorter ys.
  if (xs.size() < 2 || xs.size() != ys.size()) return;
  std::string points;
  for (size_t i = 0; i < xs.size(); ++i) points += base::Format("%s%.2f,%.2f", i ? " " : "", xs[i], ys[i]);
  body_ += base::Format(
      "<polyline points=\"%s\" fill=\"none\" stroke=\"%s\"%s stroke-width=\"%g\" stroke-linejoin=\"round\"/>\n", points,
      rgb(c), opacity("stroke-opacity", c), width);
}

void SvgSurface::Text(double x, double y, std::string_view text, double px, Color c, Align align) {
  // Placed from the font's own measure rather than text-anchor, so the
  // layout matches the raster picture wherever the same font is installed.
  body_ += base::Format("<text x=\"%.2f\" y=\"%.2f\" font-size=\"%g\" fill=\"%s\"%s>%s</text>\n",
                        startOf(x, text, px, align), y, px, rgb(c), opacity("fill-opacity", c), escapeXML(text));
}

// Leaves the body as it is, so drawing may go on afterwards. The body is joined on outside Format,
// so a percent sign in a label is not taken for a conversion.
std::string SvgSurface::Document() const {
  return base::Format(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
             "font-family=\"DejaVu Sans, Verdana, sans-serif\">\n",
             width_, height_, width_, height_) +
         body_ + "</svg>\n";
}

}  // namespace tools::host
