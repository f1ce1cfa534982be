/*
 * Defines functions under the names of the C library's lock, sleep, I/O and memory-mapping
 * wrappers, so that dynamically bound calls reach them first. Each one notes the call under its
 * index and forwards the arguments to the next definition, found with dlsym. The flag and the
 * counters are per thread, so calls on other threads pass through without being counted here.
 * BlockingCounter clears the counters and raises the flag; Stop lowers it and turns the counters
 * into text.
 */
#include "tests/lv2/rt_counter.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

// The wrappers watched, by index.
enum : int {
  // The order must match names, because one index serves names, calls and real. A further wrapper
  // needs an enumerator before fCount, its name at the same position and a function below.
  fMutexLock, fMutexTrylock, fRdlock, fWrlock, fTryrdlock, fTrywrlock, fSemWait, fSyscall, fWrite, fRead,
  fNanosleep, fClockNanosleep, fSchedYield, fUsleep, fMmap, fMunmap, fMadvise, fCount
};
const char* const names[fCount] = {"pthread_mutex_lock",    "pthread_mutex_trylock",   "pthread_rwlock_rdlock",
                                   "pthread_rwlock_wrlock", "pthread_rwlock_tryrdlock", "pthread_rwlock_trywrlock",
                                   "sem_wait",              "syscall",                 "write",
                                   "read",                  "nanosleep",               "clock_nanosleep",
                                   "sched_yield",           "usleep",                  "mmap",
                                   "munmap",                "madvise"};

// One flag and one set of counters per thread: a second BlockingCounter on the same thread would
// clear the first one's counts.
thread_local bool counting = false;
thread_local int calls[fCount];
// Shared by all threads and zero before any constructor runs, which is how fn recognises an entry
// not yet resolved.
void* real[fCount];

// Resolved before main, so that no lookup runs while counting. A call that
// comes before that (a sanitizer runtime starting up maps memory before any
// constructor of the program runs) looks its function up itself.
__attribute__((constructor)) void resolve() {
  // RTLD_NEXT searches only the objects after this one; a plain lookup could find the wrapper
  // itself and make it call itself forever.
  for (int i = 0; i < fCount; ++i) real[i] = dlsym(RTLD_NEXT, names[i]);
}

inline void note(int f) {
  if (counting) ++calls[f];
}

template <class F>
F fn(int f) {
  if (real[f] == nullptr) real[f] = dlsym(RTLD_NEXT, names[f]);
  return reinterpret_cast<F>(real[f]);
}

}  // namespace

extern "C" {
// Default visibility lets shared objects loaded later, such as a plug-in, bind to these wrappers
// as well.
__attribute__((visibility("default"))) int pthread_mutex_lock(pthread_mutex_t* m) {
  note(fMutexLock);
  return fn<int (*)(pthread_mutex_t*)>(fMutexLock)(m);
}
__attribute__((visibility("default"))) int pthread_mutex_trylock(pthread_mutex_t* m) {
  // A try counts as a call too, although it does not wait for the lock.
  note(fMutexTrylock);
  return fn<int (*)(pthread_mutex_t*)>(fMutexTrylock)(m);
}
__attribute__((visibility("default"))) int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
  note(fRdlock);
  return fn<int (*)(pthread_rwlock_t*)>(fRdlock)(l);
}
__attribute__((visibility("default"))) int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
  note(fWrlock);
  return fn<int (*)(pthread_rwlock_t*)>(fWrlock)(l);
}
__attribute__((visibility("default"))) int pthread_rwlock_tryrdlock(pthread_rwlock_t* l) {
  note(fTryrdlock);
  return fn<int (*)(pthread_rwlock_t*)>(fTryrdlock)(l);
}
__attribute__((visibility("default"))) int pthread_rwlock_trywrlock(pthread_rwlock_t* l) {
  note(fTrywrlock);
  return fn<int (*)(pthread_rwlock_t*)>(fTrywrlock)(l);
}
__attribute__((visibility("default"))) int sem_wait(sem_t* s) {
  note(fSemWait);
  return fn<int (*)(sem_t*)>(fSemWait)(s);
}
__attribute__((visibility("default"))) long syscall(long number, ...) {
  note(fSyscall);
  va_list ap;
  va_start(ap, number);
  long a[6];
  // How many arguments the caller passed is not known here, so six are taken, the most a Linux
  // system call uses. A call that needs fewer ignores the rest.
  for (long& x : a) x = va_arg(ap, long);
  va_end(ap);
  return fn<long (*)(long, ...)>(fSyscall)(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
__attribute__((visibility("default"))) ssize_t write(int fd, const void* buf, size_t n) {
  note(fWrite);
  return fn<ssize_t (*)(int, const void*, size_t)>(fWrite)(fd, buf, n);
}
__attribute__((visibility("default"))) ssize_t read(int fd, void* buf, size_t n) {
  note(fRead);
  return fn<ssize_t (*)(int, void*, size_t)>(fRead)(fd, buf, n);
}
__attribute__((visibility("default"))) int nanosleep(const timespec* a, timespec* b) {
  note(fNanosleep);
  return fn<int (*)(const timespec*, timespec*)>(fNanosleep)(a, b);
}
__attribute__((visibility("default"))) int clock_nanosleep(clockid_t c, int f, const timespec* a, timespec* b) {
  note(fClockNanosleep);
  return fn<int (*)(clockid_t, int, const timespec*, timespec*)>(fClockNanosleep)(c, f, a, b);
}
__attribute__((visibility("default"))) int sched_yield() {
  note(fSchedYield);
  return fn<int (*)()>(fSchedYield)();
}
__attribute__((visibility("default"))) int usleep(useconds_t u) {
  note(fUsleep);
  return fn<int (*)(useconds_t)>(fUsleep)(u);
}
__attribute__((visibility("default"))) void* mmap(void* a, size_t n, int p, int f, int fd, off_t o) {
  note(fMmap);
  return fn<void* (*)(void*, size_t, int, int, int, off_t)>(fMmap)(a, n, p, f, fd, o);
}
__attribute__((visibility("default"))) int munmap(void* a, size_t n) {
  note(fMunmap);
  return fn<int (*)(void*, size_t)>(fMunmap)(a, n);
}
__attribute__((visibility("default"))) int madvise(void* a, size_t n, int advice) {
  note(fMadvise);
  return fn<int (*)(void*, size_t, int)>(fMadvise)(a, n, advice);
}
}

namespace lv2test {

BlockingCounter::BlockingCounter() {
  for (int& c : calls) c = 0;
  // Raised last, once the counters are clear.
  counting = true;
}

// Ends the counting when a scope is left without Stop; after Stop it changes nothing.
BlockingCounter::~BlockingCounter() { counting = false; }

std::string BlockingCounter::Stop() {
  // Lowered before the text is built, so that calls made by the string work are not counted. The
  // counters keep their values, so a second Stop gives the same answer.
  counting = false;
  std::string out;
  for (int i = 0; i < fCount; ++i) {
    if (calls[i] == 0) continue;
    char buf[64];
    // Two mutex locks and one write give "pthread_mutex_lock x2, write x1". The longest name has
    // 24 characters, so separator, name and count fit the buffer.
    std::snprintf(buf, sizeof buf, "%s%s x%d", out.empty() ? "" : ", ", names[i], calls[i]);
    out += buf;
  }
  return out;
}

}  // namespace lv2test
