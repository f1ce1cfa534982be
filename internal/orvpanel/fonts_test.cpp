/*
 * Decodes both compiled-in font files and checks their shape, then feeds damaged copies to
 * readFonts and wrong files to verifyFonts. Damage to the font records is done on the decompressed
 * bytes, which are compressed again, so that the record reader meets it and not the decompressor.
 * Corrupt data shows as a base::Fault, whose message faultOf returns, while a manifest mismatch
 * shows as a returned base::Error.
 */
#include "internal/orvpanel/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/fault.h"
#include "internal/orvpanel/gzip.h"
#include "internal/orvpanel/gzip_test.h"
#include "orvpanel_embed_tahomaColor.h"
#include "orvpanel_embed_tahomaMasks.h"

namespace orvpanel {
namespace {

std::span<const uint8_t> masksFile() { return {tahomaMasks, tahomaMasksSize}; }
std::span<const uint8_t> colorFile() { return {tahomaColor, tahomaColorSize}; }

// An empty result means that the data decoded. Exceptions other than base::Fault pass through and
// fail the test.
std::string faultOf(std::span<const uint8_t> data, int channels) {
  try {
    readFonts(data, channels);
  } catch (const base::Fault& f) {
    return f.Message();
  }
  return "";
}

TEST(Fonts, BothFilesDecodeWithTheirHeightsGlyphsAndChunks) {
  const int heights[2][3] = {{64, 77, 83}, {129, 154, 168}};
  for (int channels : {1, 3}) {
    const captionFontSet& set = channels == 1 ? captionFonts() : colorFonts();
    for (int d = 0; d < 2; ++d) {
      for (int i = 0; i < 3; ++i) {
        const captionFont& f = set.fonts[d][i];
        SCOPED_TRACE(testing::Message() << "channels " << channels << " density " << d << " font " << i);
        EXPECT_EQ(f.height, heights[d][i]);
        EXPECT_EQ(f.channels, channels);
        // Chunks are kept in a map by text, so equal sizes also prove that no text occurs twice
        // within a font.
        ASSERT_EQ(f.chunks.size(), captionChunks()[i].size());
        for (const auto& [text, g] : f.chunks) {
          EXPECT_GT(g.advance, 0) << text;
          EXPECT_EQ(g.pixels.size(), size_t(f.height) * (g.advance + 16) * channels);
        }
        int glyphs = 0;
        for (int c = 0; c < 256; ++c) {
          // An advance of 0 marks a slot the file did not fill.
          if (f.glyphs[c].advance == 0) continue;
          ++glyphs;
          EXPECT_NE(captionGlyphChars.find(char(c)), std::string_view::npos);
        }
        // 75 is the length of captionGlyphChars: 26 capitals, 26 small letters, 10 digits and 13
        // others. Fonts 0 and 2 have chunks only.
        EXPECT_EQ(glyphs, i == 1 ? 75 : 0);
      }
      const captionFont& f1 = set.fonts[d][1];
      // colour files give the minus sign the advance of the plus
      EXPECT_EQ(f1.glyphs['-'].drawAdvance, channels == 3 ? f1.glyphs['+'].advance : f1.glyphs['-'].advance);
      EXPECT_GT(f1.glyphs[0xB5].advance, 0);
      EXPECT_EQ(f1.chunks.count(" \xB5s"), 1u);
    }
  }
  // mask pixels are 0 or 1 and a chunk has ink
  const captionGlyph& g = captionFonts().fonts[0][2].chunks.at("Threshold");
  EXPECT_TRUE(std::all_of(g.pixels.begin(), g.pixels.end(), [](uint8_t p) { return p <= 1; }));
  EXPECT_GT(std::count(g.pixels.begin(), g.pixels.end(), 1), 100);
  EXPECT_EQ(&captionFonts(), &captionFonts());
}

TEST(Fonts, CorruptDataIsAFault) {
  const std::vector<uint8_t> raw = Gunzip(masksFile(), "test");
  std::vector<uint8_t> trailing = raw;
  trailing.push_back(0);
  // All records read well here, and the one byte left over trips the check at the end of
  // readFonts.
  EXPECT_EQ(faultOf(Gzip(trailing), 1), "invalid ORV caption data");

  std::vector<uint8_t> shortened(raw.begin(), raw.end() - 1);
  // The last chunk's pixels are now one byte short, so the reader's length check fires.
  EXPECT_EQ(faultOf(Gzip(shortened), 1), "orvpanel: caption data ends inside a record");
  // the mask file read as colour does not fit the format
  EXPECT_NE(faultOf(masksFile(), 3), "");

  std::vector<uint8_t> cut(masksFile().begin(), masksFile().begin() + 1000);
  // This cut is in the compressed stream, so the fault comes from Gunzip, before any record is
  // read.
  EXPECT_NE(faultOf(cut, 1), "");
  const uint8_t junk[] = {1, 2, 3, 4};
  EXPECT_NE(faultOf(junk, 1), "");
}

TEST(Fonts, StartupCheckAcceptsTheCompiledInFilesAndRejectsOthers) {
  EXPECT_FALSE(StartupError()) << StartupError().Text();
  EXPECT_FALSE(verifyFonts(masksFile(), colorFile()));

  // The colour file is intact but stands in the place of the masks, and the error must name the
  // masks' staged path. rfind from position 0 matches only at the start of the text.
  base::Error err = verifyFonts(colorFile(), colorFile());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text().rfind("fontstore: staged internal/orvpanel/assets/fonts/tahoma-masks.gz does not match "
                             "FONTS.md (size ",
                             0),
            0u)
      << err.Text();

  std::vector<uint8_t> color(colorFile().begin(), colorFile().end());
  // One flipped bit leaves the size as it was, so only the digest can tell.
  color.back() ^= 1;
  err = verifyFonts(masksFile(), color);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Text().find("tahoma-color.gz does not match FONTS.md (size " + std::to_string(color.size())),
            std::string::npos);
}

TEST(Fonts, WindowMenuPictureIsAPNG) {
  auto png = windowMenuPicture();
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
  EXPECT_EQ(png[2], 'N');
  EXPECT_EQ(png[3], 'G');
}

}  // namespace
}  // namespace orvpanel
