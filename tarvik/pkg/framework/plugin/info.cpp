/*
 * Turns a plug-in's ID text into a 16-byte identifier through MD5; the check for an empty ID is
 * separate, and UID does not make it.
 */
#include "tarvik/pkg/framework/plugin/info.h"

#include <nettle/md5.h>

namespace tarvik::plugin {

const base::Error ErrEmptyPluginID = base::Error::New("plugin ID cannot be empty");

base::Error ValidateUID(const Info& info) {
  if (info.ID.empty()) return ErrEmptyPluginID;
  return {};
}

std::array<uint8_t, 16> UID(const Info& info) {
  std::array<uint8_t, 16> id{};
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, info.ID.size(), reinterpret_cast<const uint8_t*>(info.ID.data()));
  md5_digest(&ctx, id.size(), id.data());
  // Keeps the low four bits and sets the version above them: 0xb6 becomes 0x46.
  id[6] = static_cast<uint8_t>((id[6] & uuidVersionMask) | uuidVersion4);
  id[8] = static_cast<uint8_t>((id[8] & uuidVariantMask) | uuidVariant);
  return id;
}

}  // namespace tarvik::plugin
