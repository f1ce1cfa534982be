/*
 * Counts heap allocations by defining the public malloc family and forwarding each call to glibc's
 * own entry points, with note() stepping the counters first on the allocating calls. Two tallies
 * exist: a process-wide one that moves only while an AllocCounter has switched counting on, and a
 * per-thread one that runs regardless. Under the address sanitizer the replacements are left out
 * and a hook feeds just the per-thread tally, so Supported() answers false there.
 */
#include "tests/host/alloc_counter.h"

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define TARVIK_NO_MALLOC_INTERPOSE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVIK_NO_MALLOC_INTERPOSE 1
#endif
#endif

namespace {
std::atomic<bool> counting{false};
std::atomic<int64_t> allocations{0};
thread_local int64_t threadAllocations = 0;

inline void note() {
  ++threadAllocations;
  // Relaxed order is enough, since the flag and the tally publish no other data.
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

#ifdef TARVIK_NO_MALLOC_INTERPOSE
// The sanitizers' allocator calls these on every allocation and release (its
// interface header does not come with every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {
void sanitizerMallocHook(const volatile void*, size_t) { ++threadAllocations; }
void sanitizerFreeHook(const volatile void*) {}
// The installation is a side effect of this initialiser, so it runs during static initialisation.
[[maybe_unused]] const bool hooked = __sanitizer_install_malloc_and_free_hooks(sanitizerMallocHook, sanitizerFreeHook) != 0;
}  // namespace
#endif

#ifndef TARVIK_NO_MALLOC_INTERPOSE
// glibc's own entry points; defining the public names here makes every caller
// in the process, modules included, come through these first.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

__attribute__((visibility("default"))) void* malloc(size_t n) {
  note();
  return __libc_malloc(n);
}
__attribute__((visibility("default"))) void* calloc(size_t n, size_t m) {
  note();
  return __libc_calloc(n, m);
}
__attribute__((visibility("default"))) void* realloc(void* p, size_t n) {
  // Counts as one allocation even when the block shrinks or stays where it is.
  note();
  return __libc_realloc(p, n);
}
__attribute__((visibility("default"))) void free(void* p) { __libc_free(p); }
__attribute__((visibility("default"))) void* memalign(size_t a, size_t n) {
  note();
  return __libc_memalign(a, n);
}
__attribute__((visibility("default"))) void* aligned_alloc(size_t a, size_t n) {
  note();
  return __libc_memalign(a, n);
}
__attribute__((visibility("default"))) int posix_memalign(void** out, size_t a, size_t n) {
  note();
  void* p = __libc_memalign(a, n);
  // Failure is told by the return value alone; *out keeps its old value.
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}
#endif

namespace tarvik::testhost {

AllocCounter::AllocCounter() {
  // Zeroed before the flag goes up, so an earlier counter's total is not carried over.
  allocations.store(0);
  counting.store(true);
}

AllocCounter::~AllocCounter() { counting.store(false); }

int64_t AllocCounter::Stop() {
  counting.store(false);
  return allocations.load();
}

int64_t ThreadAllocations() noexcept { return threadAllocations; }

bool AllocCounter::Supported() {
#ifdef TARVIK_NO_MALLOC_INTERPOSE
  return false;
#else
  return true;
#endif
}

}  // namespace tarvik::testhost
