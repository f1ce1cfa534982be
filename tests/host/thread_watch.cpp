#include "tests/host/thread_watch.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "tests/host/alloc_counter.h"
#include "tests/host/lock_counter.h"

namespace tarvik::testhost {

namespace {

// ---------------------------------------------------------------------------
// System calls: a filter on the watched thread passes each of its calls to
// the supervisor, which counts those made while counting is on and lets every
// call go ahead unchanged.

std::atomic<bool> countingSyscalls{false};

// The watched thread's allocations while counting is on: its own allocation
// count, sampled at every switch.
thread_local int64_t allocationsCounted = 0;
thread_local int64_t allocationMark = 0;

constexpr size_t kindsKept = 32;

const char* syscallName(int nr) {
  switch (nr) {
    case SYS_read: return "read";
    case SYS_write: return "write";
    case SYS_close: return "close";
    case SYS_mmap: return "mmap";
    case SYS_mprotect: return "mprotect";
    case SYS_munmap: return "munmap";
    case SYS_brk: return "brk";
    case SYS_rt_sigprocmask: return "rt_sigprocmask";
    case SYS_sched_yield: return "sched_yield";
    case SYS_madvise: return "madvise";
    case SYS_nanosleep: return "nanosleep";
    case SYS_getpid: return "getpid";
    case SYS_gettid: return "gettid";
    case SYS_futex: return "futex";
    case SYS_clock_gettime: return "clock_gettime";
    case SYS_clock_nanosleep: return "clock_nanosleep";
    case SYS_openat: return "openat";
    default: return nullptr;
  }
}

bool installFilter(int& listener, std::string& error) {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    error = std::string("no_new_privs refused: ") + std::strerror(errno);
    return false;
  }
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
  };
  sock_fprog prog{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  const long fd = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &prog);
  if (fd < 0) {
    error = std::string("system call filter refused: ") + std::strerror(errno);
    return false;
  }
  listener = static_cast<int>(fd);
  return true;
}

}  // namespace

struct WatchedThread::state {
  std::function<void()> body;
  std::thread supervisor;
  std::thread watched;
  bool joined = false;

  // -1 until the watched thread has a listener; -2 when it could not get one.
  std::atomic<int> listener{-1};
  std::string error;  // written before listener turns -2
  std::atomic<bool> bodyDone{false};

  // Written by the watched thread, read after it ended.
  int64_t allocations = 0;
  std::vector<int64_t> locks;

  // Written by the supervisor only, read after it ended.
  int64_t syscalls = 0;
  std::array<int, kindsKept> kinds{};
  std::array<int64_t, kindsKept> kindCounts{};
  size_t kindCount = 0;

  void supervise() {
    int fd;
    while ((fd = listener.load()) == -1) std::this_thread::yield();
    if (fd < 0) return;
    seccomp_notif req;
    seccomp_notif_resp resp;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      const int ready = poll(&p, 1, 50);
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0 && (p.revents & POLLIN)) {
        std::memset(&req, 0, sizeof req);
        if (ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, &req) == 0) {
          if (countingSyscalls.load()) record(req.data.nr);
          std::memset(&resp, 0, sizeof resp);
          resp.id = req.id;
          resp.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
          ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, &resp);
        }
        continue;
      }
      // The filter's only thread is gone: nothing more can arrive.
      if ((p.revents & POLLHUP) || (ready == 0 && bodyDone.load())) break;
    }
    close(fd);
  }

  void record(int nr) {
    ++syscalls;
    for (size_t i = 0; i < kindCount; ++i) {
      if (kinds[i] == nr) {
        ++kindCounts[i];
        return;
      }
    }
    if (kindCount < kindsKept) {
      kinds[kindCount] = nr;
      kindCounts[kindCount++] = 1;
    }
  }

  void run() {
    int fd = -1;
    std::string why;
    if (installFilter(fd, why)) {
      listener.store(fd);
    } else {
      error = why;
      listener.store(-2);
    }
    // Only this thread counts locks, so the counters' growth over the body
    // is its own.
    std::vector<int64_t> before(locks::FunctionCount());
    for (size_t i = 0; i < before.size(); ++i) before[i] = locks::Calls(i);
    allocationsCounted = 0;
    body();
    Counting(false);
    allocations = allocationsCounted;
    locks.resize(before.size());
    for (size_t i = 0; i < before.size(); ++i) locks[i] = locks::Calls(i) - before[i];
  }
};

WatchedThread::WatchedThread(std::function<void()> body) : s(std::make_unique<state>()) {
  s->body = std::move(body);
  // The supervisor starts first, so that it does not inherit the filter.
  s->supervisor = std::thread([st = s.get()] { st->supervise(); });
  s->watched = std::thread([st = s.get()] { st->run(); });
}

WatchedThread::~WatchedThread() {
  if (!s->joined) Join();
}

void WatchedThread::Counting(bool on) noexcept {
  if (on == locks::Counting()) return;
  if (on) {
    allocationMark = ThreadAllocations();
  } else {
    allocationsCounted += ThreadAllocations() - allocationMark;
  }
  locks::SetCounting(on);
  countingSyscalls.store(on);
}

std::expected<WatchCounts, std::string> WatchedThread::Join() {
  if (!s->joined) {
    s->watched.join();
    s->bodyDone.store(true);
    s->supervisor.join();
    s->joined = true;
  }
  if (s->listener.load() == -2) return std::unexpected(s->error);
  WatchCounts c;
  c.allocations = s->allocations;
  c.syscalls = s->syscalls;
  for (size_t i = 0; i < s->locks.size(); ++i) {
    c.locks += s->locks[i];
    if (s->locks[i] != 0) c.detail += std::string(locks::Name(i)) + " x" + std::to_string(s->locks[i]) + "; ";
  }
  for (size_t i = 0; i < s->kindCount; ++i) {
    const char* name = syscallName(s->kinds[i]);
    c.detail += (name ? std::string(name) : "system call " + std::to_string(s->kinds[i])) + " x" +
                std::to_string(s->kindCounts[i]) + "; ";
  }
  return c;
}

}  // namespace tarvik::testhost
