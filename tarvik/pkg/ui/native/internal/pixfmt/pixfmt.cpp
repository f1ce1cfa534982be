/*
 * Turns rows of RGBA pixels into the byte layout a Visual describes, scaling by nearest neighbour
 * on the way. Convert hands whole rows to ConvertRect, which checks format, destination and source
 * before it writes anything. The common 32-bit layout then goes through a byte shuffle, or a plain
 * byte copy when the width is scaled; other layouts build each pixel value from the masks and
 * write it byte by byte.
 */
#include "tarvik/pkg/ui/native/internal/pixfmt/pixfmt.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tarvik::native::internal::pixfmt {

const base::Error ErrFormat = base::Error::New("pixfmt: unsupported pixel format");

namespace {

const base::Error errDestination = base::Error::New("pixfmt: destination too small");
const base::Error errSource = base::Error::New("pixfmt: source image too small");

// The source row that destination row y reads.
inline int sourceRow(int y, int srcHeight, int height) {
  if (srcHeight == height) return y;
  // The product is taken in 64 bits and the division rounds down, so the result stays below
  // srcHeight for any y below height. Two source rows on three destination rows give 0, 0, 1.
  return static_cast<int>(static_cast<int64_t>(y) * srcHeight / height);
}

// The source column that destination column x reads (nearest neighbour).
inline int sampleColumn(int x, int srcWidth, int width) {
  return static_cast<int>(static_cast<int64_t>(x) * srcWidth / width);
}

// Fast path: a row of RGBA becomes a row of little-endian 0x??RRGGBB words.
// Reading the four source bytes as one little-endian word gives 0xAABBGGRR;
// swapping its bytes gives 0xRRGGBBAA and one shift drops the alpha.
void shuffleRowPortable(uint8_t* dst, const uint8_t* src, int n, uint32_t high) {
  for (int x = 0; x < n; x++) {
    // Going through memcpy lets the rows start at any address, with no alignment needed.
    uint32_t v;
    std::memcpy(&v, src + 4 * x, 4);
    v = (__builtin_bswap32(v) >> 8) | high;
    std::memcpy(dst + 4 * x, &v, 4);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The same with one byte-shuffle instruction per four pixels.
__attribute__((target("ssse3"))) void shuffleRowSSSE3(uint8_t* dst, const uint8_t* src, int n, uint32_t high) {
  // Each group picks blue, green and red; an index of -1 makes the shuffle write zero, which
  // leaves the fourth byte free for the OR with alpha.
  const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(high));
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
    v = _mm_or_si128(_mm_shuffle_epi8(v, order), alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), v);
  }
  // The last zero to three pixels go one at a time, since a full load would run past the row: 37
  // pixels are nine rounds of four and one left over.
  shuffleRowPortable(dst + 4 * x, src + 4 * x, n - x, high);
}
#endif

using shuffleFn = void (*)(uint8_t*, const uint8_t*, int, uint32_t);

// Chosen once per process from what the processor offers.
shuffleFn chooseShuffle() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("ssse3")) return shuffleRowSSSE3;
#endif
  return shuffleRowPortable;
}

void shuffleRow(uint8_t* dst, const uint8_t* src, int n, uint32_t high) {
  static const shuffleFn fn = chooseShuffle();
  fn(dst, src, n, high);
}

}  // namespace

uint32_t Channel(uint32_t mask, uint8_t v) {
  if (mask == 0) return 0;
  // Isolates the lowest set bit. For 0xF800 unit is 0x800 and max is 31, so v = 128 gives (31 *
  // 128 + 127) / 255 = 16, placed as 0x8000.
  uint32_t unit = mask & (~mask + 1);
  uint32_t max = mask / unit;
  return unit * static_cast<uint32_t>((static_cast<uint64_t>(max) * v + 127) / 255);
}

uint32_t Visual::Opaque() const {
  if (Depth != 32) return 0;
  return ~(Red | Green | Bl);
}

uint32_t Visual::Pixel(uint8_t r, uint8_t g, uint8_t b) const {
  return Channel(Red, r) | Channel(Green, g) | Channel(Bl, b) | Opaque();
}

int Visual::Stride(int width) const {
  int64_t pad = ScanlinePad == 0 ? 32 : ScanlinePad;
  int64_t bits = static_cast<int64_t>(width) * BitsPerPixel;
  // Rounds up to whole scanline units: 3 pixels of 24 bits are 72 bits, which take three 32-bit
  // units, or 12 bytes; with a pad of 8 they take 9.
  return static_cast<int>(pad * ((bits + pad - 1) / pad) / 8);
}

bool Visual::Fast() const {
  return BitsPerPixel == 32 && !MSBFirst && Red == 0xFF0000 && Green == 0xFF00 && Bl == 0xFF;
}

base::Error Visual::Convert(std::span<uint8_t> dst, const Image& src, int width, int height, int y0, int y1) const {
  return ConvertRect(dst, src, width, height, Rect{0, y0, width, y1});
}

base::Error Visual::ConvertRect(std::span<uint8_t> dst, const Image& src, int width, int height, Rect r) const {
  if (BitsPerPixel != 8 && BitsPerPixel != 16 && BitsPerPixel != 24 && BitsPerPixel != 32) return ErrFormat;
  if (width < 0 || height < 0) return errDestination;
  const int stride = Stride(width);
  // The buffer must hold the full destination even for a small rectangle, because rows are
  // addressed from its start.
  if (dst.size() < static_cast<size_t>(height) * static_cast<size_t>(stride) || r.Y0 < 0 || r.Y1 > height ||
      r.Y1 < r.Y0 || r.X0 < 0 || r.X1 > width || r.X1 < r.X0) {
    return errDestination;
  }
  // An empty rectangle succeeds here, before the source is looked at.
  if (r.Y0 == r.Y1 || r.X0 == r.X1) return {};

  // The source must hold every pixel the map can reach; a short or empty
  // source would otherwise be read past its end.
  const int sw = src.Width(), sh = src.Height();
  // The last row needs only its pixels, not a full stride: 2 x 2 with a stride of 12 needs 12 + 8
  // = 20 bytes.
  if (sw <= 0 || sh <= 0 || src.Stride < 4 * sw ||
      src.Pix.size() < static_cast<size_t>(sh - 1) * static_cast<size_t>(src.Stride) + 4 * static_cast<size_t>(sw)) {
    return errSource;
  }

  // Only the width matters here. Rows are mapped one by one, so an image scaled in height alone
  // still takes the shuffle.
  const bool scaleX = sw != width;

  const uint8_t* pix = src.Pix.data();
  if (Fast()) {
    const uint32_t high = Opaque() & 0xFF000000u;
    for (int y = r.Y0; y < r.Y1; y++) {
      const uint8_t* row = pix + static_cast<size_t>(sourceRow(y, sh, height)) * static_cast<size_t>(src.Stride);
      uint8_t* out = dst.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
      if (!scaleX) {
        shuffleRow(out + 4 * static_cast<size_t>(r.X0), row + 4 * static_cast<size_t>(r.X0), r.X1 - r.X0, high);
        continue;
      }
      for (int x = r.X0; x < r.X1; x++) {
        const uint8_t* p = row + 4 * sampleColumn(x, sw, width);
        out[4 * x + 0] = p[2];
        out[4 * x + 1] = p[1];
        out[4 * x + 2] = p[0];
        out[4 * x + 3] = static_cast<uint8_t>(high >> 24);
      }
    }
    return {};
  }

  const int n = BitsPerPixel / 8;
  for (int y = r.Y0; y < r.Y1; y++) {
    const uint8_t* row = pix + static_cast<size_t>(sourceRow(y, sh, height)) * static_cast<size_t>(src.Stride);
    uint8_t* out = dst.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int x = r.X0; x < r.X1; x++) {
      const uint8_t* p = row + 4 * (scaleX ? sampleColumn(x, sw, width) : x);
      const uint32_t v = Pixel(p[0], p[1], p[2]);
      for (int i = 0; i < n; i++) {
        // With two bytes and the high byte first the shifts are 8 and 0, so 0x11AA is stored as 11
        // AA; otherwise as AA 11.
        const int shift = 8 * (MSBFirst ? n - 1 - i : i);
        out[n * x + i] = shift >= 32 ? 0 : static_cast<uint8_t>(v >> shift);
      }
    }
  }
  return {};
}

}  // namespace tarvik::native::internal::pixfmt
