/* Preloaded into the Ardour processes of the LV2 Ardour test: every block
 * the C library hands out gets some spare bytes at its end.
 *
 * Ardour 7.3 (Debian's ardour 1:7.3.0) writes a few samples past the end of
 * a buffer while it exports: 16 bytes of audio land on the header of the
 * heap block that follows, and Ardour aborts later in free() or malloc(),
 * mostly when it closes the session. It does so with no plug-in in the
 * session at all (glibc's malloc checking catches it); whether it hits a
 * live block depends on the heap's layout. The spare bytes take the overrun,
 * so that an Ardour process ends as it would without the fault, and the
 * test sees what the plug-in did. Everything else of the allocator is the C
 * library's own (free, malloc_usable_size and the rest). */
#include <errno.h>
#include <stddef.h>
#include <stdint.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* p, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

enum { spare = 64 };

/* The build hides symbols by default; these must replace the C library's. */
#define EXPORTED __attribute__((visibility("default")))

/* size plus the spare bytes, or SIZE_MAX (which no allocation satisfies)
 * when that does not fit. */
static size_t padded(size_t size) { return size > SIZE_MAX - spare ? SIZE_MAX : size + spare; }

EXPORTED void* malloc(size_t size) { return __libc_malloc(padded(size)); }

EXPORTED void* calloc(size_t count, size_t size) {
  size_t n;
  if (__builtin_mul_overflow(count, size, &n)) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_calloc(1, padded(n));
}

EXPORTED void* realloc(void* p, size_t size) { return __libc_realloc(p, padded(size)); }

EXPORTED void* memalign(size_t alignment, size_t size) { return __libc_memalign(alignment, padded(size)); }

EXPORTED void* aligned_alloc(size_t alignment, size_t size) { return __libc_memalign(alignment, padded(size)); }

EXPORTED int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = __libc_memalign(alignment, padded(size));
  if (p == NULL) return ENOMEM;
  *out = p;
  return 0;
}
