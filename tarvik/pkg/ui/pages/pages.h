// Pages of its own for every large block an editor allocates, given back to
// the system the moment the block is freed.
//
// A plug-in's editor lives in someone else's process. Its frames, backdrops
// and caption caches are tens of megabytes at high scales; freed into the C
// allocator they stay with the host after the editor closed (the allocator
// keeps freed memory for reuse), and trimming that allocator is no way out:
// it walks the host's whole heap, a second for a fragmented gigabyte, under
// the allocator's locks. So while a Scope is open on a thread, the C++
// allocations made there (operator new) of at least Threshold bytes are
// mapped from the system directly, and unmapped when they are deleted, on
// whichever thread and in whatever scope that happens.
//
// This package replaces the global operator new and delete of the program
// (or module) it is linked into. Outside a scope, and for smaller blocks,
// they pass everything to the C allocator unchanged. Builds with a sanitizer
// keep the sanitizer's own allocator; there Supported() is false and a Scope
// changes nothing.
#pragma once

#include <cstddef>

namespace tarvik::pages {

// Blocks of at least this size are mapped within a scope.
inline constexpr size_t Threshold = 64 * 1024;

// Open for the duration of an editor's work on this thread (a view call, a
// timer tick). Scopes nest.
class Scope {
 public:
  Scope();
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

// Mapped blocks not yet deleted, and their bytes (whole pages).
struct Usage {
  size_t blocks = 0;
  size_t bytes = 0;
};
Usage Mapped();

// False in builds whose allocator is the sanitizer's.
bool Supported();

}  // namespace tarvik::pages
