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

}  // namespace

captionMap inkMap(const captionSamples& s, int width, int height) {
  captionMap m;
  m.area = pixelsOver(s.area, 0, width, height);
  if (m.area.Empty()) return m;
  const int pw = m.area.Dx(), sw = s.area.Dx();
  m.values.assign(size_t(pw) * m.area.Dy(), 0);
  std::vector<uint16_t> sum(pw);
  for (int py = m.area.Min.Y; py < m.area.Max.Y; ++py) {
    std::fill(sum.begin(), sum.end(), 0);
    for (int y = std::max(4 * py, s.area.Min.Y); y < std::min(4 * py + 4, s.area.Max.Y); ++y) {
      const uint8_t* row = s.values.data() + size_t(y - s.area.Min.Y) * sw - s.area.Min.X;
      for (int x = s.area.Min.X; x < s.area.Max.X; ++x) sum[x / 4 - m.area.Min.X] += row[x];
    }
    uint8_t* out = m.values.data() + size_t(py - m.area.Min.Y) * pw;
    for (int i = 0; i < pw; ++i) out[i] = uint8_t(sum[i] / 16);
  }
  return m;
}

captionMap glowMap(const captionSamples& s, int width, int height, int r, glowScratch& g) {
  captionMap m;
  m.area = pixelsOver(s.area, r, width, height);
  if (m.area.Empty() || r <= 0) return m;
  const captionKernels& k = fastCaptionKernels();
  const uint32_t div = uint32_t(r + 1) * uint32_t(r + 1);
  const captionDivider d(div, 255 * div);
  const auto& sat = captionShadowSaturation();
  // Samples X0..X1 and rows Y0..Y1 of the box are blurred; everything outside
  // the coverage's area is zero, as outside the box.
  const int X0 = 4 * m.area.Min.X, X1 = 4 * m.area.Max.X, Y0 = 4 * m.area.Min.Y, Y1 = 4 * m.area.Max.Y;
  const int n = X1 - X0, pw = m.area.Dx();
  const int sy0 = s.area.Min.Y, sy1 = s.area.Max.Y, sw = s.area.Dx();
  m.values.assign(size_t(pw) * m.area.Dy(), 0);

  // Rows of the horizontal blur, for the rows of the coverage, in a ring of
  // the 2r + 3 rows the column sums look at.
  const int ring = 2 * r + 3;
  g.rows.resize(size_t(ring) * n);
  g.line.assign(size_t(n) + 2 * r + 3, 0);
  int made = sy0;  // the next row to blur
  auto blurred = [&](int y) -> const uint8_t* {
    if (y < sy0 || y >= sy1) return nullptr;
    while (made <= y) {
      // the row with r + 1 samples before and r + 2 after it, zero outside
      uint8_t* line = g.line.data();
      const int from = X0 - r - 1;
      std::memset(line, 0, g.line.size());
      const int a = std::max(from, s.area.Min.X), b = std::min(from + int(g.line.size()), s.area.Max.X);
      if (a < b) std::memcpy(line + (a - from), s.values.data() + size_t(made - sy0) * sw + (a - s.area.Min.X), b - a);
      uint8_t* out = g.rows.data() + size_t((made - sy0) % ring) * n;
      uint32_t total = 0, back = 0, ahead = 0;
      const int c0 = r + 1;
      for (int j = -r; j <= r; ++j) total += uint32_t(r + 1 - std::abs(j)) * line[c0 + j];
      for (int j = c0 - r; j <= c0; ++j) back += line[j];
      for (int j = c0 + 1; j <= c0 + r + 1; ++j) ahead += line[j];
      for (int i = 0, c = c0; i < n; ++i, ++c) {
        out[i] = uint8_t(d(total));
        total += ahead - back;
        const uint32_t entering = line[c + 1];
        back += entering - line[c - r];
        ahead += line[c + r + 2] - entering;
      }
      ++made;
    }
    return g.rows.data() + size_t((y - sy0) % ring) * n;
  };

  // Column sums at row Y0.
  g.total.assign(n, 0);
  g.back.assign(n, 0);
  g.ahead.assign(n, 0);
  for (int j = Y0 - r; j <= Y0 + r + 1; ++j) {
    const uint8_t* row = blurred(j);
    if (!row) continue;
    const int dist = j - Y0;
    const uint32_t weight = dist <= r ? uint32_t(r + 1 - std::abs(dist)) : 0;
    for (int i = 0; i < n; ++i) {
      if (weight) g.total[i] += weight * row[i];
      if (dist <= 0) g.back[i] += row[i];
      if (dist > 0) g.ahead[i] += row[i];
    }
  }
  g.halo.assign(pw, 0);
  g.shadow.resize(n);
  for (int y = Y0; y < Y1; ++y) {
    const uint8_t* far = blurred(y + r + 2);
    k.column(g.shadow.data(), g.total.data(), g.back.data(), g.ahead.data(), blurred(y + 1), blurred(y - r), far, n,
             d);
    uint32_t* halo = g.halo.data();
    const uint8_t* shadow = g.shadow.data();
    for (int i = 0; i < n; ++i) halo[i >> 2] += sat[shadow[i]];
    if ((y & 3) == 3) {
      uint8_t* out = m.values.data() + size_t(y / 4 - m.area.Min.Y) * pw;
      for (int i = 0; i < pw; ++i) out[i] = uint8_t(((halo[i] / 16) * 127) >> 8);
      std::fill(g.halo.begin(), g.halo.end(), 0);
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

void columnGeneric(uint8_t* out, uint32_t* total, uint32_t* back, uint32_t* ahead, const uint8_t* entering,
                   const uint8_t* leaving, const uint8_t* far, int count, captionDivider d) {
  for (int i = 0; i < count; ++i) {
    out[i] = uint8_t(d(total[i]));
    total[i] += ahead[i] - back[i];
    const uint32_t e = entering ? entering[i] : 0;
    back[i] += e - (leaving ? leaving[i] : 0);
    ahead[i] += (far ? far[i] : 0) - e;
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

__attribute__((target("avx2"))) inline __m256i rowAVX2(const uint8_t* row, int i) {
  if (!row) return _mm256_setzero_si256();
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i)));
}

__attribute__((target("avx2"))) void columnAVX2(uint8_t* out, uint32_t* total, uint32_t* back, uint32_t* ahead,
                                                const uint8_t* entering, const uint8_t* leaving,
                                                const uint8_t* far, int count, captionDivider d) {
  const __m256i multiplier = _mm256_set1_epi64x(d.multiplier);
  const __m128i shift = _mm_cvtsi32_si128(d.shift);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(total + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(back + i));
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ahead + i));
    const __m256i q = divideAVX2(t, multiplier, shift);
    const __m256i words = _mm256_packus_epi32(q, q);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    const uint32_t lo = uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(bytes)));
    const uint32_t hi = uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1)));
    const uint64_t eight = uint64_t(lo) | uint64_t(hi) << 32;
    std::memcpy(out + i, &eight, 8);
    t = _mm256_add_epi32(t, _mm256_sub_epi32(a, b));
    const __m256i e = rowAVX2(entering, i);
    b = _mm256_add_epi32(b, _mm256_sub_epi32(e, rowAVX2(leaving, i)));
    a = _mm256_add_epi32(a, _mm256_sub_epi32(rowAVX2(far, i), e));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(total + i), t);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(back + i), b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(ahead + i), a);
  }
  columnGeneric(out + i, total + i, back + i, ahead + i, entering ? entering + i : nullptr,
                leaving ? leaving + i : nullptr, far ? far + i : nullptr, count - i, d);
}

const captionKernels avx2Kernels{"avx2", blendAVX2, columnAVX2};
#endif

const captionKernels genericKernels{"generic", blendGeneric, columnGeneric};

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
  for (int r = ra; r < rb; ++r) {
    const size_t ri = size_t(cols0) + size_t(r);
    const int start = tapStart_[ri], n = tapCount_[ri];
    const float* w = taps_.data() + tapAt[ri];
    const int k0 = std::max(0, r0 - start), k1 = std::min(n, r1 - start);
    uint8_t* dst = out.values.data() + size_t(r - ra) * cols;
    for (size_t c = 0; c < cols; ++c) {
      float v = 0;
      for (int k = k0; k < k1; ++k) v += w[k] * between_[size_t(start + k - r0) * cols + c];
      dst[c] = uint8_t(std::min(255.0, double(v) + 0.5));
    }
  }
}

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

size_t captionPainter::bytes() const {
  size_t n = entries_.capacity() * sizeof(entry) + glyphRun_.capacity() + between_.capacity() * sizeof(float) +
             (tapStart_.capacity() + tapCount_.capacity()) * sizeof(int) + taps_.capacity() * sizeof(float) +
             scratch_.line.capacity() + scratch_.rows.capacity() + scratch_.shadow.capacity() +
             (scratch_.total.capacity() + scratch_.back.capacity() + scratch_.ahead.capacity() +
              scratch_.halo.capacity()) * sizeof(uint32_t);
  for (const entry& e : entries_) n += e.bytes() - sizeof(entry);
  return n;
}

size_t captionPainter::budget(const druneLayout& l) {
  // room for every caption's opacities and for most of the title's glows
  return (size_t(8) << 20) + size_t(l.width) * size_t(l.height) * 4;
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
  if (!req.animated) std::vector<uint8_t>().swap(e.samples.values);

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
