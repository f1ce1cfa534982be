#include "plugins/bass/bass-drune/captions_glow.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "base/fault.h"
#include "plugins/bass/bass-drune/captions_compositor.h"
#include "plugins/bass/bass-drune/captions_kernels.h"

namespace bassdrune {

uint8_t captionMap::at(int x, int y) const {
  if (x < area.Min.X || x >= area.Max.X || y < area.Min.Y || y >= area.Max.Y) return 0;
  return values[size_t(y - area.Min.Y) * area.Dx() + (x - area.Min.X)];
}

namespace {

// The pixels whose 4 x 4 samples touch the sample rectangle grown by margin,
// within a box of width x height pixels.
irect pixelsOver(irect samples, int margin, int width, int height) {
  if (samples.Empty()) return {};
  irect r{{std::max(0, (samples.Min.X - margin) / 4), std::max(0, (samples.Min.Y - margin) / 4)},
          {std::min(width, (samples.Max.X + margin + 3) / 4), std::min(height, (samples.Max.Y + margin + 3) / 4)}};
  return r.Empty() ? irect{} : r;
}

// The saturation curve in 32-bit entries, for gathering.
const std::array<uint32_t, 256>& saturation32() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = captionShadowSaturation()[i];
    return t;
  }();
  return table;
}

// Division by (r + 1)^2 for the totals of a triangle of radius r.
captionDivider blurDivider(int r) {
  const uint32_t d = r > 0 ? uint32_t(r + 1) * uint32_t(r + 1) : 1;
  return captionDivider(d, 255 * d);
}

}  // namespace

captionMap inkMap(const captionSamples& s, int width, int height) {
  captionMap m;
  m.area = pixelsOver(s.area, 0, width, height);
  if (m.area.Empty()) return m;
  const int pw = m.area.Dx(), sw = s.area.Dx(), ax0 = s.area.Min.X, ax1 = s.area.Max.X;
  m.values.assign(size_t(pw) * m.area.Dy(), 0);
  std::vector<uint16_t> sum(pw);
  // the pixels whose four columns all lie within the samples
  const int full0 = (ax0 + 3) / 4, full1 = ax1 / 4;
  for (int py = m.area.Min.Y; py < m.area.Max.Y; ++py) {
    std::fill(sum.begin(), sum.end(), 0);
    for (int y = std::max(4 * py, s.area.Min.Y); y < std::min(4 * py + 4, s.area.Max.Y); ++y) {
      const uint8_t* row = s.values.data() + size_t(y - s.area.Min.Y) * sw;
      for (int p = m.area.Min.X; p < m.area.Max.X; ++p) {
        uint16_t v = 0;
        if (p >= full0 && p < full1) {
          const uint8_t* q = row + (4 * p - ax0);
          v = uint16_t(q[0] + q[1] + q[2] + q[3]);
        } else {
          for (int x = std::max(4 * p, ax0); x < std::min(4 * p + 4, ax1); ++x) v = uint16_t(v + row[x - ax0]);
        }
        sum[p - m.area.Min.X] = uint16_t(sum[p - m.area.Min.X] + v);
      }
    }
    uint8_t* out = m.values.data() + size_t(py - m.area.Min.Y) * pw;
    for (int i = 0; i < pw; ++i) out[i] = uint8_t(sum[i] / 16);
  }
  return m;
}

captionSamples bandsOf(const captionSamples& rows) {
  captionSamples c;
  c.area = rows.area;
  c.bands = true;
  if (rows.area.Empty()) return c;
  const int w = rows.area.Dx(), h = rows.area.Dy();
  c.values.assign(size_t((h + 15) / 16) * w * 16, 0);
  for (int b = 0; 16 * b < h; ++b) {
    fastCaptionKernels().transpose(rows.values.data() + size_t(16 * b) * w, w, c.values.data() + size_t(b) * w * 16,
                                   16, std::min(16, h - 16 * b), w);
  }
  return c;
}

glowJob::glowJob(const captionSamples& s, int width, int height, int r, glowScratch& g)
    : s_(s), g_(g), r_(r), d_(blurDivider(r)) {
  if (!s.bands && !s.area.Empty()) base::Panic("Bass Drune: glow of samples in rows");
  if (r <= 0) return;
  m_.area = pixelsOver(s.area, r, width, height);
  if (m_.area.Empty()) {
    m_.area = {};
    return;
  }
  // Samples X0..X1 and rows Y0..Y1 of the box are blurred; everything outside
  // the coverage's area is zero, as outside the box.
  X0_ = 4 * m_.area.Min.X, X1_ = 4 * m_.area.Max.X, Y0_ = 4 * m_.area.Min.Y, Y1_ = 4 * m_.area.Max.Y;
  n_ = X1_ - X0_;
  m_.values.assign(size_t(m_.area.Dx()) * m_.area.Dy(), 0);

  // The horizontal blur runs along the columns of a band of 16 rows at a
  // time, and its output is turned into rows. The vertical blur then goes
  // down a block of rows 16 columns at a time, their sums in registers. The
  // rows are kept in a ring of whole bands, long enough for a block, the
  // 2r + 2 rows around it and a band made ahead.
  ring_ = band * ((block + 2 * r + 17 + band - 1) / band);
  g.rows.resize(size_t(ring_) * n_);
  g.across.resize(size_t(n_) * band);
  g.columns.resize(size_t(n_) + 2 * r + 3);
  g.zero.assign(band, 0);
  made_ = s.area.Min.Y;

  // Column sums at row Y0.
  g.total.assign(n_, 0);
  g.back.assign(n_, 0);
  g.ahead.assign(n_, 0);
  uint32_t* total = g.total.data();
  for (int j = Y0_ - r; j <= Y0_ + r + 1; ++j) {
    make(j);
    const uint8_t* row = blurred(j);
    if (!row) continue;
    const int dist = j - Y0_;
    const uint32_t weight = dist <= r ? uint32_t(r + 1 - std::abs(dist)) : 0;
    uint32_t* side = dist <= 0 ? g.back.data() : g.ahead.data();
    for (int i = 0; i < n_; ++i) total[i] += weight * row[i];
    for (int i = 0; i < n_; ++i) side[i] += row[i];
  }
  next_ = Y0_;
}

size_t glowJob::bytesNeeded(int width, int height, int r) {
  const size_t n = size_t(4) * size_t(std::max(width, 0)), ring = band * ((block + 2 * size_t(r) + 17 + band - 1) / band);
  return size_t(std::max(width, 0)) * size_t(std::max(height, 0)) + ring * n + n * band +
         (n + 2 * size_t(r) + 3 + block + 2 * size_t(r) + 2) * sizeof(const uint8_t*) + 3 * n * sizeof(uint32_t) +
         band;
}

int glowJob::rowsFor(const captionSamples& s, int width, int height, int r) {
  return r > 0 ? 4 * pixelsOver(s.area, r, width, height).Dy() : 0;
}

void glowJob::make(int upto) {
  const captionKernels& k = fastCaptionKernels();
  const int sy1 = s_.area.Max.Y, sw = s_.area.Dx();
  while (made_ <= std::min(upto, sy1 - 1)) {
    const int lanes = std::min(band, sy1 - made_);
    const int off = made_ - s_.area.Min.Y;
    // columns X0 - r - 1 .. X1 + r + 1 of the band (16 samples each)
    const uint8_t** cols = g_.columns.data();
    const int count = int(g_.columns.size()), first = X0_ - r_ - 1;
    const int a = std::clamp(s_.area.Min.X - first, 0, count), b = std::clamp(s_.area.Max.X - first, a, count);
    std::fill(cols, cols + a, g_.zero.data());
    const uint8_t* column = s_.values.data() + (size_t(off / band) * sw + size_t(first + a - s_.area.Min.X)) * band;
    for (int c = a; c < b; ++c, column += band) cols[c] = column;
    std::fill(cols + b, cols + count, g_.zero.data());
    k.across(g_.across.data(), cols, n_, r_, d_);
    k.transpose(g_.across.data(), band, g_.rows.data() + size_t(off % ring_) * n_, n_, n_, lanes);
    made_ += lanes;
  }
}

const uint8_t* glowJob::blurred(int y) const {
  if (y < s_.area.Min.Y || y >= s_.area.Max.Y) return nullptr;
  return g_.rows.data() + size_t((y - s_.area.Min.Y) % ring_) * n_;
}

bool glowJob::advance(int rows) {
  const captionKernels& k = fastCaptionKernels();
  const uint32_t* saturation = saturation32().data();
  const int pw = m_.area.Dx();
  // at least four rows, and always whole pixels
  const int until = int(std::min<int64_t>(Y1_, next_ + std::max<int64_t>(4, (int64_t(rows) + 3) / 4 * 4)));
  while (next_ < until) {
    const int yb = next_, ye = std::min(until, yb + block);
    make(ye - 1 + r_ + 2);
    // rows yb - r .. ye + r + 1 of the horizontal blur
    g_.lines.resize(size_t(ye - yb) + 2 * r_ + 2);
    for (size_t j = 0; j < g_.lines.size(); ++j) g_.lines[j] = blurred(yb - r_ + int(j));
    uint8_t* out = m_.values.data() + size_t(yb / 4 - m_.area.Min.Y) * pw;
    for (int x = 0; x < n_; x += 16) {
      k.down(g_.lines.data(), x, std::min(16, n_ - x), ye - yb, r_, d_, saturation, g_.total.data() + x,
             g_.back.data() + x, g_.ahead.data() + x, out + x / 4, pw);
    }
    next_ = ye;
  }
  return done();
}

captionMap glowMap(const captionSamples& s, int width, int height, int r, glowScratch& g) {
  glowJob job(s, width, height, r, g);
  job.advance(std::numeric_limits<int>::max());
  return job.take();
}

size_t glowScratch::bytes() const {
  return across.capacity() + rows.capacity() + zero.capacity() +
         (columns.capacity() + lines.capacity()) * sizeof(const uint8_t*) +
         (total.capacity() + back.capacity() + ahead.capacity()) * sizeof(uint32_t);
}

}  // namespace bassdrune
