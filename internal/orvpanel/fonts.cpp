/*
 * Turns the compiled-in, compressed caption fonts into glyph tables and checks the files against
 * the manifest. readFonts decompresses a file and walks it once with a reader; the format has no
 * tags or offsets, so the order of the reads is the format. The glyphs are views into the
 * decompressed bytes, which the set itself keeps alive. Checking and decoding are separate:
 * StartupError looks only at the compressed bytes and builds no font set.
 */
#include "internal/orvpanel/fonts.h"

#include "base/fault.h"
#include "base/once.h"
#include "internal/fontstore/fontstore.h"
#include "internal/orvpanel/gzip.h"
#include "orvpanel_embed_tahomaColor.h"
#include "orvpanel_embed_tahomaMasks.h"
#include "orvpanel_embed_windowMenuPNG.h"

namespace orvpanel {

namespace {

std::span<const uint8_t> embedded(const unsigned char* p, unsigned long n) { return {p, n}; }

// A cursor over the decompressed data that checks the length before each read. It holds a
// reference and hands out views, so the vector must outlive both.
class reader {
 public:
  explicit reader(const std::vector<uint8_t>& d) : d_(d) {}
  int u16() {
    need(2);
    // The low byte comes first: the bytes 0x9A 0x00 give 154.
    int v = d_[pos_] | (d_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
  }
  std::span<const uint8_t> bytes(size_t n) {
    need(n);
    std::span<const uint8_t> s(d_.data() + pos_, n);
    pos_ += n;
    return s;
  }
  bool done() const { return pos_ == d_.size(); }

 private:
  void need(size_t n) const {
    // pos_ never passes the end, so this subtraction cannot wrap, while pos_ + n could for a huge
    // n.
    if (d_.size() - pos_ < n) base::Panic("orvpanel: caption data ends inside a record");
  }
  const std::vector<uint8_t>& d_;
  size_t pos_ = 0;
};

captionGlyph readGlyph(reader& r, int height, int channels) {
  captionGlyph g;
  g.advance = r.u16();
  g.drawAdvance = g.advance;
  // With height 64, an advance of 20 and 3 channels this takes 64 * 36 * 3 = 6912 bytes.
  g.pixels = r.bytes(static_cast<size_t>(height) * (g.advance + 16) * channels);
  return g;
}

}  // namespace

const std::array<std::vector<std::string>, 3>& captionChunks() {
  // readFonts takes one glyph record per text in this order. Moving, adding or dropping a text
  // without changing the font files gives the later records to the wrong texts or ends in a fault.
  static const std::array<std::vector<std::string>, 3> chunks = {
      std::vector<std::string>{"Rectangle", "Triangle", "Hanning", "Hamming", "Blackman", "Lanczos",
                               "Exact Blackman", "Blackman-Harris 3-Term", "Blackman-Harris 4-Term",
                               "Blackman-Nutall", "Lawrey 5-Term", "Lawrey 6-Term", "Burgess Opt [59 dB]",
                               "Burgess Opt [71 dB]", "Nutall CTD", "Nutall CFD", "Flat Top", "Albrecht",
                               "Pacman", "Gauss", "Kaiser-Bessel", "64", "128", "256", "512", "1024", "2048",
                               "4096", "8192"},
      std::vector<std::string>{" dB", "  : 1", " ms", " \xB5s"},
      std::vector<std::string>{"Offset", "Ratio", "Knee", "Attack", "Release", "Window Function:", "FFT Size:",
                               "Capture Noise Profile", "Threshold", "FFT Order"},
  };
  return chunks;
}

captionFontSet readFonts(std::span<const uint8_t> compressed, int channels) {
  if (channels != 1 && channels != 3) base::Panic("orvpanel: caption fonts have 1 or 3 channels");
  auto data = std::make_shared<const std::vector<uint8_t>>(Gunzip(compressed, "orvpanel: caption data"));
  captionFontSet set;
  // Copies of the set share this buffer, so their pixel views stay valid as long as one of them
  // lives.
  set.data = data;
  reader r(*data);
  for (auto& density : set.fonts) {
    for (int index = 0; index < 3; ++index) {
      captionFont& f = density[index];
      f.channels = channels;
      f.height = r.u16();
      if (index == 1) {
        for (char c : captionGlyphChars) {
          // Where char is signed, 0xB5 is -75; the cast makes it index 181.
          f.glyphs[static_cast<uint8_t>(c)] = readGlyph(r, f.height, channels);
        }
        // Only three-channel files carry this extra number, between the last glyph and the first
        // chunk.
        if (channels == 3) f.glyphs['-'].drawAdvance = r.u16();
      }
      for (const std::string& text : captionChunks()[index]) {
        f.chunks[text] = readGlyph(r, f.height, channels);
      }
    }
  }
  if (!r.done()) base::Panic("invalid ORV caption data");
  return set;
}

captionFontSet loadFonts(int channels) {
  if (channels == 1) return readFonts(embedded(tahomaMasks, tahomaMasksSize), 1);
  return readFonts(embedded(tahomaColor, tahomaColorSize), channels);
}

const captionFontSet& captionFonts() {
  static const base::Lazy<captionFontSet> set([] { return loadFonts(1); });
  return set.Get();
}

const captionFontSet& colorFonts() {
  static const base::Lazy<captionFontSet> set([] { return loadFonts(3); });
  return set.Get();
}

base::Error verifyFonts(std::span<const uint8_t> masks, std::span<const uint8_t> color) {
  if (base::Error err = fontstore::Check(captionMasksPath, masks)) return err;
  return fontstore::Check(captionColorPath, color);
}

const base::Error& StartupError() {
  // An exception leaving the initializer would make the next call run it again; caught and stored,
  // the result stays the same for every caller.
  static const base::Error err = [] {
    base::Error e;
    try {
      e = verifyFonts(embedded(tahomaMasks, tahomaMasksSize), embedded(tahomaColor, tahomaColorSize));
    } catch (const std::exception& ex) {
      // a manifest that does not parse is as fatal as a wrong file
      e = base::Error::New(ex.what());
    }
    return e;
  }();
  return err;
}

std::span<const uint8_t> windowMenuPicture() { return embedded(windowMenuPNG, windowMenuPNGSize); }

}  // namespace orvpanel
