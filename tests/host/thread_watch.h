// Watches one thread the way a real-time audio thread must be watched: the
// locks it takes, the heap allocations it makes and the system calls it
// enters, each counted only on that thread and only while its counting is
// switched on, whatever other threads do meanwhile.
//
//   testhost::WatchedThread audio([&] {
//     testhost::WatchedThread::Counting(true);
//     ... process blocks ...
//     testhost::WatchedThread::Counting(false);
//   });
//   auto counts = audio.Join();
//
// Locks are counted by interposing the C library's lock entry points
// (mutexes, reader/writer locks, spin locks, condition waits, semaphores and
// run-once guards), allocations by the allocator counter of alloc_counter.h,
// and system calls by a system call filter on the watched thread alone that
// hands every call to a supervising thread, which counts it and lets it
// through. Link the tarvik_test_thread_watch object library (it brings the
// allocator counter) into a test executable to use it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace tarvik::testhost {

struct WatchCounts {
  int64_t locks = 0;
  int64_t allocations = 0;
  int64_t syscalls = 0;
  // Which lock functions and system calls were seen, for messages.
  std::string detail;
};

class WatchedThread {
 public:
  // Starts body on a thread of its own, under watch from its first
  // instruction.
  explicit WatchedThread(std::function<void()> body);
  // Joins the thread if Join was not called.
  ~WatchedThread();
  WatchedThread(const WatchedThread&) = delete;
  WatchedThread& operator=(const WatchedThread&) = delete;

  // Waits for the body to end and answers what it did while counting, or why
  // its system calls could not be watched (the body still ran).
  std::expected<WatchCounts, std::string> Join();

  // On the watched thread: switches counting on or off. Takes no lock, makes
  // no system call and allocates nothing.
  static void Counting(bool on) noexcept;

  struct state;

 private:
  std::unique_ptr<state> s;
};

}  // namespace tarvik::testhost
