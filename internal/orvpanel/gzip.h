// gzip decompression of the data compiled into the module (caption fonts,
// caption and menu texts). That data is part of the program, so data that
// does not decompress is a fault, not an error.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orvpanel {

// The whole gzip stream decompressed. A stream that is corrupt or ends early
// is the fault "<what>: <reason>".
std::vector<uint8_t> Gunzip(std::span<const uint8_t> compressed, std::string_view what);

}  // namespace orvpanel
