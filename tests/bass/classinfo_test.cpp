// The full class record hosts file the plug-in by: what the basic record
// says, plus sub-categories, vendor, version and the interface version, in
// both the 8-bit and the UTF-16 form. The class identifier is the one every
// saved session and preset refers to.

#include <cstring>

#include "tests/bass/support.h"

namespace basstest {
namespace {

using tarvik::testhost::FromChar8;
using tarvik::testhost::FromUTF16;
using tarvik::testhost::HexID;

TEST(ClassInfo, FullRecordFilesTheClassAsADynamicsEffectVersionOne) {
  abi::IPluginFactory* f = Factory();
  ASSERT_NE(f, nullptr);
  abi::PClassInfo basic{};
  ASSERT_EQ(f->lpVtbl->getClassInfo(f, 0, &basic), abi::kResultOk);
  EXPECT_EQ(HexID(basic.cid), "A158406F3339487AA2601A76DA3159FB");

  auto* f2 = static_cast<abi::IPluginFactory2*>(tarvik::testhost::Query(f, abi::IPluginFactory2_iid));
  auto* f3 = static_cast<abi::IPluginFactory3*>(tarvik::testhost::Query(f, abi::IPluginFactory3_iid));
  ASSERT_NE(f2, nullptr);
  ASSERT_NE(f3, nullptr);
  abi::PClassInfo2 full{};
  ASSERT_EQ(f2->lpVtbl->getClassInfo2(f2, 0, &full), abi::kResultOk);
  EXPECT_EQ(std::memcmp(full.cid, basic.cid, 16), 0);
  EXPECT_EQ(full.cardinality, basic.cardinality);
  EXPECT_EQ(FromChar8(full.category, sizeof full.category), "Audio Module Class");
  EXPECT_EQ(FromChar8(full.name, sizeof full.name), "Bass Drune");
  EXPECT_EQ(FromChar8(full.subCategories, sizeof full.subCategories), "Fx|Dynamics");
  EXPECT_EQ(FromChar8(full.vendor, sizeof full.vendor), "Orvane");
  EXPECT_EQ(FromChar8(full.version, sizeof full.version), "1.0.0");
  EXPECT_EQ(FromChar8(full.sdkVersion, sizeof full.sdkVersion), "VST 3.7.0");
  EXPECT_EQ(full.classFlags, 0u);

  abi::PClassInfoW wide{};
  ASSERT_EQ(f3->lpVtbl->getClassInfoUnicode(f3, 0, &wide), abi::kResultOk);
  EXPECT_EQ(std::memcmp(wide.cid, basic.cid, 16), 0);
  EXPECT_EQ(FromUTF16(wide.name, 64), "Bass Drune");
  EXPECT_EQ(FromChar8(wide.subCategories, sizeof wide.subCategories), "Fx|Dynamics");
  EXPECT_EQ(FromUTF16(wide.vendor, 64), "Orvane");
  EXPECT_EQ(FromUTF16(wide.version, 64), "1.0.0");
  EXPECT_EQ(FromUTF16(wide.sdkVersion, 64), "VST 3.7.0");
  tarvik::testhost::Release(f3);
  tarvik::testhost::Release(f2);

  // An instance made from the record's identifier is the plug-in.
  BassInstance in;
  EXPECT_TRUE(in.Ok());
}

}  // namespace
}  // namespace basstest
