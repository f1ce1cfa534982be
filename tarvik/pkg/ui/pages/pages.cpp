#include "tarvik/pkg/ui/pages/pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARVIK_PAGES_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TARVIK_PAGES_OFF 1
#endif
#endif

namespace tarvik::pages {

namespace {

thread_local int depth = 0;

#ifndef TARVIK_PAGES_OFF

// Mappings start on a page, and pages are at least this large; anything the
// C allocator hands out elsewhere is not ours without a lookup.
constexpr uintptr_t pageAlign = 4096;

// The mapped blocks by address: open addressing with linear probing, in
// static storage (operator new cannot allocate its own bookkeeping). An
// editor holds a few dozen blocks at once; when the table is three quarters
// full, new blocks come from the C allocator instead.
constexpr size_t slotBits = 12, slotCount = size_t{1} << slotBits;
struct slot {
  uintptr_t at = 0;  // 0: empty
  size_t bytes = 0;
};
slot table[slotCount];
size_t used = 0, usedBytes = 0;
std::mutex tableLock;

size_t home(uintptr_t at) { return static_cast<size_t>(((at >> 12) * 0x9E3779B97F4A7C15ull) >> (64 - slotBits)); }

bool insert(uintptr_t at, size_t bytes) {
  std::lock_guard<std::mutex> g(tableLock);
  if (used >= slotCount / 4 * 3) return false;
  size_t i = home(at);
  while (table[i].at != 0) i = (i + 1) % slotCount;
  table[i] = {at, bytes};
  ++used;
  usedBytes += bytes;
  return true;
}

// Removes the block at `at` and answers its size, or 0 when it is not one.
size_t take(uintptr_t at) {
  std::lock_guard<std::mutex> g(tableLock);
  size_t i = home(at);
  while (table[i].at != at) {
    if (table[i].at == 0) return 0;
    i = (i + 1) % slotCount;
  }
  const size_t bytes = table[i].bytes;
  --used;
  usedBytes -= bytes;
  // Close the gap, so that every block stays reachable from its home slot
  // without markers for removed ones.
  for (size_t j = (i + 1) % slotCount; table[j].at != 0; j = (j + 1) % slotCount) {
    const size_t h = home(table[j].at);
    // table[j] may move into the gap at i unless its home lies cyclically in (i, j].
    const bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
    if (stays) continue;
    table[i] = table[j];
    i = j;
  }
  table[i] = {};
  return bytes;
}

void* mapBlock(size_t n) {
  const size_t bytes = (n + pageAlign - 1) & ~(pageAlign - 1);
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (!insert(reinterpret_cast<uintptr_t>(p), bytes)) {
    munmap(p, bytes);
    return nullptr;
  }
  return p;
}

bool unmapBlock(void* p) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  if (at % pageAlign != 0) return false;
  const size_t bytes = take(at);
  if (bytes == 0) return false;
  munmap(p, bytes);
  return true;
}

#endif

}  // namespace

Scope::Scope() { ++depth; }
Scope::~Scope() { --depth; }

Usage Mapped() {
#ifdef TARVIK_PAGES_OFF
  return {};
#else
  std::lock_guard<std::mutex> g(tableLock);
  return {used, usedBytes};
#endif
}

bool Supported() {
#ifdef TARVIK_PAGES_OFF
  return false;
#else
  return true;
#endif
}

}  // namespace tarvik::pages

#ifndef TARVIK_PAGES_OFF

// The replaceable allocation functions. The nothrow forms of the standard
// library call these; the aligned forms are left alone and never map.
void* operator new(std::size_t n) {
  if (tarvik::pages::depth > 0 && n >= tarvik::pages::Threshold) {
    if (void* p = tarvik::pages::mapBlock(n)) return p;
  }
  for (;;) {
    if (void* p = std::malloc(n != 0 ? n : 1)) return p;
    std::new_handler h = std::get_new_handler();
    if (h == nullptr) throw std::bad_alloc();
    h();
  }
}

void* operator new[](std::size_t n) { return ::operator new(n); }

void operator delete(void* p) noexcept {
  if (p != nullptr && !tarvik::pages::unmapBlock(p)) std::free(p);
}

void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

#endif
