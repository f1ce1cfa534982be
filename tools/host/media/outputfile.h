// Output files that appear under their final name only when they are complete.
//
// A PendingFile is a temporary file in the directory of the final path. Its
// writer fills it through Fd(); Commit() gives it its permissions and renames
// it over the final path in one step. A PendingFile that is destroyed without
// a successful Commit removes its temporary file, and so does every signal
// that ends the process while it exists (see termination.h), so a failed or
// interrupted run never leaves a half-written output behind.
//
// What the final path names counts, as for any program that writes a file:
//   - a symbolic link is written through: the file it points to is replaced
//     (the temporary file lies beside it), and the link stays;
//   - a file replaced keeps its permissions (and its owner and group where
//     the user may set them); a new file gets those the umask gives;
//   - a file the user may not write (and, for the administrator, one without
//     any write permission) is refused, not replaced;
//   - a character device or a pipe (/dev/null, a FIFO) is written directly, as
//     the output is made: it cannot be replaced, and its write errors (the
//     full disk of /dev/full) are reported like any other;
//   - a directory or any other kind of file is refused.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tools::host {

struct TerminationEntry;

class PendingFile {
 public:
  static std::expected<PendingFile, base::Error> Create(const std::string& path);

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  // The open temporary file (read and write; write only for a device or a
  // pipe). -1 after Commit or Release.
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  // The temporary file; empty when the output is written directly.
  const std::string& TempPath() const { return temp_; }

  // Hands the descriptor to a writer that closes it itself (for example a
  // codec library that owns the descriptor); the temporary file stays pending.
  int ReleaseFd();

  // Flushes, closes and renames the temporary file to Path().
  base::Error Commit();

 private:
  PendingFile() = default;
  void discard() noexcept;

  std::string path_;
  std::string target_;  // path_ with its symbolic links followed
  std::string temp_;
  int fd_ = -1;
  TerminationEntry* entry_ = nullptr;
  bool committed_ = false;
  bool direct_ = false;  // a device or a pipe, written as it is
  // The permissions, owner and group of the file replaced.
  std::optional<mode_t> keepMode_;
  uid_t owner_ = 0;
  gid_t group_ = 0;
};

// Writes the bytes to path through a PendingFile.
base::Error WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes);
base::Error WriteFileAtomically(const std::string& path, std::string_view text);

// Reads a whole file; the error names the path and the reason.
std::expected<std::string, base::Error> ReadWholeFile(const std::string& path);
// The same for a file that must not be larger than maxBytes: a larger one is
// refused before anything is read, with what it is ("an automation file") in
// the message.
std::expected<std::string, base::Error> ReadWholeFile(const std::string& path, uint64_t maxBytes,
                                                      std::string_view what);

// A byte count for messages: "512 bytes", "16 MiB", "3.2 GiB".
std::string ByteSize(uint64_t bytes);

}  // namespace tools::host
