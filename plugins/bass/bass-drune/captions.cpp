#include "plugins/bass/bass-drune/captions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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
  for (int y = 0; y < height; ++y) {
    blurDruneLine(samples + size_t(y) * width, horizontal.data() + size_t(y) * width, width, 1, radius);
  }
  for (int x = 0; x < width; ++x) blurDruneLine(horizontal.data() + x, shadow.data() + x, height, width, radius);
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

// ---------------------------------------------------------------- dividing

captionDivider::captionDivider(uint32_t divisor, uint32_t limit) {
  if (divisor == 0) base::Panic("Bass Drune: caption divisor 0");
  const uint64_t need = uint64_t(limit) * (divisor - 1);
  shift = int(std::bit_width(need));  // the smallest shift with 2^shift > need
  const uint64_t m = ((uint64_t(1) << shift) + divisor - 1) / divisor;
  if (shift > 63 || m > UINT32_MAX) base::Panic("Bass Drune: caption divisor out of range");
  this->divisor = divisor;
  multiplier = uint32_t(m);
}

// ---------------------------------------------------------------- maps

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

captionMap glowMap(const captionSamples& s, int width, int height, int r, glowScratch& g) {
  if (!s.bands && !s.area.Empty()) base::Panic("Bass Drune: glow of samples in rows");
  captionMap m;
  if (r <= 0) return m;
  m.area = pixelsOver(s.area, r, width, height);
  if (m.area.Empty()) return m;
  const captionKernels& k = fastCaptionKernels();
  const uint32_t div = uint32_t(r + 1) * uint32_t(r + 1);
  const captionDivider d(div, 255 * div);
  // Samples X0..X1 and rows Y0..Y1 of the box are blurred; everything outside
  // the coverage's area is zero, as outside the box.
  const int X0 = 4 * m.area.Min.X, X1 = 4 * m.area.Max.X, Y0 = 4 * m.area.Min.Y, Y1 = 4 * m.area.Max.Y;
  const int n = X1 - X0, pw = m.area.Dx();
  const int sy0 = s.area.Min.Y, sy1 = s.area.Max.Y;
  m.values.assign(size_t(pw) * m.area.Dy(), 0);

  // The horizontal blur runs along the columns of a band of 16 rows at a
  // time, and its output is turned into rows. The vertical blur then goes
  // down a block of rows 16 columns at a time, their sums in registers. The
  // rows are kept in a ring of whole bands, long enough for a block, the
  // 2r + 2 rows around it and a band made ahead.
  constexpr int band = 16, block = 64;
  const int ring = band * ((block + 2 * r + 17 + band - 1) / band);
  const int sw = s.area.Dx();
  g.rows.resize(size_t(ring) * n);
  g.across.resize(size_t(n) * band);
  g.columns.resize(size_t(n) + 2 * r + 3);
  g.zero.assign(band, 0);
  int made = sy0;  // the next row to blur
  auto make = [&](int upto) {
    while (made <= std::min(upto, sy1 - 1)) {
      const int lanes = std::min(band, sy1 - made);
      const int off = made - sy0;
      // columns X0 - r - 1 .. X1 + r + 1 of the band (16 samples each)
      const uint8_t** cols = g.columns.data();
      const int count = int(g.columns.size()), first = X0 - r - 1;
      const int a = std::clamp(s.area.Min.X - first, 0, count), b = std::clamp(s.area.Max.X - first, a, count);
      std::fill(cols, cols + a, g.zero.data());
      const uint8_t* column = s.values.data() + (size_t(off / band) * sw + size_t(first + a - s.area.Min.X)) * band;
      for (int c = a; c < b; ++c, column += band) cols[c] = column;
      std::fill(cols + b, cols + count, g.zero.data());
      k.across(g.across.data(), cols, n, r, d);
      k.transpose(g.across.data(), band, g.rows.data() + size_t(off % ring) * n, n, n, lanes);
      made += lanes;
    }
  };
  auto blurred = [&](int y) -> const uint8_t* {
    if (y < sy0 || y >= sy1) return nullptr;
    return g.rows.data() + size_t((y - sy0) % ring) * n;
  };

  // Column sums at row Y0.
  std::vector<uint32_t>& total = g.total;
  std::vector<uint32_t>& back = g.back;
  std::vector<uint32_t>& ahead = g.ahead;
  total.assign(n, 0);
  back.assign(n, 0);
  ahead.assign(n, 0);
  for (int j = Y0 - r; j <= Y0 + r + 1; ++j) {
    make(j);
    const uint8_t* row = blurred(j);
    if (!row) continue;
    const int dist = j - Y0;
    const uint32_t weight = dist <= r ? uint32_t(r + 1 - std::abs(dist)) : 0;
    for (int i = 0; i < n; ++i) {
      total[i] += weight * row[i];
      if (dist <= 0) back[i] += row[i];
      if (dist > 0) ahead[i] += row[i];
    }
  }
  const uint32_t* saturation = saturation32().data();
  for (int yb = Y0; yb < Y1; yb += block) {
    const int ye = std::min(Y1, yb + block);
    make(ye - 1 + r + 2);
    // rows yb - r .. ye + r + 1 of the horizontal blur
    g.lines.resize(size_t(ye - yb) + 2 * r + 2);
    for (size_t j = 0; j < g.lines.size(); ++j) g.lines[j] = blurred(yb - r + int(j));
    uint8_t* out = m.values.data() + size_t(yb / 4 - m.area.Min.Y) * pw;
    for (int x = 0; x < n; x += 16) {
      k.down(g.lines.data(), x, std::min(16, n - x), ye - yb, r, d, saturation, total.data() + x, back.data() + x,
             ahead.data() + x, out + x / 4, pw);
    }
  }
  return m;
}

// ---------------------------------------------------------------- kernels

namespace {

void blendGeneric(uint8_t* pixels, const uint8_t* opacity, int count, uint32_t color) {
  for (int i = 0; i < count; ++i) {
    if (opacity[i] != 0) paintInk(pixels + 4 * i, color, opacity[i]);
  }
}

void transposeGeneric(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int rows, int cols) {
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) dst[size_t(c) * dstStride + r] = src[size_t(r) * srcStride + c];
  }
}

void acrossGeneric(uint8_t* out, const uint8_t* const* columns, int count, int r, captionDivider d) {
  for (int l = 0; l < 16; ++l) {
    uint32_t total = 0, back = 0, ahead = 0;
    const int c0 = r + 1;
    for (int j = -r; j <= r; ++j) total += uint32_t(r + 1 - std::abs(j)) * columns[c0 + j][l];
    for (int j = 1; j <= r + 1; ++j) back += columns[j][l];
    for (int j = r + 2; j <= 2 * r + 2; ++j) ahead += columns[j][l];
    for (int i = 0; i < count; ++i) {
      out[16 * i + l] = uint8_t(d(total));
      total += ahead - back;
      const uint32_t e = columns[i + r + 2][l];
      back += e - columns[i + 1][l];
      ahead += columns[i + 2 * r + 3][l] - e;
    }
  }
}

void scaleGeneric(uint8_t* out, const float* const* rows, const float* weights, int taps, int count) {
  for (int c = 0; c < count; ++c) {
    float v = 0;
    for (int k = 0; k < taps; ++k) v += weights[k] * rows[k][c];
    out[c] = uint8_t(std::min(255.0, double(v) + 0.5));  // v >= 0: half away from zero
  }
}

void downGeneric(const uint8_t* const* rows, int x, int count, int height, int r, captionDivider d,
                 const uint32_t* saturation, uint32_t* total, uint32_t* back, uint32_t* ahead, uint8_t* out,
                 int outStride) {
  for (int c = 0; c < count; c += 4) {
    uint32_t halo[4] = {};
    for (int y = 0; y < height; ++y) {
      const uint8_t* entering = rows[y + r + 1];
      const uint8_t* leaving = rows[y];
      const uint8_t* far = rows[y + 2 * r + 2];
      for (int k = 0; k < 4 && c + k < count; ++k) {
        const int i = c + k;
        halo[k] += saturation[d(total[i])];
        total[i] += ahead[i] - back[i];
        const uint32_t e = entering ? entering[x + i] : 0;
        back[i] += e - (leaving ? leaving[x + i] : 0);
        ahead[i] += (far ? far[x + i] : 0) - e;
      }
      if ((y & 3) == 3) {
        out[size_t(y / 4) * outStride + c / 4] = uint8_t((((halo[0] + halo[1] + halo[2] + halo[3]) / 16) * 127) >> 8);
        halo[0] = halo[1] = halo[2] = halo[3] = 0;
      }
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels at a time in 16-bit lanes: (c a + p (255 - a) + 127) / 255 with
// the division as (x + 1 + (x >> 8)) >> 8, exact for these x; the alpha lane
// blends with opacity 0 and so keeps its value.
__attribute__((target("avx2"))) void blendAVX2(uint8_t* pixels, const uint8_t* opacity, int count,
                                               uint32_t color) {
  const __m256i ink = _mm256_setr_epi16(int16_t(color >> 16 & 255), int16_t(color >> 8 & 255), int16_t(color & 255),
                                        0, int16_t(color >> 16 & 255), int16_t(color >> 8 & 255),
                                        int16_t(color & 255), 0, int16_t(color >> 16 & 255),
                                        int16_t(color >> 8 & 255), int16_t(color & 255), 0,
                                        int16_t(color >> 16 & 255), int16_t(color >> 8 & 255), int16_t(color & 255), 0);
  // opacity byte i to the three colour lanes of pixel i, zero to its alpha
  const __m128i spread = _mm_setr_epi8(0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1);
  const __m256i k255 = _mm256_set1_epi16(255), k127 = _mm256_set1_epi16(127), k1 = _mm256_set1_epi16(1);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    uint32_t four;
    std::memcpy(&four, opacity + i, 4);
    if (four == 0) continue;
    const __m256i a = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(_mm_cvtsi32_si128(int(four)), spread));
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 4 * i));
    const __m256i p = _mm256_cvtepu8_epi16(bytes);
    __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(ink, a), _mm256_mullo_epi16(p, _mm256_sub_epi16(k255, a)));
    x = _mm256_add_epi16(x, k127);
    const __m256i q = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, k1), _mm256_srli_epi16(x, 8)), 8);
    const __m128i packed = _mm_packus_epi16(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 4 * i), packed);
  }
  blendGeneric(pixels + 4 * i, opacity + i, count - i, color);
}

// floor(t / d) in each 32-bit lane: the 64-bit products of the even and of
// the odd lanes, shifted.
__attribute__((target("avx2"))) inline __m256i divideAVX2(__m256i t, __m256i multiplier, __m128i shift) {
  const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(t, multiplier), shift);
  const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(t, 32), multiplier), shift);
  return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

// Sixteen columns (four pixels) down the rows with their running sums in
// registers; the saturated shadow is gathered from the table.
__attribute__((target("avx2"))) void downAVX2(const uint8_t* const* rows, int x, int count, int height, int r,
                                              captionDivider d, const uint32_t* saturation, uint32_t* total,
                                              uint32_t* back, uint32_t* ahead, uint8_t* out, int outStride) {
  if (count < 16) {
    downGeneric(rows, x, count, height, r, d, saturation, total, back, ahead, out, outStride);
    return;
  }
  const __m256i multiplier = _mm256_set1_epi64x(d.multiplier);
  const __m128i shift = _mm_cvtsi32_si128(d.shift);
  const int* table = reinterpret_cast<const int*>(saturation);
  const __m128i zero = _mm_setzero_si128();
  auto load = [&](const uint8_t* row) __attribute__((target("avx2"))) {
    return row ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)) : zero;
  };
  __m256i tl = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(total));
  __m256i th = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(total + 8));
  __m256i bl = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(back));
  __m256i bh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(back + 8));
  __m256i al = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ahead));
  __m256i ah = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ahead + 8));
  __m256i gl = _mm256_setzero_si256(), gh = gl, hl = gl, hh = gl;
  bool still = false;  // the sums have stopped moving, and gl, gh are their shadow
  for (int y = 0; y < height; ++y) {
    const __m128i e = load(rows[y + r + 1]), l = load(rows[y]), f = load(rows[y + 2 * r + 2]);
    const bool alike = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(e, l), _mm_cmpeq_epi8(f, e))) == 0xFFFF;
    if (!(still && alike)) {
      // no shadow needs no lookup (the space around and between the letters)
      gl = _mm256_testz_si256(tl, tl) ? tl : _mm256_i32gather_epi32(table, divideAVX2(tl, multiplier, shift), 4);
      gh = _mm256_testz_si256(th, th) ? th : _mm256_i32gather_epi32(table, divideAVX2(th, multiplier, shift), 4);
      tl = _mm256_add_epi32(tl, _mm256_sub_epi32(al, bl));
      th = _mm256_add_epi32(th, _mm256_sub_epi32(ah, bh));
      const __m256i el = _mm256_cvtepu8_epi32(e), eh = _mm256_cvtepu8_epi32(_mm_srli_si128(e, 8));
      bl = _mm256_add_epi32(bl, _mm256_sub_epi32(el, _mm256_cvtepu8_epi32(l)));
      bh = _mm256_add_epi32(bh, _mm256_sub_epi32(eh, _mm256_cvtepu8_epi32(_mm_srli_si128(l, 8))));
      al = _mm256_add_epi32(al, _mm256_sub_epi32(_mm256_cvtepu8_epi32(f), el));
      ah = _mm256_add_epi32(ah, _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(f, 8)), eh));
      const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi32(al, bl), _mm256_cmpeq_epi32(ah, bh));
      still = alike && _mm256_movemask_epi8(same) == -1;
    }
    hl = _mm256_add_epi32(hl, gl);
    hh = _mm256_add_epi32(hh, gh);
    if ((y & 3) == 3) {
      // the four lanes of each pixel summed: pixels 0, 2 | 1, 3 after two
      // rounds of pairwise adds
      const __m256i pairs = _mm256_hadd_epi32(hl, hh);
      const __m256i sums = _mm256_hadd_epi32(pairs, pairs);
      const uint32_t p0 = uint32_t(_mm256_extract_epi32(sums, 0)), p2 = uint32_t(_mm256_extract_epi32(sums, 1));
      const uint32_t p1 = uint32_t(_mm256_extract_epi32(sums, 4)), p3 = uint32_t(_mm256_extract_epi32(sums, 5));
      uint8_t* o = out + size_t(y / 4) * outStride;
      o[0] = uint8_t(((p0 / 16) * 127) >> 8);
      o[1] = uint8_t(((p1 / 16) * 127) >> 8);
      o[2] = uint8_t(((p2 / 16) * 127) >> 8);
      o[3] = uint8_t(((p3 / 16) * 127) >> 8);
      hl = hh = _mm256_setzero_si256();
    }
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(total), tl);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(total + 8), th);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(back), bl);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(back + 8), bh);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(ahead), al);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(ahead + 8), ah);
}

// Eight columns at a time, multiplied and added in the order of the taps,
// rounded in double precision.
__attribute__((target("avx2"))) void scaleAVX2(uint8_t* out, const float* const* rows, const float* weights,
                                               int taps, int count) {
  const __m256d half = _mm256_set1_pd(0.5), top = _mm256_set1_pd(255.0);
  int c = 0;
  for (; c + 8 <= count; c += 8) {
    __m256 v = _mm256_setzero_ps();
    for (int k = 0; k < taps; ++k) {
      v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_set1_ps(weights[k]), _mm256_loadu_ps(rows[k] + c)));
    }
    const __m256d lo = _mm256_min_pd(_mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)), half), top);
    const __m256d hi = _mm256_min_pd(_mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)), half), top);
    const __m128i words = _mm_packs_epi32(_mm256_cvttpd_epi32(lo), _mm256_cvttpd_epi32(hi));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c), _mm_packus_epi16(words, words));
  }
  for (; c < count; ++c) {
    float v = 0;
    for (int k = 0; k < taps; ++k) v += weights[k] * rows[k][c];
    out[c] = uint8_t(std::min(255.0, double(v) + 0.5));
  }
}

// Sixteen rows at once, their running sums in registers.
__attribute__((target("avx2"))) void acrossAVX2(uint8_t* out, const uint8_t* const* columns, int count, int r,
                                                captionDivider d) {
  const __m256i multiplier = _mm256_set1_epi64x(d.multiplier);
  const __m128i shift = _mm_cvtsi32_si128(d.shift);
  auto widen = [](const uint8_t* p, __m256i& lo, __m256i& hi) __attribute__((target("avx2"))) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    lo = _mm256_cvtepu8_epi32(v);
    hi = _mm256_cvtepu8_epi32(_mm_srli_si128(v, 8));
  };
  __m256i tl = _mm256_setzero_si256(), th = tl, bl = tl, bh = tl, al = tl, ah = tl, lo, hi;
  const int c0 = r + 1;
  for (int j = -r; j <= r; ++j) {
    widen(columns[c0 + j], lo, hi);
    const __m256i w = _mm256_set1_epi32(r + 1 - std::abs(j));
    tl = _mm256_add_epi32(tl, _mm256_mullo_epi32(w, lo));
    th = _mm256_add_epi32(th, _mm256_mullo_epi32(w, hi));
  }
  for (int j = 1; j <= r + 1; ++j) {
    widen(columns[j], lo, hi);
    bl = _mm256_add_epi32(bl, lo), bh = _mm256_add_epi32(bh, hi);
  }
  for (int j = r + 2; j <= 2 * r + 2; ++j) {
    widen(columns[j], lo, hi);
    al = _mm256_add_epi32(al, lo), ah = _mm256_add_epi32(ah, hi);
  }
  // Over samples that are all alike (most of them, inside and around large
  // letters) the sums stand still: once the sums ahead and behind agree and
  // the entering, leaving and far samples are equal, nothing changes.
  bool still = false;
  __m128i previous = _mm_setzero_si128();
  for (int i = 0; i < count; ++i) {
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns[i + r + 2]));
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns[i + 1]));
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns[i + 2 * r + 3]));
    const bool alike = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(e, l), _mm_cmpeq_epi8(f, e))) == 0xFFFF;
    if (still && alike) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), previous);
      continue;
    }
    const __m256i ql = divideAVX2(tl, multiplier, shift), qh = divideAVX2(th, multiplier, shift);
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(ql, qh), 0xD8);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
    previous = _mm256_castsi256_si128(bytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), previous);
    tl = _mm256_add_epi32(tl, _mm256_sub_epi32(al, bl));
    th = _mm256_add_epi32(th, _mm256_sub_epi32(ah, bh));
    const __m256i el = _mm256_cvtepu8_epi32(e), eh = _mm256_cvtepu8_epi32(_mm_srli_si128(e, 8));
    const __m256i ll = _mm256_cvtepu8_epi32(l), lh = _mm256_cvtepu8_epi32(_mm_srli_si128(l, 8));
    const __m256i fl = _mm256_cvtepu8_epi32(f), fh = _mm256_cvtepu8_epi32(_mm_srli_si128(f, 8));
    bl = _mm256_add_epi32(bl, _mm256_sub_epi32(el, ll));
    bh = _mm256_add_epi32(bh, _mm256_sub_epi32(eh, lh));
    al = _mm256_add_epi32(al, _mm256_sub_epi32(fl, el));
    ah = _mm256_add_epi32(ah, _mm256_sub_epi32(fh, eh));
    // the output stays too once the total has stopped moving
    const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi32(al, bl), _mm256_cmpeq_epi32(ah, bh));
    still = alike && _mm256_movemask_epi8(same) == -1;
  }
}

// 16 x 16 blocks by four rounds of interleaving rows i and i + 8.
__attribute__((target("sse2"))) void transposeSSE2(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                                                   int rows, int cols) {
  const int fullRows = rows & ~15, fullCols = cols & ~15;
  // down the source for each band of columns, so that each destination row
  // is written in order
  for (int c0 = 0; c0 < fullCols; c0 += 16) {
    for (int r0 = 0; r0 < fullRows; r0 += 16) {
      __m128i v[16], t[16];
      for (int i = 0; i < 16; ++i) {
        v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t(r0 + i) * srcStride + c0));
      }
      for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 8; ++i) {
          t[2 * i] = _mm_unpacklo_epi8(v[i], v[i + 8]);
          t[2 * i + 1] = _mm_unpackhi_epi8(v[i], v[i + 8]);
        }
        for (int i = 0; i < 16; ++i) v[i] = t[i];
      }
      for (int i = 0; i < 16; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + size_t(c0 + i) * dstStride + r0), v[i]);
      }
    }
  }
  // the edges
  if (fullCols < cols) transposeGeneric(src + fullCols, srcStride, dst + size_t(fullCols) * dstStride, dstStride, rows, cols - fullCols);
  if (fullRows < rows) transposeGeneric(src + size_t(fullRows) * srcStride, srcStride, dst + fullRows, dstStride, rows - fullRows, fullCols);
}

const captionKernels avx2Kernels{"avx2", blendAVX2, downAVX2, acrossAVX2, transposeSSE2, scaleAVX2};
#endif

const captionKernels genericKernels{"generic", blendGeneric, downGeneric, acrossGeneric, transposeGeneric,
                                    scaleGeneric};

}  // namespace

const captionKernels& genericCaptionKernels() { return genericKernels; }

const captionKernels& fastCaptionKernels() {
#if defined(__x86_64__) || defined(__i386__)
  static const captionKernels& chosen = __builtin_cpu_supports("avx2") ? avx2Kernels : genericKernels;
  return chosen;
#else
  return genericKernels;
#endif
}

void blendCaptionRow(uint8_t* pixels, const uint8_t* opacity, int count, uint32_t color) {
  fastCaptionKernels().blend(pixels, opacity, count, color);
}

// ---------------------------------------------------------------- painter

void captionPainter::resample(captionSamples& out, const maskView& m, int bw, int bh, int x0, int y0, int x1,
                              int y1) {
  out = {};
  const int dw = x1 - x0, dh = y1 - y0;
  if (dw <= 0 || dh <= 0) return;
  int cx0 = std::max(0, -x0), cx1 = std::min(dw, bw - x0);
  int cy0 = std::max(0, -y0), cy1 = std::min(dh, bh - y0);
  if (cx0 >= cx1 || cy0 >= cy1) return;

  // The mask's rows and columns with coverage; samples whose taps miss them
  // are zero, and zero terms leave every sum as it is.
  int r0 = m.height, r1 = 0, c0 = m.width, c1 = 0;
  for (int r = 0; r < m.height; ++r) {
    const uint8_t* row = m.coverage + size_t(r) * m.width;
    int first = 0;
    while (first < m.width && row[first] == 0) ++first;
    if (first == m.width) continue;
    int last = m.width;
    while (row[last - 1] == 0) --last;
    r0 = std::min(r0, r), r1 = r + 1;
    c0 = std::min(c0, first), c1 = std::max(c1, last);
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

  // horizontal pass over the rows with coverage
  between_.resize(cols * size_t(r1 - r0));
  for (int r = r0; r < r1; ++r) {
    const uint8_t* src = m.coverage + size_t(r) * m.width;
    float* row = between_.data() + size_t(r - r0) * cols;
    for (size_t c = 0; c < cols; ++c) {
      const size_t ci = size_t(a) + c;
      const uint8_t* s = src + tapStart_[ci];
      const float* w = taps_.data() + tapAt[ci];
      float v = 0;
      for (int k = 0; k < tapCount_[ci]; ++k) v += w[k] * s[k];
      row[c] = v;
    }
  }
  // vertical pass into the samples, over the taps that reach rows with
  // coverage (the others add zero); the coverage rounds half away from zero
  const captionKernels& kernels = fastCaptionKernels();
  for (int r = ra; r < rb; ++r) {
    const size_t ri = size_t(cols0) + size_t(r);
    const int start = tapStart_[ri], n = tapCount_[ri];
    const float* w = taps_.data() + tapAt[ri];
    const int k0 = std::max(0, r0 - start), k1 = std::min(n, r1 - start);
    rowsOf_.clear();
    for (int k = k0; k < k1; ++k) rowsOf_.push_back(between_.data() + size_t(start + k - r0) * cols);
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
  const druneText& text = druneCaptions();
  const int w = req.box.width, h = req.box.height;
  const int sw = 4 * w, sh = 4 * h;
  auto [advance, lineHeight] = text.measure(req.face, req.text);
  int x = req.box.align == 0 ? 0 : ((w - scaleDruneEdge(advance / 4, layout.width, editorWidth)) / 2) * 4;
  int y = req.box.align == 2 ? ((h - layout.scaleY(lineHeight / 4)) / 2) * 4 : 0;
  const textMask* mask = text.find(req.face, req.text);
  captionSamples s;
  ++fills_;
  if (layout.width == editorWidth && layout.height == editorHeight) {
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
      ipoint size = layout.point({v.width, v.height});
      resample(s, v, sw, sh, x, y, x + size.X, y + size.Y);
    }
  }
  return s;
}

size_t captionPainter::entry::bytes() const {
  size_t n = sizeof(entry) + text.capacity() + ink.values.capacity() + samples.values.capacity() +
             glows.capacity() * sizeof(glowEntry);
  for (const glowEntry& g : glows) n += g.map.values.capacity();
  return n;
}

size_t glowScratch::bytes() const {
  return across.capacity() + rows.capacity() + zero.capacity() +
         (columns.capacity() + lines.capacity()) * sizeof(const uint8_t*) +
         (total.capacity() + back.capacity() + ahead.capacity()) * sizeof(uint32_t);
}

size_t captionPainter::bytes() const {
  size_t n = entries_.capacity() * sizeof(entry) + glyphRun_.capacity() + between_.capacity() * sizeof(float) +
             rowsOf_.capacity() * sizeof(void*) + (tapStart_.capacity() + tapCount_.capacity()) * sizeof(int) +
             taps_.capacity() * sizeof(float) + scratch_.bytes();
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
  e.samples = fill(layout, req);
  e.ink = inkMap(e.samples, req.box.width, req.box.height);
  return e;
}

const captionMap& captionPainter::glow(entry& e, const druneLayout& layout, const captionRequest& req, int radius) {
  for (glowEntry& g : e.glows) {
    if (g.radius == radius) {
      g.used = frame_;
      return g.map;
    }
  }
  if (e.samples.values.empty() && !e.ink.area.Empty()) e.samples = fill(layout, req);
  if (!e.samples.bands) e.samples = bandsOf(e.samples);
  ++blurs_;
  glowEntry& g = e.glows.emplace_back();
  g.radius = radius;
  g.used = frame_;
  g.map = glowMap(e.samples, req.box.width, req.box.height, radius, scratch_);
  return g.map;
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
  druneCaptions().find(req.face, "");  // a face outside 0..3 is a fault
  if (!(layout == layout_)) {
    // captions of another size are not drawn again soon
    std::vector<entry>().swap(entries_);
    layout_ = layout;
  }
  entry& e = find(layout, req);
  const int r = captionGlowRadius(req.glow);
  const captionMap* g = r > 0 ? &glow(e, layout, req, r) : nullptr;
  // The captions that only ever show one look keep no samples.
  if (!req.animated) e.samples = {};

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
    if (g) pass(*g, glowColor);
    pass(e.ink, req.ink);
  }
  trim();
}

void renderDruneCaptions(const druneLayout& l, const std::function<void(const captionRequest&)>& draw,
                         const editorPanel& panel) {
  constexpr uint32_t white = 0xFFFDFA, cream = 0xFEF4E7;
  irect title = l.rect(druneTitle);
  draw({{title.Min.X, title.Min.Y, title.Dx(), title.Dy(), 0}, "Bass Drune", faceTitle, white, panel.glow, true});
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
