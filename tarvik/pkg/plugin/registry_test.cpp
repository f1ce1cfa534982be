#include "tarvik/pkg/plugin/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tarvik/pkg/plugin/component.h"

namespace tarvik::plugin {
namespace {

std::shared_ptr<componentWrapper> newWrapper() { return std::make_shared<componentWrapper>(newComponent(nullptr)); }

// Registers a wrapper and keeps only a weak reference, as the factory leaves
// ownership to the table.
uintptr_t enter(std::weak_ptr<componentWrapper>* weak = nullptr) {
  auto w = newWrapper();
  if (weak != nullptr) *weak = w;
  return registerComponent(std::move(w));
}

TEST(RegistryTest, LookupAcrossSegmentsFindsExactlyTheLiveHandles) {
  // Enough instances to fill the first segments and start later ones.
  std::vector<uintptr_t> handles;
  std::vector<componentWrapper*> wrappers;
  for (int i = 0; i < 1100; ++i) {
    auto w = newWrapper();
    wrappers.push_back(w.get());
    handles.push_back(registerComponent(w));
    ASSERT_NE(handles.back(), 0u);
    EXPECT_EQ(w->id, handles.back());
    if (i > 0) {
      EXPECT_EQ(handles[i], handles[i - 1] + 1);
    }
  }
  for (size_t i = 0; i < handles.size(); i += 2) EXPECT_NE(unregisterComponent(handles[i]), nullptr);
  for (size_t i = 0; i < handles.size(); ++i) {
    componentLookup found(handles[i]);
    EXPECT_EQ(found.get(), i % 2 == 0 ? nullptr : wrappers[i]) << "handle " << handles[i];
  }
  const uintptr_t next = handles.back() + 1;
  for (uintptr_t h : {uintptr_t{0}, next, next + 1000, uintptr_t{1} << 40, ~uintptr_t{0} >> 1, ~uintptr_t{0}}) {
    EXPECT_FALSE(componentLookup(h)) << h;
    EXPECT_EQ(unregisterComponent(h), nullptr) << h;
  }
  // Removed handles stay removed and are never handed out again.
  EXPECT_EQ(unregisterComponent(handles[0]), nullptr);
  EXPECT_EQ(enter(), next);
  for (size_t i = 1; i < handles.size(); i += 2) EXPECT_NE(unregisterComponent(handles[i]), nullptr);
  unregisterComponent(next);
}

TEST(RegistryTest, ReleasedInstanceIsFreedAtOnceWhileOtherInstancesAreInACall) {
  const uintptr_t busy = enter();
  componentLookup running(busy);  // a call into another instance, still going on
  ASSERT_TRUE(running);
  std::weak_ptr<componentWrapper> weak;
  const uintptr_t released = enter(&weak);
  unregisterComponent(released);
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(componentLookup(busy));
  unregisterComponent(busy);
}

TEST(RegistryTest, InstanceReleasedDuringItsOwnCallLivesUntilTheCallHasLeft) {
  std::weak_ptr<componentWrapper> weak;
  const uintptr_t h = enter(&weak);
  {
    componentLookup running(h);
    ASSERT_TRUE(running);
    unregisterComponent(h);
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(running->id, h);      // still usable by the call that found it
    EXPECT_FALSE(componentLookup(h));  // but nobody finds it any more
    // Registry work while the call is still inside must not free it either.
    unregisterComponent(enter());
    EXPECT_FALSE(weak.expired());
  }
  // The next create (or release) after the call has left frees it.
  const uintptr_t other = enter();
  EXPECT_TRUE(weak.expired());
  unregisterComponent(other);
}

// Lookups on several threads while instances come and go: every lookup finds
// either nothing or the live wrapper of exactly its handle. Under the
// sanitizer build a wrapper freed too early shows as a use after free.
TEST(RegistryTest, ConcurrentLookupsDuringCreateAndRelease) {
  constexpr int readers = 4;
  constexpr int rounds = 3000;
  std::atomic<uintptr_t> current{0};
  std::atomic<bool> stop{false};
  std::atomic<int64_t> wrong{0}, found{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < readers; ++t) {
    threads.emplace_back([&] {
      const uintptr_t own = enter();
      while (!stop.load(std::memory_order_relaxed)) {
        componentLookup mine(own);
        if (!mine || mine->id != own) wrong.fetch_add(1);
        const uintptr_t h = current.load(std::memory_order_relaxed);
        componentLookup churn(h);
        if (churn) {
          found.fetch_add(1, std::memory_order_relaxed);
          if (churn->id != h || churn->component == nullptr) wrong.fetch_add(1);
        }
      }
      unregisterComponent(own);
    });
  }
  for (int i = 0; i < rounds; ++i) {
    const uintptr_t h = enter();
    current.store(h, std::memory_order_relaxed);
    std::this_thread::yield();
    unregisterComponent(h);
  }
  stop.store(true);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(found.load(), 0);
}

}  // namespace
}  // namespace tarvik::plugin
