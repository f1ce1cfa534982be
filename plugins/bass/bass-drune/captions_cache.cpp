#include "plugins/bass/bass-drune/captions_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "plugins/bass/bass-drune/captions_compositor.h"
#include "plugins/bass/bass-drune/captions_kernels.h"

namespace bassdrune {

void captionPainter::resample(captionSamples& out, const maskView& m, int bw, int bh, int x0, int y0, int x1,
                              int y1) {
  out = {};
  const int dw = x1 - x0, dh = y1 - y0;
  if (dw <= 0 || dh <= 0) return;
  int cx0 = std::max(0, -x0), cx1 = std::min(dw, bw - x0);
  int cy0 = std::max(0, -y0), cy1 = std::min(dh, bh - y0);
  if (cx0 >= cx1 || cy0 >= cy1) return;

  // The mask's rows and columns with coverage (in the box); samples whose
  // taps miss them are zero, and zero terms leave every sum as it is.
  const int cw = m.coverageWidth;
  int r0 = m.height, r1 = 0, c0 = m.width, c1 = 0;
  for (int r = 0; r < m.coverageHeight; ++r) {
    const uint8_t* row = m.coverage + size_t(r) * cw;
    int first = 0;
    while (first < cw && row[first] == 0) ++first;
    if (first == cw) continue;
    int last = cw;
    while (row[last - 1] == 0) --last;
    r0 = std::min(r0, m.top + r), r1 = m.top + r + 1;
    c0 = std::min(c0, m.left + first), c1 = std::max(c1, m.left + last);
  }
  if (r0 >= r1) return;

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
  // Destination samples reach the coverage only where their taps do.
  auto reaches = [&](int index, int lo, int hi) {
    return tapCount_[index] > 0 && tapStart_[index] < hi && tapStart_[index] + tapCount_[index] > lo;
  };
  distribute(m.width, dw, cx0, cx1);
  const int cols0 = cx1 - cx0;
  distribute(m.height, dh, cy0, cy1);
  int a = 0, b = cols0;
  while (a < b && !reaches(a, c0, c1)) ++a;
  while (b > a && !reaches(b - 1, c0, c1)) --b;
  int ra = 0, rb = cy1 - cy0;
  while (ra < rb && !reaches(cols0 + ra, r0, r1)) ++ra;
  while (rb > ra && !reaches(cols0 + rb - 1, r0, r1)) --rb;
  if (a >= b || ra >= rb) return;

  // tap offsets of the kept columns and rows
  std::vector<size_t> tapAt(size_t(cols0) + size_t(cy1 - cy0) + 1);
  for (size_t c = 0, t = 0; c < tapAt.size() - 1; ++c) tapAt[c] = t, t += tapCount_[c];

  const size_t cols = size_t(b - a);
  out.area = {{x0 + cx0 + a, y0 + cy0 + ra}, {x0 + cx0 + b, y0 + cy0 + rb}};
  out.values.assign(cols * size_t(rb - ra), 0);

  // The rows of the mask with coverage scaled horizontally, over the taps
  // that reach the columns that hold it (the others add zero), as the
  // vertical pass comes to them: a ring of as many rows as a destination
  // row's taps take.
  size_t ring = 1;
  for (int r = ra; r < rb; ++r) {
    const size_t ri = size_t(cols0) + size_t(r);
    const int first = std::max(tapStart_[ri], r0), last = std::min(tapStart_[ri] + tapCount_[ri], r1);
    ring = std::max(ring, size_t(std::max(0, last - first)));
  }
  between_.resize(cols * ring);
  ringRows_.assign(ring, -1);
  // Each kept column's taps within the coverage's columns, once: the first
  // coverage column, the first weight and how many.
  across_.resize(cols);
  for (size_t c = 0; c < cols; ++c) {
    const size_t ci = size_t(a) + c;
    const int start = tapStart_[ci] - m.left;  // in the coverage's columns
    const int k0 = std::max(0, -start), k1 = std::max(k0, std::min(tapCount_[ci], cw - start));
    across_[c] = {start + k0, taps_.data() + tapAt[ci] + k0, k1 - k0};
  }
  auto scaled = [&](int r) {
    const size_t slot = size_t(r - r0) % ring;
    float* row = between_.data() + slot * cols;
    if (ringRows_[slot] == r) return row;
    ringRows_[slot] = r;
    const uint8_t* src = m.coverage + size_t(r - m.top) * cw;
    // the sums in tap order from zero, as every row is summed (0 + x is x)
    for (size_t c = 0; c < cols; ++c) {
      const columnTaps& t = across_[c];
      const uint8_t* s = src + t.first;
      switch (t.count) {
        case 0:
          row[c] = 0;
          break;
        case 1:
          row[c] = t.weights[0] * s[0];
          break;
        case 2:
          row[c] = t.weights[0] * s[0] + t.weights[1] * s[1];
          break;
        default: {
          float v = 0;
          for (int k = 0; k < t.count; ++k) v += t.weights[k] * s[k];
          row[c] = v;
        }
      }
    }
    return row;
  };
  // vertical pass into the samples, over the taps that reach rows with
  // coverage (the others add zero); the coverage rounds half away from zero
  const captionKernels& kernels = fastCaptionKernels();
  for (int r = ra; r < rb; ++r) {
    const size_t ri = size_t(cols0) + size_t(r);
    const int start = tapStart_[ri], n = tapCount_[ri];
    const float* w = taps_.data() + tapAt[ri];
    const int k0 = std::max(0, r0 - start), k1 = std::min(n, r1 - start);
    rowsOf_.clear();
    for (int k = k0; k < k1; ++k) rowsOf_.push_back(scaled(start + k));
    kernels.scale(out.values.data() + size_t(r - ra) * cols, rowsOf_.data(), w + k0, k1 - k0, int(cols));
  }
}

namespace {

// Cuts the samples down to the rectangle of those that are not zero.
void shrinkToCoverage(captionSamples& s) {
  const int w = s.area.Dx(), h = s.area.Dy();
  int x0 = w, x1 = 0, y0 = h, y1 = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = s.values.data() + size_t(y) * w;
    int first = 0;
    while (first < w && row[first] == 0) ++first;
    if (first == w) continue;
    int last = w;
    while (row[last - 1] == 0) --last;
    y0 = std::min(y0, y), y1 = y + 1;
    x0 = std::min(x0, first), x1 = std::max(x1, last);
  }
  if (y0 >= y1) {
    s = {};
    return;
  }
  if (x0 == 0 && y0 == 0 && x1 == w && y1 == h) return;
  std::vector<uint8_t> cut(size_t(x1 - x0) * (y1 - y0));
  for (int y = y0; y < y1; ++y) {
    std::memcpy(cut.data() + size_t(y - y0) * (x1 - x0), s.values.data() + size_t(y) * w + x0, x1 - x0);
  }
  s.values = std::move(cut);
  s.area = {{s.area.Min.X + x0, s.area.Min.Y + y0}, {s.area.Min.X + x1, s.area.Min.Y + y1}};
}

}  // namespace

captionSamples captionPainter::fill(const druneLayout& layout, const captionRequest& req) {
  const druneText& text = *text_;
  const int w = req.box.width, h = req.box.height;
  const int sw = 4 * w, sh = 4 * h;
  // Every measure of a larger set is res times the design set's: the text is
  // placed as the design set places it.
  const int res = text.res;
  auto [advance, lineHeight] = text.measure(req.face, req.text);
  int x = req.box.align == 0 ? 0 : ((w - scaleDruneEdge(advance / res / 4, layout.width, editorWidth)) / 2) * 4;
  int y = req.box.align == 2 ? ((h - layout.scaleY(lineHeight / res / 4)) / 2) * 4 : 0;
  const textMask* mask = text.find(req.face, req.text);
  captionSamples s;
  ++fills_;
  if (res == 1 && layout.width == editorWidth && layout.height == editorHeight) {
    // stamped at the design size: the samples the masks cover
    irect cover{{x, y}, {x, y}};
    if (mask) {
      cover.Max = {x + mask->width, y + mask->height};
    } else {
      int pen = x;
      for (unsigned char c : req.text) {
        if (c < 32 || c > 126) continue;
        const textMask& g = text.glyphs[c - 32];
        cover.Max.X = std::max(cover.Max.X, pen + g.width);
        cover.Max.Y = std::max(cover.Max.Y, y + g.height);
        pen += g.advance;
      }
    }
    s.area = cover.Intersect({{0, 0}, {sw, sh}});
    if (s.area.Empty()) return {};
    s.values.assign(size_t(s.area.Dx()) * s.area.Dy(), 0);
    const int ox = x - s.area.Min.X, oy = y - s.area.Min.Y;
    if (mask) {
      stampMask(s.values, s.area.Dx(), s.area.Dy(), ox, oy, maskView::of(*mask));
    } else {
      text.stampGlyphs(s.values, s.area.Dx(), s.area.Dy(), ox, oy, req.text);
    }
    shrinkToCoverage(s);
  } else {
    maskView v = mask ? maskView::of(*mask) : text.composeGlyphs(req.text, advance, glyphRun_);
    if (v.width > 0 && v.height > 0) {
      // the mask's design size, scaled as the layout scales
      ipoint size = layout.point({v.width / res, v.height / res});
      if (size == ipoint{v.width, v.height}) {
        // at the set's own scale the resampler's one tap of weight 1 copies
        // every sample: its coverage is stamped instead
        irect cover{{x + v.left, y + v.top}, {x + v.left + v.coverageWidth, y + v.top + v.coverageHeight}};
        s.area = cover.Intersect({{0, 0}, {sw, sh}});
        if (s.area.Empty()) return {};
        s.values.assign(size_t(s.area.Dx()) * s.area.Dy(), 0);
        stampMask(s.values, s.area.Dx(), s.area.Dy(), x - s.area.Min.X, y - s.area.Min.Y, v);
        shrinkToCoverage(s);
      } else {
        resample(s, v, sw, sh, x, y, x + size.X, y + size.Y);
      }
    }
  }
  return s;
}

size_t captionPainter::entry::bytes() const {
  size_t n = sizeof(entry) + text.capacity() + ink.values.capacity() + (samples ? samples->values.capacity() : 0) +
             glows.capacity() * sizeof(glowEntry);
  for (const glowEntry& g : glows) n += g.map.values.capacity();
  return n;
}

size_t captionPainter::bytes() const {
  size_t n = entries_.capacity() * sizeof(entry) + glyphRun_.capacity() + between_.capacity() * sizeof(float) +
             rowsOf_.capacity() * sizeof(void*) + across_.capacity() * sizeof(columnTaps) +
             (tapStart_.capacity() + tapCount_.capacity() + ringRows_.capacity()) * sizeof(int) +
             taps_.capacity() * sizeof(float) + scratch_.bytes() + (pending_ ? pending_->bytes() : 0);
  for (const entry& e : entries_) n += e.bytes() - sizeof(entry);
  return n;
}

size_t captionPainter::budget(const druneLayout& l) {
  // room for every caption's opacities and for most of the title's glows
  return (size_t(8) << 20) + size_t(l.width) * size_t(l.height) * 4;
}

captionPainter::entry* captionPainter::cached(const captionRequest& req) {
  for (entry& e : entries_) {
    if (e.box == req.box && e.face == req.face && e.text == req.text) return &e;
  }
  return nullptr;
}

void captionPainter::changes(const druneLayout& layout, const captionRequest& before, const captionRequest& after,
                             std::vector<irect>& out) {
  const irect box = bounds(after.box);
  const irect canvas{{0, 0}, {layout.width, layout.height}};
  entry* e = layout == layout_ ? cached(after) : nullptr;
  if (!e || !(before.box == after.box) || before.face != after.face || before.text != after.text) {
    out.push_back(box.Intersect(canvas));
    return;
  }
  e->used = frame_;
  auto onCanvas = [&](irect r) { return irect{r.Min + box.Min, r.Max + box.Min}.Intersect(canvas); };
  if (before.ink != after.ink) out.push_back(onCanvas(e->ink.area));
  const int r0 = captionGlowRadius(before.glow), r1 = captionGlowRadius(after.glow);
  if (r0 == r1) return;
  // Glows of two radii differ near the edges of the letters only: the tiles
  // in which the opacities differ, joined along each row of tiles.
  static const captionMap none;
  const captionMap& g1 = r1 > 0 ? glow(*e, layout, after, r1) : none;  // made now if need be
  const captionMap* old = &none;
  if (r0 > 0) {
    auto it = std::find_if(e->glows.begin(), e->glows.end(), [&](const glowEntry& g) { return g.radius == r0; });
    if (it == e->glows.end()) {
      out.push_back(box.Intersect(canvas));  // no longer known
      return;
    }
    old = &it->map;
  }
  const captionMap& g0 = *old;
  irect both = g0.area.Empty() ? g1.area : g1.area.Empty() ? g0.area : g0.area;
  if (!g0.area.Empty() && !g1.area.Empty()) {
    both = {{std::min(g0.area.Min.X, g1.area.Min.X), std::min(g0.area.Min.Y, g1.area.Min.Y)},
            {std::max(g0.area.Max.X, g1.area.Max.X), std::max(g0.area.Max.Y, g1.area.Max.Y)}};
  }
  constexpr int tile = 32;
  const int width = both.Dx();
  std::vector<uint8_t> a(width), b(width);
  std::vector<bool> differs((width + tile - 1) / tile);
  auto expand = [&](const captionMap& m, int y, std::vector<uint8_t>& row) {
    std::fill(row.begin(), row.end(), 0);
    if (y < m.area.Min.Y || y >= m.area.Max.Y) return;
    std::memcpy(row.data() + (m.area.Min.X - both.Min.X), m.values.data() + size_t(y - m.area.Min.Y) * m.area.Dx(),
                m.area.Dx());
  };
  for (int ty = both.Min.Y; ty < both.Max.Y; ty += tile) {
    const int ty1 = std::min(both.Max.Y, ty + tile);
    std::fill(differs.begin(), differs.end(), false);
    for (int y = ty; y < ty1; ++y) {
      expand(g0, y, a);
      expand(g1, y, b);
      for (size_t t = 0; t < differs.size(); ++t) {
        const size_t x = t * tile, n = std::min<size_t>(tile, width - x);
        if (!differs[t]) differs[t] = std::memcmp(a.data() + x, b.data() + x, n) != 0;
      }
    }
    int run = -1;  // the first tile of the current run of tiles that differ
    for (int t = 0; t <= int(differs.size()); ++t) {
      const bool d = t < int(differs.size()) && differs[t];
      if (d && run < 0) run = t;
      if (!d && run >= 0) {
        out.push_back(onCanvas({{both.Min.X + run * tile, ty}, {std::min(both.Max.X, both.Min.X + t * tile), ty1}}));
        run = -1;
      }
    }
  }
}

captionPainter::entry& captionPainter::find(const druneLayout& layout, const captionRequest& req) {
  for (entry& e : entries_) {
    if (e.box == req.box && e.face == req.face && e.text == req.text) {
      e.used = frame_;
      return e;
    }
  }
  entry& e = entries_.emplace_back();
  e.box = req.box;
  e.face = req.face;
  e.text = std::string(req.text);
  e.used = frame_;
  e.samples = std::make_shared<captionSamples>(fill(layout, req));
  e.ink = inkMap(*e.samples, req.box.width, req.box.height);
  return e;
}

const captionMap& captionPainter::glow(entry& e, const druneLayout& layout, const captionRequest& req, int radius) {
  for (glowEntry& g : e.glows) {
    if (g.radius == radius) {
      g.used = frame_;
      return g.map;
    }
  }
  captionMap map;
  if (pending_ && pending_->radius() == radius && pending_->of(req)) {
    // worked on ahead: the rest of it now
    pending_->job.advance(std::numeric_limits<int>::max());
    map = pending_->job.take();
  } else {
    // another glow made ahead gives way: it works in the same scratch
    pending_.reset();
    bands(e, layout, req);
    map = glowMap(*e.samples, req.box.width, req.box.height, radius, scratch_);
  }
  if (pending_ && pending_->of(req) && pending_->radius() == radius) pending_.reset();
  ++blurs_;
  glowEntry& g = e.glows.emplace_back();
  g.radius = radius;
  g.used = frame_;
  g.map = std::move(map);
  return g.map;
}

void captionPainter::bands(entry& e, const druneLayout& layout, const captionRequest& req) {
  if (!e.samples) e.samples = std::make_shared<captionSamples>(e.ink.area.Empty() ? captionSamples{} : fill(layout, req));
  if (!e.samples->bands) e.samples = std::make_shared<captionSamples>(bandsOf(*e.samples));
}

captionPainter::pendingGlow::pendingGlow(const captionRequest& req, std::shared_ptr<const captionSamples> s,
                                         int radius, glowScratch& scratch)
    : box(req.box),
      face(req.face),
      text(req.text),
      samples(std::move(s)),
      job(*samples, req.box.width, req.box.height, radius, scratch) {}

bool captionPainter::pendingGlow::of(const captionRequest& req) const {
  return box == req.box && face == req.face && text == req.text;
}

size_t captionPainter::pendingGlow::bytes() const {
  return sizeof(pendingGlow) + text.capacity() + job.map().values.capacity();
}

void captionPainter::prepareGlow(const druneLayout& layout, const captionRequest& req,
                                 std::span<const glowAhead> ahead) {
  if (!(layout == layout_)) return;
  entry* e = cached(req);
  // only captions that keep their samples for other glows
  if (!e || !e->samples) return;
  auto made = [&](int radius) {
    return radius <= 0 || std::any_of(e->glows.begin(), e->glows.end(), [&](const glowEntry& g) { return g.radius == radius; });
  };
  auto pendingFor = [&](int radius) { return pending_ && pending_->of(req) && pending_->radius() == radius; };
  // The rows each glow has still to go through, and the fewest this call
  // must work so that each is done by its frame when the frames before share
  // the work evenly.
  int need = 0, sum = 0;
  for (const glowAhead& a : ahead) {
    const int left = made(a.radius)        ? 0
                     : pendingFor(a.radius) ? pending_->job.rowsLeft()
                                            : glowJob::rowsFor(*e->samples, req.box.width, req.box.height, a.radius);
    sum += left;
    need = std::max(need, (sum + std::max(a.frames, 1) - 1) / std::max(a.frames, 1));
  }
  for (const glowAhead& a : ahead) {
    if (need <= 0) return;
    if (made(a.radius)) continue;
    if (!pendingFor(a.radius)) {
      // Only where the glow fits beside what is kept: making it would
      // otherwise push out glows drawn before, to be made again.
      const size_t have = scratch_.bytes() + (pending_ ? pending_->bytes() : 0);
      if (bytes() - have + glowJob::bytesNeeded(req.box.width, req.box.height, a.radius) > budget(layout_)) return;
      pending_.reset();
      bands(*e, layout, req);
      pending_ = std::make_unique<pendingGlow>(req, e->samples, a.radius, scratch_);
    }
    glowJob& job = pending_->job;
    const int before = job.rowsLeft();
    const bool done = job.advance(need);
    need -= before - job.rowsLeft();
    if (!done) return;
    ++blurs_;
    glowEntry& g = e->glows.emplace_back();
    g.radius = a.radius;
    g.used = frame_;
    g.map = job.take();
    pending_.reset();
  }
}

void captionPainter::trim() {
  const size_t limit = budget(layout_);
  size_t held = bytes();
  while (held > limit) {
    // the least recently used caption or glow that this frame did not draw
    entry* oldest = nullptr;
    glowEntry* oldestGlow = nullptr;
    uint64_t when = frame_;
    for (entry& e : entries_) {
      if (e.used < when) oldest = &e, oldestGlow = nullptr, when = e.used;
      for (glowEntry& g : e.glows) {
        if (g.used < when) oldest = &e, oldestGlow = &g, when = g.used;
      }
    }
    if (!oldest) return;
    if (oldestGlow) {
      oldest->glows.erase(oldest->glows.begin() + (oldestGlow - oldest->glows.data()));
    } else {
      entries_.erase(entries_.begin() + (oldest - entries_.data()));
    }
    held = bytes();
  }
}

void captionPainter::draw(std::span<uint8_t> canvas, const druneLayout& layout, const captionRequest& req,
                          irect clip) {
  if (req.box.width <= 0 || req.box.height <= 0) return;
  if (!(layout == layout_) || !text_) {
    // captions of another size are not drawn again soon
    std::vector<entry>().swap(entries_);
    pending_.reset();
    layout_ = layout;
    text_ = captionsAt(pictureResolution(layout));
  }
  text_->find(req.face, "");  // a face outside 0..3 is a fault
  entry& e = find(layout, req);
  const int r = captionGlowRadius(req.glow);
  const captionMap* g = r > 0 ? &glow(e, layout, req, r) : nullptr;
  // The captions that only ever show one look keep no samples.
  if (!req.animated) e.samples.reset();

  const irect box = bounds(req.box);
  const irect area = box.Intersect(clip).Intersect({{0, 0}, {layout.width, layout.height}});
  if (!area.Empty()) {
    const captionKernels& k = fastCaptionKernels();
    auto pass = [&](const captionMap& m, uint32_t color) {
      // the map's rectangle in canvas pixels, within the area
      const irect on = irect{m.area.Min + box.Min, m.area.Max + box.Min}.Intersect(area);
      if (on.Empty()) return;
      for (int y = on.Min.Y; y < on.Max.Y; ++y) {
        const uint8_t* op = m.values.data() + size_t(y - box.Min.Y - m.area.Min.Y) * m.area.Dx() +
                            (on.Min.X - box.Min.X - m.area.Min.X);
        k.blend(canvas.data() + (size_t(y) * layout.width + on.Min.X) * 4, op, on.Dx(), color);
      }
    };
    if (g) pass(*g, captionGlowColor);
    pass(e.ink, req.ink);
  }
  trim();
}

}  // namespace bassdrune
