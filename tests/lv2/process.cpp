/*
 * Starts child processes with posix_spawnp, polls them without blocking and ends them together
 * with their process group. Run is the whole path: Spawn, poll until the child ends or the limit
 * passes, kill what is left of the group, then read the log back. Spawn, Alive and Stop serve
 * callers that work while the child runs. Each child leads its own group, so signalling the
 * negative process id also reaches the processes it started that stayed in that group.
 */
#include "tests/lv2/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace lv2test {

namespace {

void pause(long ms) {
  // 1500 ms becomes 1 s and 500,000,000 ns.
  const timespec t{ms / 1000, (ms % 1000) * 1'000'000};
  nanosleep(&t, nullptr);
}

// The reaped status of pid once it ended, or -1 while it runs.
int reaped(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid ? status : -1;
}

}  // namespace

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::filesystem::path& log) {
  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string kv = *e;
    bool replaced = false;
    // Compares names up to and including the '=', so an entry for PATH does not replace PATHEXT.
    for (const std::string& o : env) replaced |= kv.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
    if (!replaced) envStore.push_back(kv);
  }
  for (const std::string& o : env) {
    // "NAME=" has already dropped the inherited entry above; not adding it here is what removes
    // the variable.
    if (o.back() != '=') envStore.push_back(o);
  }
  std::vector<char*> envp, args;
  // The pointers lead into envStore, which must be complete by now: further growth could move the
  // strings.
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStore = argv;
  for (std::string& a : argStore) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Comes after descriptor 1 is opened on the log, so both streams share one file offset and
  // neither overwrites the other.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered like the child, which kill(-pid) relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &fa, &attr, args.data(), envp.data()) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return pid;
}

bool Alive(pid_t pid) { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  // Allows about two seconds, 100 polls of 20 ms, for an orderly end.
  for (int i = 0; i < 100 && Alive(pid); ++i) pause(20);
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

Finished Run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::filesystem::path& log, std::chrono::seconds limit) {
  Finished r;
  const pid_t pid = Spawn(argv, env, log);
  if (pid == 0) {
    r.output = "cannot start " + argv[0] + ": " + std::strerror(errno);
    return r;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = -1;
  while ((status = reaped(pid)) < 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      r.timedOut = true;
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    pause(20);
  }
  // Helpers the process left behind go with it.
  kill(-pid, SIGKILL);
  // A child killed by SIGKILL (9) gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.output = ReadFile(log);
  return r;
}

std::string Describe(const Finished& f) {
  return (f.timedOut ? std::string("killed after the time limit") : "status " + std::to_string(f.status)) +
         ", output:\n" + f.output;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace lv2test
