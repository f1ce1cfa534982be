// The description every plug-in class gives of itself, and the class
// identifier derived from it.
//
// This directory and tarvik/pkg/plugin share the namespace tarvik::plugin:
// both are the framework's "plugin" package, split so that the description
// and its identifier rule can be used without the host bridge.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/error.h"

namespace tarvik::plugin {

struct Info {
  std::string ID;        // stable reverse-domain identifier; the class identifier is derived from it
  std::string Name;      // class name shown by the host
  std::string Version;   // plug-in version text
  std::string Vendor;    // vendor name
  std::string Category;  // sub-category text
};

// Bits that turn a digest into a version 4, variant 1 identifier.
inline constexpr uint8_t uuidVersionMask = 15;
inline constexpr uint8_t uuidVersion4 = 64;
inline constexpr uint8_t uuidVariantMask = 63;
inline constexpr uint8_t uuidVariant = 128;

extern const base::Error ErrEmptyPluginID;  // "plugin ID cannot be empty"

// "plugin ID cannot be empty" when info.ID is empty.
base::Error ValidateUID(const Info& info);

// The 16-byte class identifier of info.ID: its MD5 digest with byte 6 marked
// as version 4 and byte 8 as variant 1. The same ID gives the same identifier
// on every build and machine.
std::array<uint8_t, 16> UID(const Info& info);

}  // namespace tarvik::plugin
