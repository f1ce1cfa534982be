#include "tools/host/media/termination.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/format.h"

namespace tools::host {

// One registration: a temporary file to remove or a thread to stop. Entries
// are pushed onto a list once and never freed; one whose registration ended is
// free and taken by the next registration.
struct TerminationEntry {
  std::atomic<int> state{0};
  std::atomic<bool> parked{false};
  bool thread = false;   // a thread, else a file
  pthread_t id{};        // the thread
  char* path = nullptr;  // the file's name, capacity bytes with its terminator
  size_t capacity = 0;
  TerminationEntry* next = nullptr;  // set before the entry is published
};

namespace {

constexpr int kFree = 0;     // reusable
constexpr int kClaimed = 1;  // being written by a registration; a handler skips it
constexpr int kArmed = 2;    // a handler acts on it

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<TerminationEntry*>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

std::atomic<TerminationEntry*> entries{nullptr};
// Set by the first handler; from then on no registration starts.
std::atomic<bool> terminating{false};
// Registrations in progress. Entries are claimed and written only inside one,
// and the handler reads them only once none is left after it set
// terminating, so it never sees an entry half written.
std::atomic<int> registering{0};
// The signal that stops writer threads.
int stopSignal = 0;
sigset_t handledSignals;

thread_local TerminationEntry* currentWorker = nullptr;

// Every signal whose default action ends the process and that a handler can
// catch, but the stop signal, which is added when it is chosen.
void collectSignals(sigset_t& set) {
  sigemptyset(&set);
  for (int sig : {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,
                  SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS}) {
    sigaddset(&set, sig);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
}

void sleepBriefly() {
  timespec ts{0, 1'000'000};
  nanosleep(&ts, nullptr);
}

[[noreturn]] void park() {
  if (currentWorker) currentWorker->parked.store(true);
  for (;;) pause();
}

void onTerminate(int sig) {
  // A second signal, or one on another thread while the first is handled:
  // the first handler ends the process.
  if (terminating.exchange(true)) park();

  // Files being created now are registered in a moment.
  for (int i = 0; i < 2000 && registering.load() != 0; ++i) sleepBriefly();

  // Stop the other writers, so none makes or renames a file any more.
  for (TerminationEntry* e = entries.load(std::memory_order_acquire); e; e = e->next) {
    if (e->state.load() == kArmed && e->thread && e != currentWorker) pthread_kill(e->id, stopSignal);
  }
  for (int i = 0; i < 2000; ++i) {
    bool all = true;
    for (TerminationEntry* e = entries.load(std::memory_order_acquire); e; e = e->next) {
      if (e->state.load() == kArmed && e->thread && e != currentWorker && !e->parked.load()) all = false;
    }
    if (all) break;
    sleepBriefly();
  }

  for (TerminationEntry* e = entries.load(std::memory_order_acquire); e; e = e->next) {
    if (e->state.load() == kArmed && !e->thread) unlink(e->path);
  }

  // End the way the signal would have ended the process without us.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  _exit(128 + sig);
}

extern "C" void terminationHandler(int sig) { onTerminate(sig); }

// The stop signal parks a writer; sent from outside the process, before any
// termination began, it is a termination signal like the others.
extern "C" void stopHandler(int sig) {
  if (!terminating.load()) onTerminate(sig);
  park();
}

bool isDefault(int sig) {
  struct sigaction old {};
  return sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL;
}

void install() {
  static std::once_flag once;
  std::call_once(once, [] {
    collectSignals(handledSignals);
    for (int sig = SIGRTMAX; sig >= SIGRTMIN && !stopSignal; --sig) {
      if (isDefault(sig)) stopSignal = sig;
    }
    struct sigaction sa {};
    sa.sa_mask = handledSignals;  // one handler at a time on a thread
    for (int sig = 1; sig < NSIG; ++sig) {
      if (!sigismember(&handledSignals, sig) || !isDefault(sig)) continue;
      sa.sa_handler = sig == stopSignal ? stopHandler : terminationHandler;
      sigaction(sig, &sa, nullptr);
    }
  });
}

// A registration in progress: the handled signals are blocked on this thread
// (so no handler runs here and waits for it), and it counts in registering.
class Registration {
 public:
  Registration() {
    install();
    pthread_sigmask(SIG_BLOCK, &handledSignals, &old_);
    registering.fetch_add(1);
    // After counting ourselves: a handler that set the flag before we looked
    // waits for us; one that sets it later finds our entry complete.
    interrupted_ = terminating.load();
  }
  ~Registration() {
    registering.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  // The process is being terminated: register nothing.
  bool Interrupted() const { return interrupted_; }

  TerminationEntry* Claim() {
    for (TerminationEntry* e = entries.load(std::memory_order_acquire); e; e = e->next) {
      int expected = kFree;
      if (e->state.compare_exchange_strong(expected, kClaimed)) return e;
    }
    auto* e = new TerminationEntry();
    e->state.store(kClaimed);
    e->next = entries.load();
    while (!entries.compare_exchange_weak(e->next, e, std::memory_order_release)) {
    }
    return e;
  }

 private:
  sigset_t old_;
  bool interrupted_ = false;
};

}  // namespace

std::expected<std::pair<int, TerminationEntry*>, base::Error> CreateRegisteredTemporary(std::string& pathTemplate) {
  Registration r;
  if (r.Interrupted()) return std::unexpected(base::Error::New("interrupted"));
  TerminationEntry* e = r.Claim();
  if (e->capacity < pathTemplate.size() + 1) {
    // Inside a registration nothing reads the entry, so the old name can go.
    delete[] e->path;
    e->capacity = pathTemplate.size() + 1;
    e->path = new char[e->capacity];
  }
  std::memcpy(e->path, pathTemplate.c_str(), pathTemplate.size() + 1);
  e->thread = false;
  const int fd = mkostemp(e->path, O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    e->state.store(kFree);
    return std::unexpected(base::Error::New(std::strerror(err)));
  }
  pathTemplate = e->path;
  e->state.store(kArmed);
  return std::make_pair(fd, e);
}

void ForgetTemporary(TerminationEntry* entry) noexcept {
  if (entry) entry->state.store(kFree);
}

WorkerThread::WorkerThread() : entry_(nullptr) {
  Registration r;
  if (r.Interrupted()) return;
  entry_ = r.Claim();
  entry_->thread = true;
  entry_->id = pthread_self();
  entry_->parked.store(false);
  entry_->state.store(kArmed);
  currentWorker = entry_;
}

WorkerThread::~WorkerThread() {
  if (!entry_) return;
  bool interrupted = false;
  {
    Registration r;
    interrupted = r.Interrupted();
    if (!interrupted) {
      currentWorker = nullptr;
      entry_->state.store(kFree);
    }
  }
  // A handler that is stopping the writers may signal this thread any moment:
  // it must still be there to take the signal, and the process ends anyway.
  if (interrupted) park();
}

}  // namespace tools::host
