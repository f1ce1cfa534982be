/*
 * Inflates gzip-compressed caption data, cuts it into coverage masks and lists the captions a
 * frame shows. textResource yields a reader whose records readDruneText consumes in one fixed
 * order; the finished set then takes over the reader's bytes, because every mask looks into them.
 * captionsAt hands out such sets by resolution. Text is looked up whole in a face first, and text
 * without a mask of its own is put together from single glyphs by measure, stampGlyphs and
 * composeGlyphs, which must skip the same bytes and advance the pen alike.
 */
#include "plugins/bass/bass-drune/captions.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/fault.h"
#include "base/once.h"
#include "bassdrune_embed_captionResource.h"
#include "bassdrune_embed_captions2xResource.h"
#include "bassdrune_embed_captions4xResource.h"

namespace bassdrune {

textReader textResource(std::span<const uint8_t> compressed) {
  auto fail = [](std::string_view reason) { base::Panic("Bass Drune: text data: " + std::string(reason)); };
  // The size gzip records at the end (modulo 2^32; the data is far smaller)
  // lets the data be inflated in one piece into a buffer of its own size.
  if (compressed.size() < 18) fail("truncated data");
  const uint8_t* t = compressed.data() + compressed.size() - 4;
  // Little-endian: the bytes 00 02 00 00 give 2 * 256 = 512.
  const size_t size = size_t(t[0]) | size_t(t[1]) << 8 | size_t(t[2]) << 16 | size_t(t[3]) << 24;
  // Checked before the allocation, and it keeps the size within the uInt that zlib counts in.
  if (size > (size_t(1) << 28)) fail("implausible size");
  std::vector<uint8_t> out(size);
  z_stream z{};
  // 15 is the largest window, and adding 16 makes zlib expect a gzip header and trailer, whose
  // checksum it then verifies.
  if (inflateInit2(&z, 15 + 16) != Z_OK) fail("cannot start decompression");
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = uInt(compressed.size());
  uint8_t spare = 0;  // where more data than announced would go
  // An empty vector may have a null data pointer, which zlib need not accept as output, so an
  // announced size of 0 gets one real byte.
  z.next_out = size > 0 ? out.data() : &spare;
  z.avail_out = size > 0 ? uInt(size) : 1;
  const int rc = inflate(&z, Z_FINISH);
  const bool overflow = rc == Z_BUF_ERROR && z.avail_out == 0 && z.avail_in > 0;
  // Copied into a string here because z.msg should not be read once inflateEnd has released the
  // stream.
  const std::string reason = rc == Z_STREAM_END ? "" : overflow ? "size mismatch" : z.msg ? z.msg : "truncated data";
  // Input left over after the end of the stream, such as a second gzip member, is refused as well.
  const bool whole = rc == Z_STREAM_END && z.total_out == size && z.avail_in == 0;
  inflateEnd(&z);
  if (!reason.empty()) fail(reason);
  if (!whole) fail("size mismatch");
  return textReader(std::move(out));
}

textMask textReader::readMask() {
  // pos_ never passes the end of the data, so this subtraction cannot wrap.
  if (data_.size() - pos_ < 8) base::Panic("Bass Drune: text data ends inside a record");
  auto u16 = [&](size_t at) { return int(data_[pos_ + at]) | int(data_[pos_ + at + 1]) << 8; };
  textMask m;
  m.advance = u16(0);
  m.lineHeight = u16(2);
  m.width = u16(4);
  m.height = u16(6);
  pos_ += 8;
  // Widened before multiplying: 65535 * 65535 does not fit in an int.
  size_t n = size_t(m.width) * size_t(m.height);
  if (data_.size() - pos_ < n) base::Panic("Bass Drune: text data ends inside a record");
  m.coverage = std::span<const uint8_t>(data_).subspan(pos_, n);
  m.coverageWidth = m.width;
  m.coverageHeight = m.height;
  pos_ += n;
  return m;
}

textMask textReader::readCroppedMask() {
  if (data_.size() - pos_ < 16) base::Panic("Bass Drune: text data ends inside a record");
  auto u16 = [&](size_t at) { return int(data_[pos_ + at]) | int(data_[pos_ + at + 1]) << 8; };
  textMask m;
  m.advance = u16(0);
  m.lineHeight = u16(2);
  m.width = u16(4);
  m.height = u16(6);
  m.left = u16(8);
  m.top = u16(10);
  m.coverageWidth = u16(12);
  m.coverageHeight = u16(14);
  pos_ += 16;
  // Each sum is of two 16-bit values and cannot overflow an int. With left 3, coverageWidth 10 and
  // width 12, 13 > 12 is a fault.
  if (m.left + m.coverageWidth > m.width || m.top + m.coverageHeight > m.height) {
    base::Panic("Bass Drune: text coverage outside its mask");
  }
  const size_t n = size_t(m.coverageWidth) * size_t(m.coverageHeight);
  if (data_.size() - pos_ < n) base::Panic("Bass Drune: text data ends inside a record");
  m.coverage = std::span<const uint8_t>(data_).subspan(pos_, n);
  pos_ += n;
  return m;
}

// The data carries no names: a record gets its text purely from its place in the sequence, so the
// lists and the order of the reads must change together with the data. read() runs even when
// emplace finds the text already present, so a selector item that occurs twice still uses up its
// record while the first mask stays.
druneText readDruneText(textReader& r, int res) {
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
  t.res = res;
  auto read = [&] { return res == 1 ? r.readMask() : r.readCroppedMask(); };
  t.faces[faceTitle].emplace("Bass Drune", read());
  for (std::string_view s : face1) t.faces[faceCaption].emplace(std::string(s), read());
  for (textMask& g : t.glyphs) g = read();
  for (std::string_view s : face2) t.faces[faceGroup].emplace(std::string(s), read());
  for (const selectorSpec& sel : editorSelectors) {
    for (std::string_view s : sel.items) t.faces[faceSelector].emplace(std::string(s), read());
  }
  // Must come before take(), which empties the data that done() compares with.
  if (!r.done()) base::Panic("unexpected Bass Drune caption data");
  t.data = r.take();
  return t;
}

const druneText& druneCaptions() {
  static const base::Lazy<druneText> text([] {
    textReader r = textResource({captionResource, captionResourceSize});
    return readDruneText(r);
  });
  return text.Get();
}

std::shared_ptr<const druneText> captionsAt(int res) {
  // Shares ownership of nothing: the design set is static, so letting go of this pointer never
  // deletes it.
  if (res == 1) return std::shared_ptr<const druneText>(std::shared_ptr<void>(), &druneCaptions());
  std::span<const uint8_t> data;
  if (res == 2) {
    data = {captions2xResource, captions2xResourceSize};
  } else if (res == 4) {
    data = {captions4xResource, captions4xResourceSize};
  } else {
    base::Panic("Bass Drune: no captions at that resolution");
  }
  // Held by the painters of the editors at those scales, and let go with the
  // last of them: a larger set is several megabytes.
  static std::mutex guard;
  static std::weak_ptr<const druneText> sets[2];
  // Held while the set is built, so that two callers arriving together get one set instead of each
  // decompressing their own.
  std::lock_guard<std::mutex> lock(guard);
  std::weak_ptr<const druneText>& kept = sets[res == 2 ? 0 : 1];
  if (std::shared_ptr<const druneText> held = kept.lock()) return held;
  textReader r = textResource(data);
  auto made = std::make_shared<const druneText>(readDruneText(r, res));
  kept = made;
  return made;
}

// Matches the whole text byte for byte, trailing spaces included. Null tells the caller to
// assemble the text from glyphs.
const textMask* druneText::find(int face, std::string_view text) const {
  if (face < 0 || face >= int(faces.size())) base::Panic("Bass Drune: caption face out of range");
  auto it = faces[face].find(text);
  return it == faces[face].end() ? nullptr : &it->second;
}

std::pair<int, int> druneText::measure(int face, std::string_view text) const {
  if (const textMask* m = find(face, text)) return {m->advance, m->lineHeight};
  int advance = 0, lineHeight = 0;
  // Taken as unsigned char so that bytes above 127 exceed 126 and are skipped rather than turning
  // negative. 'A' (65) uses glyph 33.
  for (unsigned char c : text) {
    if (c < 32 || c > 126) continue;
    const textMask& g = glyphs[c - 32];
    advance += g.advance;
    lineHeight = std::max(lineHeight, g.lineHeight);
  }
  return {advance, lineHeight};
}

// First moves (x, y) from the corner of the box to that of the coverage, then limits rows and
// columns to those inside the buffer. With x = -5, coverageWidth 12 and width 100, columns 5 to 11
// are stamped, column 5 landing on buffer column 0. A mask entirely outside leaves both ranges or
// one of them empty.
void stampMask(std::span<uint8_t> buffer, int width, int height, int x, int y, const maskView& mask) {
  x += mask.left;
  y += mask.top;
  int r0 = std::max(0, -y), r1 = std::min(mask.coverageHeight, height - y);
  int c0 = std::max(0, -x), c1 = std::min(mask.coverageWidth, width - x);
  for (int r = r0; r < r1; ++r) {
    uint8_t* dst = buffer.data() + size_t(y + r) * width + x;
    const uint8_t* src = mask.coverage + size_t(r) * mask.coverageWidth;
    // The maximum, not the sum, lets neighbouring glyphs overlap without exceeding 255 and makes
    // their order irrelevant.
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

// The advance should be the one measure gives for the same text. The returned view points into
// run, so it holds only until run is next changed.
maskView druneText::composeGlyphs(std::string_view text, int advance, std::vector<uint8_t>& run) const {
  // The run's box, and the rectangle of it the glyphs' coverage takes, which
  // is all the run holds.
  int height = 0, extra = 0;
  int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  int pen = 0;
  for (unsigned char c : text) {
    if (c < 32 || c > 126) continue;
    const textMask& g = glyphs[c - 32];
    height = std::max(height, g.height);
    // The furthest a glyph's box reaches past its own advance, so the last one is not cut off.
    // Advances 20 and 24 with widths 22 and 25 give extra 2 and a width of 46, and the last box
    // ends at 20 + 25 = 45.
    extra = std::max(extra, g.width - g.advance);
    if (g.coverageWidth > 0 && g.coverageHeight > 0) {
      x0 = std::min(x0, pen + g.left), x1 = std::max(x1, pen + g.left + g.coverageWidth);
      y0 = std::min(y0, g.top), y1 = std::max(y1, g.top + g.coverageHeight);
    }
    pen += g.advance;
  }
  const int width = advance + extra;
  if (width <= 0 || height <= 0) return {};
  maskView v = maskView::whole(width, height, nullptr);
  // No glyph had coverage, as with blank text: the box keeps its size but holds nothing.
  if (x0 >= x1) {
    v.coverageWidth = v.coverageHeight = 0;
    return v;
  }
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, width), y1 = std::min(y1, height);
  v.left = x0, v.top = y0, v.coverageWidth = x1 - x0, v.coverageHeight = y1 - y0;
  run.assign(size_t(v.coverageWidth) * v.coverageHeight, 0);
  // The negative offset brings the corner of the covered rectangle to (0, 0) of run.
  stampGlyphs(run, v.coverageWidth, v.coverageHeight, -x0, -y0, text);
  v.coverage = run.data();
  return v;
}

// The texts passed with the title, caption and group faces must equal those in readDruneText, or
// the lookup misses and they are assembled from glyphs instead.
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
    draw({{g.Min.X, g.Min.Y + l.outline().titleTop, g.Dx(), l.scaleY(20), 1}, groupTitles[i], faceGroup, 0x000000, 0});
  }
  draw({l.controlCaption(4, druneTypeLabel), "Type:", faceCaption, white, 15});
  for (int id = 0; id < 9; ++id) {
    // A control with an empty name gets its value alone, in the selector face and without glow;
    // the others get name and value.
    if (!dialNames[id].empty()) {
      draw({l.controlCaption(id, nameBoxes[id]), dialNames[id], faceCaption, white, 15});
      draw({l.controlCaption(id, valueBoxes[id]), panel.captions[id], faceCaption, id == 7 ? cream : white, 15});
    } else {
      draw({l.controlCaption(id, valueBoxes[id]), panel.captions[id], faceSelector, white, 0});
    }
  }
}

}  // namespace bassdrune
