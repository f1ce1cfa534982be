// Steady drawing allocates nothing: every allocation of the process is
// counted while the same draws are repeated.
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/gfx.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, std::align_val_t a) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  const auto al = static_cast<std::size_t>(a);
  if (void* p = std::aligned_alloc(al, (n + al - 1) / al * al)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

#if !defined(__SANITIZE_ADDRESS__)
// The C allocator too (glibc's own entry stays reachable under this name).
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* malloc(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
#endif

namespace gfx {
namespace {

TEST(Allocation, RepeatedDrawsAllocateNothing) {
  std::vector<uint8_t> px(4 * 50 * 50);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : i * 7);
  const Image frame = NewImage(px, 50, 50, 200);
  Context ctx = NewContext(476 * 2, 413 * 2);
  Gfx2D& g = ctx.GetGfx2D();

  // What the editor does for one frame: clip boxes and scaled images.
  auto paint = [&] {
    g.ClipBox(0, 0, ctx.Width(), ctx.Height());
    EXPECT_FALSE(g.TransformImageSimple(frame, 0, 0, 952, 826));
    for (int i = 0; i < 9; ++i) {
      const double x = 20 + 100.0 * i, y = 300;
      g.ClipBox(x, y, x + 99, y + 99);
      EXPECT_FALSE(g.TransformImageSimple(frame, x, y - 100 * (i % 3), x + 100, y + 200));
    }
    EXPECT_FALSE(g.TransformImageSimple(frame, 10.5, 20.25, 410.5, 420.75));
    EXPECT_FALSE(g.TransformImageSimple(frame, 5, 5, 30, 30));
  };
  paint();  // the pipeline's arrays grow to their working size once

  const long before = allocations.load();
  for (int round = 0; round < 5; ++round) paint();
  EXPECT_EQ(allocations.load() - before, 0);

  // The counter does see allocations (so the zero above means something).
  const long probe = allocations.load();
  auto* v = new std::vector<int>(100);
  delete v;
  EXPECT_GE(allocations.load() - probe, 2);
}

}  // namespace
}  // namespace gfx
