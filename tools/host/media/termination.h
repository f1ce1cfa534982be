// Termination signals, and what a run must not leave behind when one ends it.
//
// Outputs are written to temporary files and renamed when complete (see
// PendingFile). When a signal whose default action ends the process arrives
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGXFSZ, SIGUSR1, the
// real-time signals, ...), its handler
//   1. waits for temporary files being created at that moment to be
//      registered (new ones are refused from then on),
//   2. stops every other thread that writes outputs (see WorkerThread), so
//      none creates or renames a file behind its back,
//   3. removes every registered temporary file, and
//   4. re-raises the signal with its default action, so the process ends the
//      way it would have without the handler (status, core dump).
// The handler calls only async-signal-safe functions and reads only memory
// that is never freed or rewritten while it may run: registrations live in a
// list whose entries are reused but never freed, and an entry is rewritten
// only after its writer has made sure that no handler is running.
//
// A signal that is ignored or handled by someone else when the first file is
// registered (nohup, a shell's trap '' XFSZ, a sanitizer) is left as it is.
#pragma once

#include <expected>
#include <string>

#include "base/error.h"

namespace tools::host {

struct TerminationEntry;

// Creates a temporary file with mkstemp from the template (a path ending in
// XXXXXX, of any length) and registers it for removal, in one step that a
// signal cannot split. On success the template holds the file's name.
std::expected<std::pair<int, TerminationEntry*>, base::Error> CreateRegisteredTemporary(std::string& pathTemplate);

// The file was renamed or removed: a signal must no longer remove it. The entry
// is free for reuse afterwards. Null is allowed.
void ForgetTemporary(TerminationEntry* entry) noexcept;

// While one exists on a thread, that thread counts as a writer of outputs: a
// termination signal stops it before files are removed.
class WorkerThread {
 public:
  WorkerThread();
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

 private:
  TerminationEntry* entry_;
};

}  // namespace tools::host
