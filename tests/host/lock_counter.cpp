// Kept apart from every header that declares these functions (the standard
// library's atomics and containers bring them in), whose declarations differ
// in their exception specifications: each interposer takes untyped pointers
// and forwards them unchanged, and the counters use the compiler's atomics.
#include "tests/host/lock_counter.h"

#include <dlfcn.h>

namespace tarvik::testhost::locks {

namespace {

// Counts calls to the C library's locking and waiting functions by defining functions of the same
// names. This one list, expanded three times, yields an index, a name and a wrapper for each
// entry, so the three cannot drift apart. A wrapper adds to its counter if the calling thread has
// counting on, then forwards to the next definition that dlsym finds and returns its result. The
// flag belongs to each thread, while the counters are shared by the process.
#define TARVIK_LOCK_FUNCTIONS(X)                                                                              \
  X(pthread_mutex_lock, (void* a), (a))                                                                       \
  X(pthread_mutex_trylock, (void* a), (a))                                                                    \
  X(pthread_mutex_timedlock, (void* a, const void* b), (a, b))                                                \
  X(pthread_mutex_clocklock, (void* a, int b, const void* c), (a, b, c))                                      \
  X(pthread_rwlock_rdlock, (void* a), (a))                                                                    \
  X(pthread_rwlock_tryrdlock, (void* a), (a))                                                                 \
  X(pthread_rwlock_timedrdlock, (void* a, const void* b), (a, b))                                             \
  X(pthread_rwlock_clockrdlock, (void* a, int b, const void* c), (a, b, c))                                   \
  X(pthread_rwlock_wrlock, (void* a), (a))                                                                    \
  X(pthread_rwlock_trywrlock, (void* a), (a))                                                                 \
  X(pthread_rwlock_timedwrlock, (void* a, const void* b), (a, b))                                             \
  X(pthread_rwlock_clockwrlock, (void* a, int b, const void* c), (a, b, c))                                   \
  X(pthread_spin_lock, (void* a), (a))                                                                        \
  X(pthread_spin_trylock, (void* a), (a))                                                                     \
  X(pthread_cond_wait, (void* a, void* b), (a, b))                                                            \
  X(pthread_cond_timedwait, (void* a, void* b, const void* c), (a, b, c))                                     \
  X(pthread_cond_clockwait, (void* a, void* b, int c, const void* d), (a, b, c, d))                           \
  X(sem_wait, (void* a), (a))                                                                                 \
  X(sem_trywait, (void* a), (a))                                                                              \
  X(sem_timedwait, (void* a, const void* b), (a, b))                                                          \
  X(sem_clockwait, (void* a, int b, const void* c), (a, b, c))                                                \
  X(pthread_once, (void* a, void (*b)()), (a, b))

#define TARVIK_INDEX(name, params, args) name##Index,
// Indices follow the list's order: pthread_mutex_lockIndex is 0, pthread_onceIndex is 21, and
// functionCount, coming last, is 22 and sizes the arrays below.
enum : size_t { TARVIK_LOCK_FUNCTIONS(TARVIK_INDEX) functionCount };
#undef TARVIK_INDEX

#define TARVIK_NAME(name, params, args) #name,
constexpr const char* names[functionCount] = {TARVIK_LOCK_FUNCTIONS(TARVIK_NAME)};
#undef TARVIK_NAME

// Each thread reads and writes only its own copy, so no atomics are needed, and a new thread
// starts uncounted.
thread_local bool countingHere = false;
// Never reset: a reader takes the count before and after and subtracts, as WatchedThread does
// around its body.
int64_t calls[functionCount] = {};

// The library's own functions, looked up before main runs: a lookup may lock
// and allocate, which must not happen inside a counted call.
void* next[functionCount] = {};
// Nothing reads this value; it exists so that its initializer fills the table during startup.
[[maybe_unused]] const bool resolved = [] {
  for (size_t i = 0; i < functionCount; ++i) next[i] = dlsym(RTLD_NEXT, names[i]);
  return true;
}();

// Covers a lock taken by another initializer before the table was filled. The table starts zeroed,
// so such an early call finds null and looks its function up itself.
void* nextOf(size_t fn) {
  if (next[fn] == nullptr) next[fn] = dlsym(RTLD_NEXT, names[fn]);
  return next[fn];
}

}  // namespace

// Acts on the calling thread's flag, so it has to be called on the very thread whose locks are to
// be counted.
void SetCounting(bool on) noexcept { countingHere = on; }
bool Counting() noexcept { return countingHere; }
size_t FunctionCount() noexcept { return functionCount; }
const char* Name(size_t fn) noexcept { return fn < functionCount ? names[fn] : ""; }
// Relaxed order is enough for a thread reading its own calls. An index of 22 or more gives 0 here
// and an empty name above.
int64_t Calls(size_t fn) noexcept { return fn < functionCount ? __atomic_load_n(&calls[fn], __ATOMIC_RELAXED) : 0; }

}  // namespace tarvik::testhost::locks

namespace tl = tarvik::testhost::locks;

// The count goes up before the call is forwarded, so failed attempts count too: two trylocks of
// which one finds the mutex busy add 2. C linkage and default visibility give the wrapper the
// library function's own symbol name and let other modules bind to it. The args are already in
// parentheses, so they form the call as they stand.
#define TARVIK_INTERPOSE(name, params, args)                                                      \
  extern "C" __attribute__((visibility("default"))) int name params {                            \
    if (tl::countingHere) __atomic_fetch_add(&tl::calls[tl::name##Index], 1, __ATOMIC_RELAXED);  \
    return reinterpret_cast<int(*) params>(tl::nextOf(tl::name##Index)) args;                     \
  }
TARVIK_LOCK_FUNCTIONS(TARVIK_INTERPOSE)
#undef TARVIK_INTERPOSE
