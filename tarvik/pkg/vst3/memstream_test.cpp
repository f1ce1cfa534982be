#include "tarvik/pkg/vst3/memstream.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tarvik::vst3 {
namespace {

struct StreamPtr {
  MemoryStream* s;
  explicit StreamPtr(bool seekable = true) : s(NewMemoryStream(seekable)) {}
  ~StreamPtr() {
    if (s != nullptr) MemoryStreamRelease(s);
  }
  MemoryStream* operator->() { return s; }
};

TEST(MemoryStreamTest, GrowthFollowsTheDoublingRule) {
  StreamPtr m;
  std::vector<uint8_t> data(100, 7);
  int32_t written = -1;
  ASSERT_EQ(MemoryStreamWrite(m.s, data.data(), 10, &written), abi::kResultOk);
  EXPECT_EQ(written, 10);
  EXPECT_EQ(m->capacity, 64);
  EXPECT_EQ(m->size, 10);

  ASSERT_EQ(MemoryStreamSeek(m.s, 60, abi::kIBSeekSet, nullptr), abi::kResultOk);
  ASSERT_EQ(MemoryStreamWrite(m.s, data.data(), 100, nullptr), abi::kResultOk);
  EXPECT_EQ(m->capacity, 256);
  EXPECT_EQ(m->size, 160);
  // The gap between the first write and position 60 reads as zeros.
  for (int i = 10; i < 60; ++i) EXPECT_EQ(m->data[i], 0) << i;
  for (int64_t i = m->size; i < m->capacity; ++i) ASSERT_EQ(m->data[i], 0) << i;
}

TEST(MemoryStreamTest, WritingBeyondTheEndLeavesAZeroGap) {
  StreamPtr m;
  std::vector<uint8_t> data(100, 0xAB);
  ASSERT_EQ(MemoryStreamWrite(m.s, data.data(), 100, nullptr), abi::kResultOk);
  int64_t at = -1;
  ASSERT_EQ(MemoryStreamSeek(m.s, 200, abi::kIBSeekSet, &at), abi::kResultOk);
  EXPECT_EQ(at, 200);
  uint8_t one = 1;
  ASSERT_EQ(MemoryStreamWrite(m.s, &one, 1, nullptr), abi::kResultOk);
  EXPECT_EQ(m->size, 201);
  for (int i = 100; i < 200; ++i) ASSERT_EQ(m->data[i], 0) << i;
  EXPECT_EQ(m->data[200], 1);
}

TEST(MemoryStreamTest, ReadCopiesWhatIsThere) {
  StreamPtr m;
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  MemoryStreamWrite(m.s, data, 5, nullptr);
  MemoryStreamSeek(m.s, 3, abi::kIBSeekSet, nullptr);
  uint8_t out[8] = {};
  int32_t got = -1;
  ASSERT_EQ(MemoryStreamRead(m.s, out, 8, &got), abi::kResultOk);
  EXPECT_EQ(got, 2);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 5);
  ASSERT_EQ(MemoryStreamRead(m.s, out, 8, &got), abi::kResultOk);
  EXPECT_EQ(got, 0);
  // Past the end there is nothing to read, and that is no error either.
  MemoryStreamSeek(m.s, 50, abi::kIBSeekSet, nullptr);
  ASSERT_EQ(MemoryStreamRead(m.s, out, 8, &got), abi::kResultOk);
  EXPECT_EQ(got, 0);
}

TEST(MemoryStreamTest, BadArguments) {
  StreamPtr m;
  uint8_t b[4] = {};
  EXPECT_EQ(MemoryStreamRead(nullptr, b, 4, nullptr), abi::kInvalidArgument);
  EXPECT_EQ(MemoryStreamRead(m.s, b, -1, nullptr), abi::kInvalidArgument);
  EXPECT_EQ(MemoryStreamRead(m.s, nullptr, 1, nullptr), abi::kInvalidArgument);
  EXPECT_EQ(MemoryStreamWrite(nullptr, b, 4, nullptr), abi::kInvalidArgument);
  EXPECT_EQ(MemoryStreamWrite(m.s, b, -1, nullptr), abi::kInvalidArgument);
  EXPECT_EQ(MemoryStreamWrite(m.s, nullptr, 1, nullptr), abi::kInvalidArgument);
  EXPECT_EQ(MemoryStreamSeek(m.s, -1, abi::kIBSeekSet, nullptr), abi::kInvalidArgument);
  EXPECT_EQ(MemoryStreamSeek(m.s, -1, abi::kIBSeekEnd, nullptr), abi::kInvalidArgument);
  EXPECT_EQ(MemoryStreamSeek(m.s, 0, 3, nullptr), abi::kInvalidArgument);
  MemoryStreamSeek(m.s, 10, abi::kIBSeekSet, nullptr);
  EXPECT_EQ(MemoryStreamSeek(m.s, std::numeric_limits<int64_t>::max(), abi::kIBSeekCur, nullptr), abi::kInvalidArgument);
  EXPECT_EQ(MemoryStreamTell(m.s, nullptr), abi::kInvalidArgument);
  EXPECT_EQ(MemoryStreamAddRef(nullptr), 0u);
  EXPECT_EQ(MemoryStreamRelease(nullptr), 0u);
}

TEST(MemoryStreamTest, WriteAtAPositionThatWouldWrapIsOutOfMemory) {
  StreamPtr m;
  ASSERT_EQ(MemoryStreamSeek(m.s, std::numeric_limits<int64_t>::max() - 1, abi::kIBSeekSet, nullptr), abi::kResultOk);
  uint8_t b[4] = {};
  EXPECT_EQ(MemoryStreamWrite(m.s, b, 4, nullptr), abi::kOutOfMemory);
  EXPECT_EQ(m->size, 0);
  EXPECT_EQ(m->data, nullptr);
}

TEST(MemoryStreamTest, HugeGrowthIsOutOfMemoryWithoutChange) {
  StreamPtr m;
  ASSERT_EQ(MemoryStreamSeek(m.s, int64_t{1} << 50, abi::kIBSeekSet, nullptr), abi::kResultOk);
  uint8_t b = 1;
  EXPECT_EQ(MemoryStreamWrite(m.s, &b, 1, nullptr), abi::kOutOfMemory);
  EXPECT_EQ(m->capacity, 0);
}

TEST(MemoryStreamTest, NonSeekableRefusesSeekAndTell) {
  StreamPtr m(false);
  int64_t pos = 0;
  EXPECT_EQ(MemoryStreamSeek(m.s, 0, abi::kIBSeekSet, nullptr), abi::kNotImplemented);
  EXPECT_EQ(MemoryStreamTell(m.s, &pos), abi::kNotImplemented);
}

TEST(MemoryStreamTest, InterfaceFaceAndCounting) {
  StreamPtr m;
  abi::IBStream* s = AsIBStream(m.s);
  void* obj = nullptr;
  ASSERT_EQ(s->lpVtbl->queryInterface(s, abi::IBStream_iid.data(), &obj), abi::kResultOk);
  EXPECT_EQ(obj, s);
  EXPECT_EQ(m->refCount, 2u);
  obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(s->lpVtbl->queryInterface(s, abi::IComponent_iid.data(), &obj), abi::kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(s->lpVtbl->queryInterface(s, nullptr, &obj), abi::kInvalidArgument);
  EXPECT_EQ(s->lpVtbl->release(s), 1u);

  const uint8_t data[3] = {9, 8, 7};
  int32_t n = 0;
  ASSERT_EQ(s->lpVtbl->write(s, const_cast<uint8_t*>(data), 3, &n), abi::kResultOk);
  int64_t pos = 0;
  ASSERT_EQ(s->lpVtbl->tell(s, &pos), abi::kResultOk);
  EXPECT_EQ(pos, 3);
}

}  // namespace
}  // namespace tarvik::vst3
