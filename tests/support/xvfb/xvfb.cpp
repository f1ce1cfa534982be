/*
 * Runs Xvfb as a child process and ties its lifetime to a Server object. Start spawns it, reads
 * the chosen display number from a pipe and then connects as a client until that works, with one
 * deadline covering both waits. Until the number is known Start itself must stop or reap the
 * child; afterwards the Server owns the pid and its destructor stops it. A child that exited has
 * already been reaped, so its pid must not be signalled again.
 */
#include "tests/support/xvfb/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace tests::xvfb {

namespace {

constexpr auto startTimeout = std::chrono::seconds(30);

void stop(int pid) {
  // A pid of 0 means nothing is left to stop. The guard matters because kill with 0 or a negative
  // pid signals whole process groups.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // Xvfb exits promptly on SIGTERM; insist if it does not.
  for (int i = 0; i < 500; i++) {
    // 500 rounds of 10 ms give the child about 5 s; the successful waitpid also reaps it, so no
    // zombie remains.
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  int status;
  waitpid(pid, &status, 0);
}

// Polls without blocking. A true result has reaped the child and filled why; on false, why is
// untouched.
bool exited(int pid, std::string* why) {
  int status;
  if (waitpid(pid, &status, WNOHANG) != pid) return false;
  *why = WIFEXITED(status) ? "Xvfb exited with status " + std::to_string(WEXITSTATUS(status)) : "Xvfb was killed";
  return true;
}

}  // namespace

namespace {
std::string displayName(int number) {
  char buf[16];
  std::snprintf(buf, sizeof buf, ":%d", number);
  return std::string(buf);
}
}  // namespace

Server::Server(int pid, int number) : pid_(pid), number_(number), display_(displayName(number)) {}

Server::~Server() { stop(pid_); }

std::expected<std::unique_ptr<Server>, std::string> Server::Start(Options opts, const std::vector<std::string>& extra) {
  // Xvfb chooses a free display itself and writes its number to this pipe
  // once it listens, which avoids races between tests started in parallel.
  int fds[2];
  // Close-on-exec keeps both ends out of other processes this program may spawn meanwhile; a stray
  // copy of the write end would hold the pipe open.
  if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));

  const std::string screen =
      std::to_string(opts.Width) + "x" + std::to_string(opts.Height) + "x" + std::to_string(opts.Depth);
  const std::string displayFd = std::to_string(fds[1]);
  // -noreset matters for the connection check below: an X server otherwise resets itself when its
  // last client disconnects.
  std::vector<std::string> args = {"Xvfb",  "-displayfd", displayFd, "-screen", "0",       screen,
                                   "-nolisten", "tcp",     "-noreset", "-ac",    "+extension", "XTEST"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  // The pointers refer into args, so args must not change from here until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  // Duplicating the descriptor onto itself clears close-on-exec in the child alone and keeps the
  // number that was passed as -displayfd.
  posix_spawn_file_actions_init(&actions);
  // The write end must survive exec in the child; the read end must not.
  posix_spawn_file_actions_adddup2(&actions, fds[1], fds[1]);
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devnull >= 0) {
    posix_spawn_file_actions_adddup2(&actions, devnull, 1);
    posix_spawn_file_actions_adddup2(&actions, devnull, 2);
  }
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (devnull >= 0) close(devnull);
  // With the parent's copy closed, the child's death ends the pipe: read returns 0 and the next
  // round's exited call reports the reason.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return std::unexpected(std::string("cannot run Xvfb: ") + std::strerror(rc));
  }

  const auto deadline = std::chrono::steady_clock::now() + startTimeout;
  std::string number;
  std::string why;
  for (;;) {
    if (exited(pid, &why)) {
      close(fds[0]);
      return std::unexpected(why);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    // Waits are cut into slices of at most 100 ms so that the child's exit is checked regularly.
    if (poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 100))) <= 0) continue;
    char buf[16];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) continue;
    // The number can arrive in pieces, for example "1" and then "2\n"; the newline marks it
    // complete.
    number.append(buf, static_cast<size_t>(n));
    if (number.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    // No Server exists yet to do this.
    stop(pid);
    return std::unexpected("Xvfb did not report a display within 30 s");
  }

  // From here an early return stops the child through the destructor. std::stoi ignores the
  // trailing newline.
  std::unique_ptr<Server> server(new Server(pid, std::stoi(number)));
  // The number is written once the server listens; make sure it answers.
  while (std::chrono::steady_clock::now() < deadline) {
    xcb_connection_t* c = xcb_connect(server->display_.c_str(), nullptr);
    bool ok = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    if (ok) return server;
    if (exited(pid, &why)) {
      // exited has reaped the child, so the destructor must find nothing to stop.
      server->pid_ = 0;
      return std::unexpected(why);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::unexpected("Xvfb on " + server->display_ + " does not accept connections");
}

std::unique_ptr<Server> Server::Must(Options opts, const std::vector<std::string>& extra) {
  auto s = Start(opts, extra);
  if (!s) throw std::runtime_error("cannot start Xvfb: " + s.error());
  return std::move(*s);
}

}  // namespace tests::xvfb
