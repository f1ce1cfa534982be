// Large blocks allocated within a scope have pages of their own, and their
// pages are gone from the process as soon as the block is deleted.
#include "tarvik/pkg/ui/pages/pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace tarvik::pages {
namespace {

// Whether the page at p is mapped in this process.
bool mapped(const void* p) {
  void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t{4095});
  return msync(page, 1, MS_ASYNC) == 0 || errno != ENOMEM;
}

class PagesTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!Supported()) GTEST_SKIP() << "the sanitizer's allocator is in charge";
    before = Mapped();
  }
  Usage before;
};

TEST_F(PagesTest, OnlyLargeBlocksWithinAScopeAreMapped) {
  struct want {
    bool scope;
    size_t size;
    bool mapped;
  };
  for (const want& w : {want{false, 8 << 20, false}, want{true, Threshold - 1, false}, want{true, Threshold, true},
                        want{true, 8 << 20, true}}) {
    SCOPED_TRACE(w.size);
    std::unique_ptr<Scope> scope = w.scope ? std::make_unique<Scope>() : nullptr;
    std::vector<uint8_t> v(w.size, 7);
    EXPECT_EQ(Mapped().blocks, before.blocks + (w.mapped ? 1 : 0));
    if (w.mapped) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % 4096, 0u);
      EXPECT_EQ(Mapped().bytes, before.bytes + (w.size + 4095) / 4096 * 4096);
    }
  }
  EXPECT_EQ(Mapped().blocks, before.blocks);
}

TEST_F(PagesTest, DeletedBlocksLeaveTheProcessWhereverTheyAreDeleted) {
  std::vector<uint8_t*> blocks;
  {
    Scope scope;
    Scope nested;
    for (int i = 0; i < 4; ++i) blocks.push_back(new uint8_t[1 << 20]);
  }
  auto* single = [] {
    Scope scope;
    return new std::array<uint8_t, 300000>();
  }();
  void* nothrow = [] {
    Scope scope;
    return ::operator new(Threshold * 2, std::nothrow);
  }();
  ASSERT_EQ(Mapped().blocks, before.blocks + 6);
  for (uint8_t* b : blocks) b[(1 << 20) - 1] = 1;  // writable to the end
  std::vector<const void*> where(blocks.begin(), blocks.end());
  where.push_back(single);
  where.push_back(nothrow);
  for (const void* p : where) EXPECT_TRUE(mapped(p));

  delete[] blocks[0];                                          // outside the scope, unsized
  std::thread([&] { delete[] blocks[1]; }).join();             // on another thread
  ::operator delete[](blocks[2], size_t{1} << 20);             // sized
  { Scope again; delete[] blocks[3]; }                         // in a new scope
  delete single;
  ::operator delete(nothrow, std::nothrow);
  EXPECT_EQ(Mapped().blocks, before.blocks);
  EXPECT_EQ(Mapped().bytes, before.bytes);
  for (const void* p : where) EXPECT_FALSE(mapped(p));
}

TEST_F(PagesTest, BlocksOfTheCAllocatorAreFreedAsBefore) {
  // A page-aligned block of the C allocator is looked up, found not to be
  // one of ours, and freed by the C allocator.
  for (size_t size : {size_t{4096}, Threshold * 4}) {
    void* p = nullptr;
    ASSERT_EQ(posix_memalign(&p, 4096, size), 0);
    ::operator delete(p);
  }
  EXPECT_EQ(Mapped().blocks, before.blocks);
  // Many blocks at once, beyond what the table holds: the rest come from the
  // C allocator, and everything is freed right.
  std::vector<std::unique_ptr<uint8_t[]>> many;
  {
    Scope scope;
    for (int i = 0; i < 4000; ++i) many.emplace_back(new uint8_t[Threshold]);
  }
  EXPECT_GT(Mapped().blocks, before.blocks + 1000);
  EXPECT_LT(Mapped().blocks, before.blocks + 4000);
  many.clear();
  EXPECT_EQ(Mapped().blocks, before.blocks);
}

}  // namespace
}  // namespace tarvik::pages
