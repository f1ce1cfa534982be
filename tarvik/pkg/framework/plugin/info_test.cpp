/*
 * Checks that the identifier depends on the ID text alone and carries fixed version and variant
 * bits, and that validation refuses an empty ID.
 */
#include "tarvik/pkg/framework/plugin/info.h"

#include <gtest/gtest.h>

namespace tarvik::plugin {
namespace {

Info withID(const char* id) {
  Info info;
  info.ID = id;
  return info;
}

TEST(UIDTest, OneByteIdentifierGivesAdjustedDigest) {
  // MD5("a") = 0cc175b9c0f1b6a831c399e269772661; byte 6 b6 -> 46, byte 8 31 -> b1.
  const std::array<uint8_t, 16> want = {0x0c, 0xc1, 0x75, 0xb9, 0xc0, 0xf1, 0x46, 0xa8,
                                        0xb1, 0xc3, 0x99, 0xe2, 0x69, 0x77, 0x26, 0x61};
  EXPECT_EQ(UID(withID("a")), want);
}

TEST(UIDTest, VersionAndVariantBitsAlwaysSet) {
  // UID accepts the empty ID as well, since only ValidateUID refuses it.
  for (const char* id : {"", "x", "com.example.one", "com.example.two", "\xc3\xa9t\xc3\xa9"}) {
    auto uid = UID(withID(id));
    // The top four bits of byte 6 hold the version, 0100, and the top two of byte 8 the variant,
    // 10.
    EXPECT_EQ(uid[6] >> 4, 4) << id;
    EXPECT_EQ(uid[8] >> 6, 2) << id;
  }
  // A different Name with the same ID must not change the identifier.
  EXPECT_EQ(UID(withID("com.example.one")), [] {
    Info other = withID("com.example.one");
    other.Name = "other";
    return UID(other);
  }());
  EXPECT_NE(UID(withID("com.example.one")), UID(withID("com.example.two")));
}

TEST(ValidateUIDTest, EmptyIDIsRejected) {
  base::Error err = ValidateUID(Info{});
  EXPECT_TRUE(base::Is(err, ErrEmptyPluginID));
  EXPECT_EQ(err.Text(), "plugin ID cannot be empty");
  EXPECT_FALSE(ValidateUID(withID("a")));
}

}  // namespace
}  // namespace tarvik::plugin
