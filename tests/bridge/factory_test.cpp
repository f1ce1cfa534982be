// The factory as a host sees it: vendor record, class list, instance creation.

#include <algorithm>
#include <cstring>

#include "tarvik/pkg/plugin/cbridge/bridge.h"
#include "tests/bridge/support.h"

namespace bridgetest {
namespace {

using tarvik::testhost::FromChar8;
using tarvik::testhost::StderrCapture;

// Calls the factory through its C function tables, as a host does, and checks result codes, record
// bytes, out pointers and reference counts. The read-only tests go from the basic records to the
// fuller ones reached by querying for a later factory interface, and the last tests create
// instances from class IDs. The factory is one counted object shared by these tests, so each must
// give back the references it takes. Records and out pointers are often preset to junk first, so
// that a zero or null found afterwards must have been written by the call.
TEST(FactoryTest, FactoryInfo) {
  abi::PFactoryInfo info;
  // With 0xAA in place beforehand, the empty e-mail and the zero at vendor[63] can pass only if
  // the call wrote them.
  std::memset(&info, 0xAA, sizeof info);
  ASSERT_EQ(Factory()->lpVtbl->getFactoryInfo(Factory(), &info), abi::kResultOk);
  EXPECT_EQ(FromChar8(info.vendor, 64), "Tarvik Test Works");
  EXPECT_EQ(FromChar8(info.url, 256), "https://tarvik-test.example");
  EXPECT_EQ(FromChar8(info.email, 128), "");  // an empty e-mail stays empty
  EXPECT_EQ(info.flags, abi::kUnicode);
  EXPECT_EQ(info.vendor[63], 0);
  EXPECT_EQ(Factory()->lpVtbl->getFactoryInfo(Factory(), nullptr), abi::kInvalidArgument);
}

TEST(FactoryTest, ClassInfo) {
  ASSERT_EQ(Factory()->lpVtbl->countClasses(Factory()), 3);
  abi::PClassInfo info;
  ASSERT_EQ(Factory()->lpVtbl->getClassInfo(Factory(), 0, &info), abi::kResultOk);
  EXPECT_EQ(std::memcmp(info.cid, ProbeCID().data(), 16), 0);
  EXPECT_EQ(info.cardinality, 2147483647);
  EXPECT_EQ(FromChar8(info.category, 32), "Audio Module Class");
  // "Audio Module Class" is 18 characters long, so bytes 18 to 31 of the 32-byte field must be
  // padding zeros, not just one terminator.
  for (int i = 18; i < 32; ++i) EXPECT_EQ(info.category[i], 0);
  EXPECT_EQ(FromChar8(info.name, 64), "Tarvik Test");

  // A two-byte character on bytes 63 and 64 of the name is left out whole.
  ASSERT_EQ(Factory()->lpVtbl->getClassInfo(Factory(), 2, &info), abi::kResultOk);
  // The name is compared by length because the cut matters: 62 letters plus a two-byte character
  // make 64 bytes, which leaves no room for the terminator. Keeping only the first byte would fit
  // but end the name in broken UTF-8, so bytes 62 and 63 must both be zero.
  EXPECT_EQ(std::string(info.name, 62), std::string(62, 'n'));
  EXPECT_EQ(info.name[62], 0);
  EXPECT_EQ(info.name[63], 0);
}

TEST(FactoryTest, ClassInfoOutOfRangeIsZeroedAndRefused) {
  // With three classes the valid indexes are 0 to 2, so 3 is the first one past the end. The
  // negative index catches a check of the upper bound alone.
  for (int32_t index : {3, -1, 1 << 30}) {
    abi::PClassInfo info;
    std::memset(&info, 0x55, sizeof info);
    EXPECT_EQ(Factory()->lpVtbl->getClassInfo(Factory(), index, &info), abi::kResultFalse) << index;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
    // ASSERT rather than EXPECT, so a record left untouched reports its first wrong byte instead
    // of one failure per byte.
    for (size_t i = 0; i < sizeof info; ++i) ASSERT_EQ(bytes[i], 0) << index << " byte " << i;
  }
  EXPECT_EQ(Factory()->lpVtbl->getClassInfo(Factory(), 0, nullptr), abi::kInvalidArgument);
}

TEST(FactoryTest, QueryInterface) {
  abi::IPluginFactory* f = Factory();
  // Reads the count without changing it. The cast holds only while the interface sits at the very
  // start of the bridge's PluginFactory, so that both share one address.
  auto count = [](abi::IPluginFactory* f) { return reinterpret_cast<tarvik::cbridge::PluginFactory*>(f)->refCount.load(); };
  // The fixture and other holders may already own references, so the checks are relative to this
  // starting count.
  const int32_t before = count(f);
  // The one factory object is each of its faces, with one reference added.
  for (const abi::IID* iid :
       {&abi::FUnknown_iid, &abi::IPluginFactory_iid, &abi::IPluginFactory2_iid, &abi::IPluginFactory3_iid}) {
    void* obj = nullptr;
    ASSERT_EQ(f->lpVtbl->queryInterface(f, iid->data(), &obj), abi::kResultOk);
    EXPECT_EQ(obj, f);
    // The release below undoes this reference, so each pass starts from the same count again.
    EXPECT_EQ(count(f), before + 1);
    f->lpVtbl->release(f);
  }
  // A non-null start value shows that a refused query clears the out pointer, so a host that
  // ignores the result code does not go on to use an old one.
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(f->lpVtbl->queryInterface(f, abi::IComponent_iid.data(), &obj), abi::kNoInterface);
  EXPECT_EQ(obj, nullptr);
  obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(f->lpVtbl->queryInterface(f, nullptr, &obj), abi::kInvalidArgument);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(f->lpVtbl->queryInterface(f, abi::FUnknown_iid.data(), nullptr), abi::kInvalidArgument);
  // Neither the refused queries nor the one without an out pointer may leave a reference behind;
  // one leaked here would keep the factory from being freed at its last release.
  EXPECT_EQ(count(f), before);
}

// The full class records carry what the basic one leaves out: sub-categories,
// vendor (the factory's when the class names none), version and the interface
// version followed; texts are cut as the basic record cuts them.
TEST(FactoryTest, FullClassRecords) {
  // Query hands over a reference of its own, which the Release at the end of the test gives back.
  auto* f3 = static_cast<abi::IPluginFactory3*>(tarvik::testhost::Query(Factory(), abi::IPluginFactory3_iid));
  ASSERT_NE(f3, nullptr);
  struct Want {
    std::array<uint8_t, 16> cid;
    std::string name, subCategories, vendor, version;
  };
  // The order is the registration order, since the loop uses the position as the class index. The
  // third name is the 8-bit form, already cut to 62 bytes; the UTF-16 check adds the missing
  // character back.
  const Want wants[] = {
      {ProbeCID(), "Tarvik Test", "Fx|Test", "Tarvik Test Works", "0.1.0"},
      {PlainCID(), "Tarvik Plain", "", "Tarvik Test Works", "0.1.0"},
      {BadProgramsCID(), std::string(62, 'n'), "", "Tarvik Test Works", "0.1.0"},
  };
  for (int32_t i = 0; i < 3; ++i) {
    const Want& w = wants[i];
    abi::PClassInfo2 info;
    std::memset(&info, 0x55, sizeof info);
    ASSERT_EQ(f3->lpVtbl->getClassInfo2(f3, i, &info), abi::kResultOk);
    EXPECT_EQ(std::memcmp(info.cid, w.cid.data(), 16), 0) << i;
    EXPECT_EQ(info.cardinality, abi::kManyInstances);
    EXPECT_EQ(FromChar8(info.category, 32), "Audio Module Class");
    EXPECT_EQ(FromChar8(info.name, 64), w.name) << i;
    EXPECT_EQ(info.classFlags, 0u);
    EXPECT_EQ(FromChar8(info.subCategories, 128), w.subCategories) << i;
    EXPECT_EQ(FromChar8(info.vendor, 64), w.vendor) << i;
    EXPECT_EQ(FromChar8(info.version, 64), w.version) << i;
    EXPECT_EQ(FromChar8(info.sdkVersion, 64), "VST 3.7.0");
    EXPECT_EQ(info.sdkVersion[63], 0);

    // Name, vendor and versions are UTF-16 in this record, while category and sub-categories stay
    // 8-bit. The accented character takes one UTF-16 unit, so 62 + 1 units and a terminator fit
    // into 64.
    abi::PClassInfoW wide;
    std::memset(&wide, 0x55, sizeof wide);
    ASSERT_EQ(f3->lpVtbl->getClassInfoUnicode(f3, i, &wide), abi::kResultOk);
    EXPECT_EQ(std::memcmp(wide.cid, w.cid.data(), 16), 0) << i;
    EXPECT_EQ(wide.cardinality, abi::kManyInstances);
    EXPECT_EQ(FromChar8(wide.category, 32), "Audio Module Class");
    // The UTF-16 name has room for the character the 8-bit one had to leave out.
    EXPECT_EQ(tarvik::testhost::FromUTF16(wide.name, 64), i == 2 ? w.name + "\xC3\xA9" : w.name) << i;
    EXPECT_EQ(wide.classFlags, 0u);
    EXPECT_EQ(FromChar8(wide.subCategories, 128), w.subCategories) << i;
    EXPECT_EQ(tarvik::testhost::FromUTF16(wide.vendor, 64), w.vendor) << i;
    EXPECT_EQ(tarvik::testhost::FromUTF16(wide.version, 64), w.version) << i;
    EXPECT_EQ(tarvik::testhost::FromUTF16(wide.sdkVersion, 64), "VST 3.7.0");
    // "VST 3.7.0" has nine characters, so unit 9 is the terminator and unit 63 shows that the
    // padding reaches the end of the field.
    EXPECT_EQ(wide.sdkVersion[9], u'\0');
    EXPECT_EQ(wide.sdkVersion[63], u'\0');
  }
  // Outside the list: refused with a zeroed record, as the basic record is.
  for (int32_t index : {3, -1}) {
    abi::PClassInfo2 info;
    std::memset(&info, 0x55, sizeof info);
    EXPECT_EQ(f3->lpVtbl->getClassInfo2(f3, index, &info), abi::kResultFalse);
    abi::PClassInfoW wide;
    std::memset(&wide, 0x55, sizeof wide);
    EXPECT_EQ(f3->lpVtbl->getClassInfoUnicode(f3, index, &wide), abi::kResultFalse);
    const auto* a = reinterpret_cast<const unsigned char*>(&info);
    const auto* b = reinterpret_cast<const unsigned char*>(&wide);
    EXPECT_TRUE(std::all_of(a, a + sizeof info, [](unsigned char c) { return c == 0; })) << index;
    EXPECT_TRUE(std::all_of(b, b + sizeof wide, [](unsigned char c) { return c == 0; })) << index;
  }
  // Index 0 is valid, so the null record is the only thing left to refuse.
  EXPECT_EQ(f3->lpVtbl->getClassInfo2(f3, 0, nullptr), abi::kInvalidArgument);
  EXPECT_EQ(f3->lpVtbl->getClassInfoUnicode(f3, 0, nullptr), abi::kInvalidArgument);
  EXPECT_EQ(f3->lpVtbl->setHostContext(f3, nullptr), abi::kResultOk);
  tarvik::testhost::Release(f3);
}

TEST(FactoryTest, OneSharedFactoryFreedAtItsLastRelease) {
  Module& m = TestModule();
  // Drops the reference the module fixture holds. Without this the first getFactory below would
  // find the existing object and the count would not start at 1.
  m.ReleaseFactory();
  auto count = [](abi::IPluginFactory* f) { return reinterpret_cast<tarvik::cbridge::PluginFactory*>(f)->refCount.load(); };
  abi::IPluginFactory* a = m.getFactory();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(count(a), 1);
  abi::IPluginFactory* b = m.getFactory();
  EXPECT_EQ(a, b);
  EXPECT_EQ(count(a), 2);
  EXPECT_EQ(a->lpVtbl->release(a), 1u);
  // From here a and b both dangle, so their count must not be read again.
  EXPECT_EQ(b->lpVtbl->release(b), 0u);  // freed
  // The address is not compared with the old one, because a new object may land in the freed
  // memory. A count of 1 and a working class list are what show a usable factory.
  abi::IPluginFactory* again = m.getFactory();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(count(again), 1);  // a fresh factory
  EXPECT_EQ(again->lpVtbl->countClasses(again), 3);
  again->lpVtbl->release(again);
}

TEST(FactoryTest, CreateInstanceArguments) {
  abi::IPluginFactory* f = Factory();
  const auto probe = ProbeCID();
  // A well-formed ID that belongs to no registered class, so the lookup fails rather than the
  // argument check. The IDs are 16 raw bytes; the cast to const char* does not make them strings.
  const auto unknown = ClassID("example.nobody");
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(f->lpVtbl->createInstance(f, reinterpret_cast<const char*>(unknown.data()), abi::IComponent_iid.data(), &obj),
            abi::kNoInterface);
  EXPECT_EQ(obj, nullptr);
  obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(f->lpVtbl->createInstance(f, reinterpret_cast<const char*>(probe.data()), nullptr, &obj),
            abi::kInvalidArgument);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(f->lpVtbl->createInstance(f, nullptr, abi::IComponent_iid.data(), &obj), abi::kInvalidArgument);
  EXPECT_EQ(f->lpVtbl->createInstance(f, reinterpret_cast<const char*>(probe.data()), abi::IComponent_iid.data(), nullptr),
            abi::kInvalidArgument);
  // An interface the instance does not have destroys it again.
  obj = reinterpret_cast<void*>(1);
  // The class exists and only the interface is missing, so the refusal comes from the query rather
  // than from the class lookup.
  EXPECT_EQ(f->lpVtbl->createInstance(f, reinterpret_cast<const char*>(probe.data()), abi::IConnectionPoint_iid.data(),
                                      &obj),
            abi::kNoInterface);
  EXPECT_EQ(obj, nullptr);
}

TEST(FactoryTest, CreateInstanceForEachFace) {
  abi::IPluginFactory* f = Factory();
  const auto probe = ProbeCID();
  for (const abi::IID* iid : {&abi::IComponent_iid, &abi::IAudioProcessor_iid, &abi::IEditController_iid,
                              &abi::FUnknown_iid, &abi::IUnitInfo_iid, &abi::IMidiMapping_iid}) {
    void* obj = nullptr;
    ASSERT_EQ(f->lpVtbl->createInstance(f, reinterpret_cast<const char*>(probe.data()), iid->data(), &obj),
              abi::kResultOk);
    // The face answers its own interface, and the host holds exactly one reference.
    void* same = tarvik::testhost::Query(obj, *iid);
    // Creation leaves one reference and the query adds a second. Releasing the queried one brings
    // the count to 1 and the next release to 0, which would fail if createInstance had kept a
    // reference for itself.
    EXPECT_EQ(same, obj);
    tarvik::testhost::Release(same);
    EXPECT_EQ(tarvik::testhost::Release(obj), 0u);
  }
}

TEST(FactoryTest, InvalidProgramListFailsCreationWithALogLine) {
  // The capture must be in place before createInstance, which writes the log line while it runs.
  // The class still appears in the class list: its program list is refused at creation, not at
  // registration.
  StderrCapture err;
  const auto cid = BadProgramsCID();
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(Factory()->lpVtbl->createInstance(Factory(), reinterpret_cast<const char*>(cid.data()),
                                              abi::IComponent_iid.data(), &obj),
            abi::kNoInterface);
  EXPECT_EQ(obj, nullptr);
  // Comparing the whole text also rules out a second log line.
  EXPECT_EQ(err.Text(), "tarvik: invalid factory program list: invalid argument\n");
}

}  // namespace
}  // namespace bridgetest
