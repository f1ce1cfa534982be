/*
 * Turns a PNG held in memory into 16-bit RGBA by driving libpng's row reader. Decode checks the
 * signature and owns both the read cursor and the picture; decodeInto runs libpng, which pulls
 * bytes through readMemory and reports failure through onError. The error text travels back inside
 * source, because the jump out of libpng carries only a number.
 */
#include "tarvik/pkg/ui/png/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "base/format.h"

namespace tarvik::png {

namespace {

struct source {
  const uint8_t* data;
  size_t size;
  size_t at;
  char message[128];
};

void readMemory(png_structp p, png_bytep out, png_size_t n) {
  auto* s = static_cast<source*>(png_get_io_ptr(p));
  // at never passes size, so the subtraction cannot wrap. With 10 bytes and at = 8, a request for
  // 4 fails because only 2 are left.
  if (n > s->size - s->at) png_error(p, "unexpected end of data");
  std::memcpy(out, s->data + s->at, n);
  s->at += n;
}

void onError(png_structp p, png_const_charp msg) {
  auto* s = static_cast<source*>(png_get_error_ptr(p));
  std::snprintf(s->message, sizeof s->message, "%s", msg ? msg : "decode error");
  // libpng does not expect its error callback to return; the jump lands at the setjmp in
  // decodeInto, which frees both structs.
  png_longjmp(p, 1);
}

void onWarning(png_structp, png_const_charp) {}

// libpng reports errors by jumping back to the setjmp below, so this frame
// holds nothing with a destructor: the picture's storage lives in the caller.
bool decodeInto(source* src, Picture* out) {
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, src, onError, onWarning);
  if (!p) return false;
  png_infop info = png_create_info_struct(p);
  if (!info) {
    png_destroy_read_struct(&p, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, &info, nullptr);
    return false;
  }
  png_set_read_fn(p, src, readMemory);
  png_read_info(p, info);
  png_set_expand(p);  // palette and small greys to 8 bits, transparency to alpha
  png_set_expand_16(p);
  png_set_gray_to_rgb(p);
  png_set_add_alpha(p, 0xFFFF, PNG_FILLER_AFTER);
  png_set_swap(p);  // 16-bit samples in the machine's byte order
  const int passes = png_set_interlace_handling(p);
  png_read_update_info(p, info);
  const png_uint_32 width = png_get_image_width(p, info);
  const png_uint_32 height = png_get_image_height(p, info);
  const size_t rowBytes = png_get_rowbytes(p, info);
  // Four channels of two bytes make 8 bytes per pixel. The buffer below is sized for exactly that,
  // so a longer row would be written past its end.
  if (rowBytes != static_cast<size_t>(width) * 8) png_error(p, "unexpected row layout");
  out->Width = static_cast<int>(width);
  out->Height = static_cast<int>(height);
  out->RGBA.resize(static_cast<size_t>(width) * height * 4);
  auto* rows = reinterpret_cast<png_bytep>(out->RGBA.data());
  for (int pass = 0; pass < passes; pass++) {
    for (png_uint_32 y = 0; y < height; y++) png_read_row(p, rows + y * rowBytes, nullptr);
  }
  png_read_end(p, nullptr);
  png_destroy_read_struct(&p, &info, nullptr);
  return true;
}

}  // namespace

std::expected<Picture, base::Error> Decode(std::span<const uint8_t> bytes) {
  source src{bytes.data(), bytes.size(), 0, {}};
  Picture out;
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    return std::unexpected(base::Error::New("png: not a PNG file"));
  }
  if (!decodeInto(&src, &out)) {
    // The message stays empty when a create call returned null without reaching onError.
    return std::unexpected(base::Errorf("png: %s", src.message[0] ? src.message : "out of memory"));
  }
  return out;
}

}  // namespace tarvik::png
