/*
 * Decompresses a gzip stream held in memory, 64 KiB at a time, and raises a fault when it is
 * damaged or cut short.
 */
#include "internal/orvpanel/gzip.h"

#include <zlib.h>

#include <string>

#include "base/fault.h"

namespace orvpanel {

std::vector<uint8_t> Gunzip(std::span<const uint8_t> in, std::string_view what) {
  auto fail = [&](std::string_view reason) { base::Panic(std::string(what) + ": " + std::string(reason)); };
  z_stream z{};
  // 15 is the largest window; adding 16 makes zlib accept only a gzip header.
  if (inflateInit2(&z, 15 + 16) != Z_OK) fail("cannot start decompression");
  std::vector<uint8_t> out;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  uint8_t buf[1 << 16];
  while (rc != Z_STREAM_END) {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      const std::string reason = z.msg ? z.msg : "truncated data";
      inflateEnd(&z);
      fail(reason);
    }
    out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    // Input used up with room left in the buffer means the stream wants bytes that do not exist.
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
      inflateEnd(&z);
      fail("truncated data");
    }
  }
  inflateEnd(&z);
  return out;
}

}  // namespace orvpanel
