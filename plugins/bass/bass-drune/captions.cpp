#include "plugins/bass/bass-drune/captions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/fault.h"
#include "base/once.h"
#include "bassdrune_embed_captionResource.h"
#include "internal/orvpanel/gzip.h"

namespace bassdrune {

namespace {

constexpr uint32_t glowColor = 0xF7CE91;  // (247, 206, 145)
}  // namespace

textReader textResource(std::span<const uint8_t> compressed) {
  return textReader(orvpanel::Gunzip(compressed, "Bass Drune: text data"));
}

textMask textReader::readMask() {
  if (data_.size() - pos_ < 8) base::Panic("Bass Drune: text data ends inside a record");
  auto u16 = [&](size_t at) { return int(data_[pos_ + at]) | int(data_[pos_ + at + 1]) << 8; };
  textMask m;
  m.advance = u16(0);
  m.lineHeight = u16(2);
  m.width = u16(4);
  m.height = u16(6);
  pos_ += 8;
  size_t n = size_t(m.width) * size_t(m.height);
  if (data_.size() - pos_ < n) base::Panic("Bass Drune: text data ends inside a record");
  m.coverage.assign(data_.begin() + pos_, data_.begin() + pos_ + n);
  pos_ += n;
  return m;
}

druneText readDruneText(textReader& r) {
  static constexpr std::string_view face1[] = {
      "engineered and developed for a royal bass processing",
      "Type:",
      "Input Level",
      "Frequency",
      "Lowcut",
      "Response",
      "HF Level",
      "Bass Mix",
      "Output Level",
      "Disabled ",
  };
  static constexpr std::string_view face2[] = {"Frequency Splitting", "Bass Processing Algorithm"};
  druneText t;
  t.faces[faceTitle].emplace("Bass Drune", r.readMask());
  for (std::string_view s : face1) t.faces[faceCaption].emplace(std::string(s), r.readMask());
  for (textMask& g : t.glyphs) g = r.readMask();
  for (std::string_view s : face2) t.faces[faceGroup].emplace(std::string(s), r.readMask());
  for (const selectorSpec& sel : editorSelectors) {
    for (std::string_view s : sel.items) t.faces[faceSelector].emplace(std::string(s), r.readMask());
  }
  if (!r.done()) base::Panic("unexpected Bass Drune caption data");
  return t;
}

const druneText& druneCaptions() {
  static const base::Lazy<druneText> text([] {
    textReader r = textResource({captionResource, captionResourceSize});
    return readDruneText(r);
  });
  return text.Get();
}

const textMask* druneText::find(int face, std::string_view text) const {
  if (face < 0 || face >= int(faces.size())) base::Panic("Bass Drune: caption face out of range");
  auto it = faces[face].find(text);
  return it == faces[face].end() ? nullptr : &it->second;
}

std::pair<int, int> druneText::measure(int face, std::string_view text) const {
  if (const textMask* m = find(face, text)) return {m->advance, m->lineHeight};
  int advance = 0, lineHeight = 0;
  for (unsigned char c : text) {
    if (c < 32 || c > 126) continue;
    const textMask& g = glyphs[c - 32];
    advance += g.advance;
    lineHeight = std::max(lineHeight, g.lineHeight);
  }
  return {advance, lineHeight};
}

void stampMask(std::span<uint8_t> buffer, int width, int height, int x, int y, const maskView& mask) {
  int r0 = std::max(0, -y), r1 = std::min(mask.height, height - y);
  int c0 = std::max(0, -x), c1 = std::min(mask.width, width - x);
  for (int r = r0; r < r1; ++r) {
    uint8_t* dst = buffer.data() + size_t(y + r) * width + x;
    const uint8_t* src = mask.coverage + size_t(r) * mask.width;
    for (int c = c0; c < c1; ++c) dst[c] = std::max(dst[c], src[c]);
  }
}

void druneText::stampGlyphs(std::span<uint8_t> buffer, int width, int height, int x, int y,
                            std::string_view text) const {
  for (unsigned char c : text) {
    if (c < 32 || c > 126) continue;
    const textMask& g = glyphs[c - 32];
    stampMask(buffer, width, height, x, y, maskView::of(g));
    x += g.advance;
  }
}

maskView druneText::composeGlyphs(std::string_view text, int advance, std::vector<uint8_t>& run) const {
  int height = 0, extra = 0;
  for (unsigned char c : text) {
    if (c < 32 || c > 126) continue;
    const textMask& g = glyphs[c - 32];
    height = std::max(height, g.height);
    extra = std::max(extra, g.width - g.advance);
  }
  int width = advance + extra;
  if (width <= 0 || height <= 0) return {};
  run.assign(size_t(width) * height, 0);
  stampGlyphs(run, width, height, 0, 0, text);
  return {0, 0, width, height, run.data()};
}

const std::array<uint8_t, 256>& captionShadowSaturation() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    const double k = 25.0 / 123.0;
    for (int i = 0; i < 256; ++i) t[i] = uint8_t(std::nearbyint(255.0 * i / (i + k * (255 - i))));
    return t;
  }();
  return table;
}

void blurDruneLine(const uint8_t* source, uint8_t* destination, int count, int stride, int radius) {
  auto at = [&](int i) -> int { return (i >= 0 && i < count) ? source[ptrdiff_t(i) * stride] : 0; };
  const int r = radius, div = (r + 1) * (r + 1);
  // total: the weighted sum at i; back: samples i-r..i; ahead: samples i+1..i+r+1
  int total = 0, back = at(0), ahead = 0;
  for (int k = 0; k <= r; ++k) total += (r + 1 - k) * at(k);
  for (int k = 1; k <= r + 1; ++k) ahead += at(k);
  for (int i = 0; i < count; ++i) {
    destination[ptrdiff_t(i) * stride] = uint8_t(total / div);
    total += ahead - back;
    int entering = at(i + 1);
    back += entering - at(i - r);
    ahead += at(i + r + 2) - entering;
  }
}

void captionCompositor::blur(const uint8_t* samples, int width, int height, int radius) {
  const size_t n = size_t(width) * height;
  if (horizontal.size() < n) horizontal.resize(n);
  if (shadow.size() < n) shadow.resize(n);
  const int r = radius, div = (r + 1) * (r + 1);
  // rows: empty rows stay empty, others through the line filter
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = samples + size_t(y) * width;
    uint8_t* out = horizontal.data() + size_t(y) * width;
    bool empty = true;
    for (int x = 0; x < width && empty; ++x) empty = row[x] == 0;
    if (empty) {
      std::memset(out, 0, width);
    } else {
      blurDruneLine(row, out, width, 1, r);
    }
  }
  // columns: the same running sums, kept for all columns at once and swept
  // down the rows so that memory is read in order
  total_.assign(width, 0);
  back_.assign(width, 0);
  ahead_.assign(width, 0);
  auto rowAt = [&](int y) -> const uint8_t* { return horizontal.data() + size_t(y) * width; };
  for (int k = 0; k <= r && k < height; ++k) {
    const uint8_t* in = rowAt(k);
    for (int x = 0; x < width; ++x) total_[x] += (r + 1 - k) * in[x];
  }
  for (int k = 1; k <= r + 1 && k < height; ++k) {
    const uint8_t* in = rowAt(k);
    for (int x = 0; x < width; ++x) ahead_[x] += in[x];
  }
  {
    const uint8_t* in = rowAt(0);
    for (int x = 0; x < width; ++x) back_[x] = in[x];
  }
  // total / div for totals up to 255 * div, exactly, by a multiply and shift
  const uint64_t inv = ((uint64_t(1) << 40) + div - 1) / div;
  for (int y = 0; y < height; ++y) {
    uint8_t* out = shadow.data() + size_t(y) * width;
    int* total = total_.data();
    int* back = back_.data();
    int* ahead = ahead_.data();
    for (int x = 0; x < width; ++x) {
      out[x] = uint8_t((uint64_t(total[x]) * inv) >> 40);
      total[x] += ahead[x] - back[x];
    }
    const uint8_t* entering = y + 1 < height ? rowAt(y + 1) : nullptr;
    const uint8_t* leaving = y - r >= 0 ? rowAt(y - r) : nullptr;
    const uint8_t* far = y + r + 2 < height ? rowAt(y + r + 2) : nullptr;
    if (entering) {
      for (int x = 0; x < width; ++x) back[x] += entering[x], ahead[x] -= entering[x];
    }
    if (leaving) {
      for (int x = 0; x < width; ++x) back[x] -= leaving[x];
    }
    if (far) {
      for (int x = 0; x < width; ++x) ahead[x] += far[x];
    }
  }
}

void captionCompositor::composite(std::span<uint8_t> canvas, int canvasWidth, int canvasHeight, captionBox box,
                                  const uint8_t* samples, const uint8_t* shadow, uint32_t ink) {
  const int w = box.width, h = box.height, sw = 4 * w;
  const auto& sat = captionShadowSaturation();
  for (int row = 0; row < h; ++row) {
    int py = box.y + row;
    if (py < 0 || py >= canvasHeight) continue;
    for (int col = 0; col < w; ++col) {
      int px = box.x + col;
      if (px < 0 || px >= canvasWidth) continue;
      int s = 0, hsum = 0;
      for (int k = 0; k < 4; ++k) {
        size_t at = size_t(4 * row + k) * sw + 4 * col;
        const uint8_t* c = samples + at;
        s += c[0] + c[1] + c[2] + c[3];
        if (shadow) {
          const uint8_t* d = shadow + at;
          hsum += sat[d[0]] + sat[d[1]] + sat[d[2]] + sat[d[3]];
        }
      }
      uint8_t* pixel = canvas.data() + 4 * (size_t(py) * canvasWidth + px);
      if (shadow) {
        int b = ((hsum / 16) * 127) >> 8;
        if (b != 0) paintInk(pixel, glowColor, b);
      }
      if (int a = s / 16; a != 0) paintInk(pixel, ink, a);
    }
  }
}

void captionCompositor::paint(std::span<uint8_t> canvas, int canvasWidth, int canvasHeight, captionBox box,
                              const uint8_t* samples, uint32_t ink, int glow) {
  const int r = captionGlowRadius(glow);
  if (r > 0) blur(samples, 4 * box.width, 4 * box.height, r);
  composite(canvas, canvasWidth, canvasHeight, box, samples, r > 0 ? shadow.data() : nullptr, ink);
}

void captionPainter::resample(std::vector<uint8_t>& samples, const maskView& m, int bw, int bh, int x0, int y0,
                              int x1, int y1) {
  const int dw = x1 - x0, dh = y1 - y0;
  if (dw <= 0 || dh <= 0) return;
  const int cx0 = std::max(0, -x0), cx1 = std::min(dw, bw - x0);
  const int cy0 = std::max(0, -y0), cy1 = std::min(dh, bh - y0);
  if (cx0 >= cx1 || cy0 >= cy1) return;

  // Tent weights per destination sample, widened when reducing and
  // normalised to 1; taps of column c then row r are stored one after another.
  tapStart_.clear();
  tapCount_.clear();
  taps_.clear();
  auto distribute = [&](int sw, int dn, int lo, int hi) {
    double scale = double(sw) / dn, half = 1, arg = 1;
    if (scale > 1) half = scale, arg = 1 / scale;
    for (int d = lo; d < hi; ++d) {
      double center = (d + 0.5) * scale - 0.5;
      int i = std::max(0, int(std::floor(center - half)));
      int j = std::min(sw, int(std::ceil(center + half)));
      size_t first = taps_.size();
      double total = 0;
      int start = -1;
      for (int k = i; k < j; ++k) {
        double w = 1 - std::abs((k - center) * arg);
        if (w <= 0) {
          if (start < 0) continue;
          w = 0;
        }
        if (start < 0) start = k;
        taps_.push_back(float(w));
        total += w;
      }
      // trailing zero weights carry nothing
      while (taps_.size() > first && taps_.back() == 0) taps_.pop_back();
      for (size_t t = first; t < taps_.size(); ++t) taps_[t] = float(taps_[t] / total);
      tapStart_.push_back(start < 0 ? 0 : start);
      tapCount_.push_back(int(taps_.size() - first));
    }
  };
  distribute(m.width, dw, cx0, cx1);
  const size_t cols = size_t(cx1 - cx0);
  distribute(m.height, dh, cy0, cy1);

  // horizontal pass over every source row
  between_.resize(cols * m.height);
  for (int r = 0; r < m.height; ++r) {
    const uint8_t* src = m.coverage + size_t(r) * m.width;
    float* out = between_.data() + size_t(r) * cols;
    size_t t = 0;
    for (size_t c = 0; c < cols; ++c) {
      const uint8_t* s = src + tapStart_[c];
      float v = 0;
      for (int k = 0; k < tapCount_[c]; ++k) v += taps_[t + k] * s[k];
      t += tapCount_[c];
      out[c] = v;
    }
  }
  // vertical pass into the sample buffer
  size_t t = 0;
  for (size_t c = 0; c < cols; ++c) t += tapCount_[c];
  for (int r = cy0; r < cy1; ++r) {
    size_t ri = cols + size_t(r - cy0);
    int start = tapStart_[ri], n = tapCount_[ri];
    uint8_t* dst = samples.data() + size_t(y0 + r) * bw + x0 + cx0;
    for (size_t c = 0; c < cols; ++c) {
      float v = 0;
      for (int k = 0; k < n; ++k) v += taps_[t + k] * between_[size_t(start + k) * cols + c];
      dst[c] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
    }
    t += n;
  }
}

captionPainter::slot& captionPainter::find(const druneLayout& layout, const captionRequest& req) {
  ++clock_;
  for (slot& s : slots_) {
    if (s.layout == layout && s.box == req.box && s.face == req.face && s.text == req.text) {
      s.used = clock_;
      return s;
    }
  }
  // keep the memory bounded: forget the least recently used captions
  constexpr size_t maxSlots = 64, maxBytes = size_t(384) << 20;
  size_t bytes = 0;
  for (const slot& s : slots_) bytes += s.bytes();
  while (!slots_.empty() && (slots_.size() >= maxSlots || bytes > maxBytes)) {
    auto oldest = std::min_element(slots_.begin(), slots_.end(),
                                   [](const slot& a, const slot& b) { return a.used < b.used; });
    bytes -= oldest->bytes();
    slots_.erase(oldest);
  }
  slot& s = slots_.emplace_back();
  s.layout = layout;
  s.box = req.box;
  s.face = req.face;
  s.text = std::string(req.text);
  s.used = clock_;
  fill(s, layout, req);
  return s;
}

void captionPainter::fill(slot& s, const druneLayout& layout, const captionRequest& req) {
  const druneText& text = druneCaptions();
  const int w = req.box.width, h = req.box.height;
  const int sw = 4 * w, sh = 4 * h;
  s.samples.assign(size_t(sw) * sh, 0);

  auto [advance, lineHeight] = text.measure(req.face, req.text);
  int x = req.box.align == 0 ? 0 : ((w - scaleDruneEdge(advance / 4, layout.width, editorWidth)) / 2) * 4;
  int y = req.box.align == 2 ? ((h - layout.scaleY(lineHeight / 4)) / 2) * 4 : 0;
  const textMask* mask = text.find(req.face, req.text);
  if (layout.width == editorWidth && layout.height == editorHeight) {
    if (mask) {
      stampMask(s.samples, sw, sh, x, y, maskView::of(*mask));
    } else {
      text.stampGlyphs(s.samples, sw, sh, x, y, req.text);
    }
  } else {
    maskView v = mask ? maskView::of(*mask) : text.composeGlyphs(req.text, advance, glyphRun_);
    if (v.width > 0 && v.height > 0) {
      ipoint size = layout.point({v.width, v.height});
      resample(s.samples, v, sw, sh, x, y, x + size.X, y + size.Y);
    }
  }
}

namespace {

// The canvas pixels of a box, clipped to the canvas, row after row.
void copyBox(std::span<const uint8_t> canvas, int cw, int ch, captionBox b, std::vector<uint8_t>& out) {
  int x0 = std::max(0, b.x), x1 = std::min(cw, b.x + b.width);
  int y0 = std::max(0, b.y), y1 = std::min(ch, b.y + b.height);
  out.clear();
  if (x0 >= x1 || y0 >= y1) return;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* row = canvas.data() + (size_t(y) * cw + x0) * 4;
    out.insert(out.end(), row, row + size_t(x1 - x0) * 4);
  }
}

void pasteBox(std::span<uint8_t> canvas, int cw, int ch, captionBox b, const std::vector<uint8_t>& in) {
  int x0 = std::max(0, b.x), x1 = std::min(cw, b.x + b.width);
  int y0 = std::max(0, b.y), y1 = std::min(ch, b.y + b.height);
  if (x0 >= x1 || y0 >= y1) return;
  const size_t n = size_t(x1 - x0) * 4;
  for (int y = y0; y < y1; ++y) std::memcpy(canvas.data() + (size_t(y) * cw + x0) * 4, in.data() + (y - y0) * n, n);
}

}  // namespace

void captionPainter::draw(std::span<uint8_t> canvas, const druneLayout& layout, const captionRequest& req) {
  if (req.box.width <= 0 || req.box.height <= 0) return;
  druneCaptions().find(req.face, "");  // a face outside 0..3 is a fault
  slot& s = find(layout, req);
  copyBox(canvas, layout.width, layout.height, req.box, pixels_);
  if (s.painted && s.ink == req.ink && s.glow == req.glow && s.before == pixels_) {
    pasteBox(canvas, layout.width, layout.height, req.box, s.after);
    return;
  }
  // A caption painted before with other ink or glow (the animated title)
  // keeps its samples and shadow; the others only keep their pixels and
  // rebuild the samples in the rare case that they are needed again.
  if (s.painted && (s.ink != req.ink || s.glow != req.glow)) s.animated = true;
  if (s.samples.empty()) fill(s, layout, req);
  const int r = captionGlowRadius(req.glow);
  if (r > 0 && s.shadowRadius != r) {
    compositor_.blur(s.samples.data(), 4 * req.box.width, 4 * req.box.height, r);
    s.shadow.assign(compositor_.shadow.begin(), compositor_.shadow.begin() + s.samples.size());
    s.shadowRadius = r;
  }
  captionCompositor::composite(canvas, layout.width, layout.height, req.box, s.samples.data(),
                               r > 0 ? s.shadow.data() : nullptr, req.ink);
  std::swap(s.before, pixels_);
  copyBox(canvas, layout.width, layout.height, req.box, s.after);
  s.painted = true;
  s.ink = req.ink;
  s.glow = req.glow;
  if (!s.animated) {
    std::vector<uint8_t>().swap(s.samples);
    std::vector<uint8_t>().swap(s.shadow);
    s.shadowRadius = 0;
  }
}

void renderDruneCaptions(const druneLayout& l, const std::function<void(const captionRequest&)>& draw,
                         const editorPanel& panel) {
  constexpr uint32_t white = 0xFFFDFA, cream = 0xFEF4E7;
  irect title = l.rect(druneTitle);
  draw({{title.Min.X, title.Min.Y, title.Dx(), title.Dy(), 0}, "Bass Drune", faceTitle, white, panel.glow});
  draw({withBounds(druneTagline, l.rect(bounds(druneTagline))), "engineered and developed for a royal bass processing",
        faceCaption, cream, 15});
  static constexpr std::string_view groupTitles[] = {"Frequency Splitting", "Bass Processing Algorithm"};
  for (int i = 0; i < 2; ++i) {
    irect g = l.rect(druneGroups[i]);
    draw({{g.Min.X, g.Min.Y + 2, g.Dx(), l.scaleY(20), 1}, groupTitles[i], faceGroup, 0x000000, 0});
  }
  draw({l.controlCaption(4, druneTypeLabel), "Type:", faceCaption, white, 15});
  for (int id = 0; id < 9; ++id) {
    if (!dialNames[id].empty()) {
      draw({l.controlCaption(id, nameBoxes[id]), dialNames[id], faceCaption, white, 15});
      draw({l.controlCaption(id, valueBoxes[id]), panel.captions[id], faceCaption, id == 7 ? cream : white, 15});
    } else {
      draw({l.controlCaption(id, valueBoxes[id]), panel.captions[id], faceSelector, white, 0});
    }
  }
}

}  // namespace bassdrune
