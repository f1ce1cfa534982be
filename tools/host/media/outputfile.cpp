#include "tools/host/media/outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/format.h"
#include "tools/host/media/termination.h"

namespace tools::host {

namespace {

std::string dirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process's file mode creation mask. umask() reads it only by replacing
// it, and renders commit their outputs from several threads at once: a commit
// that ran between another's two umask() calls would take the temporary value
// for the mask, and could leave it in place. The kernel reports the mask in
// /proc; the umask() pair is left for systems that do not.
mode_t creationMask() {
  if (auto status = ReadWholeFile("/proc/self/status")) {
    const size_t at = status->find("\nUmask:");
    if (at != std::string::npos) {
      return static_cast<mode_t>(std::strtoul(status->c_str() + at + 7, nullptr, 8) & 0777);
    }
  }
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Where writing to path ends up: the path itself, or, for a symbolic link, the
// file it points to (through every link of a chain), which need not exist yet.
std::expected<std::string, base::Error> followLinks(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) {
      if (errno == ENOENT) return p;
      return std::unexpected(base::Errorf("cannot write %q: %s", path, std::strerror(errno)));
    }
    if (!S_ISLNK(st.st_mode)) return p;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = readlink(p.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(base::Errorf("cannot write %q: %s", path, std::strerror(errno)));
    target.resize(static_cast<size_t>(n));
    p = target.starts_with('/') ? target : dirOf(p) + "/" + target;
  }
  return std::unexpected(base::Errorf("cannot write %q: %s", path, std::strerror(ELOOP)));
}

std::string modeText(mode_t mode) { return base::Format("mode %04o", static_cast<unsigned>(mode & 07777)); }

}  // namespace

std::expected<PendingFile, base::Error> PendingFile::Create(const std::string& path) {
  if (path.empty()) return std::unexpected(base::Error::New("empty output path"));
  auto target = followLinks(path);
  if (!target) return std::unexpected(target.error());
  PendingFile f;
  f.path_ = path;
  f.target_ = *target;
  struct stat st {};
  if (stat(target->c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::unexpected(base::Errorf("cannot write %q: it is a directory", path));
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
      // A device or a pipe cannot be replaced by a finished file: the output
      // goes to it as it is made, and a failing write is reported.
      const int fd = open(target->c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return std::unexpected(base::Errorf("cannot write %q: %s", path, std::strerror(errno)));
      f.fd_ = fd;
      f.direct_ = true;
      return f;
    }
    if (!S_ISREG(st.st_mode)) {
      return std::unexpected(
          base::Errorf("cannot write %q: it is neither a regular file nor a character device", path));
    }
    // A file the user may not write is not replaced behind its back, also not
    // by an administrator, for whom a file without write permission is one
    // marked read-only.
    if (access(target->c_str(), W_OK) != 0 || (geteuid() == 0 && (st.st_mode & 0222) == 0)) {
      return std::unexpected(
          base::Errorf("cannot write %q: the file is write-protected (%s)", path, modeText(st.st_mode)));
    }
    f.keepMode_ = st.st_mode & 0777;
    f.owner_ = st.st_uid;
    f.group_ = st.st_gid;
  }
  std::string temp = dirOf(*target) + "/." + baseOf(*target) + ".tmp-XXXXXX";
  auto created = CreateRegisteredTemporary(temp);
  if (!created) return std::unexpected(base::Errorf("cannot write %q: %w", path, created.error()));
  f.temp_ = temp;
  f.fd_ = created->first;
  f.entry_ = created->second;
  return f;
}

PendingFile::PendingFile(PendingFile&& o) noexcept { *this = std::move(o); }

PendingFile& PendingFile::operator=(PendingFile&& o) noexcept {
  if (this != &o) {
    discard();
    path_ = std::move(o.path_);
    target_ = std::move(o.target_);
    temp_ = std::move(o.temp_);
    fd_ = o.fd_;
    entry_ = o.entry_;
    committed_ = o.committed_;
    direct_ = o.direct_;
    keepMode_ = o.keepMode_;
    owner_ = o.owner_;
    group_ = o.group_;
    o.fd_ = -1;
    o.entry_ = nullptr;
    o.committed_ = true;
    o.temp_.clear();
  }
  return *this;
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() noexcept {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
  ForgetTemporary(entry_);
  entry_ = nullptr;
  committed_ = true;
}

int PendingFile::ReleaseFd() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

base::Error PendingFile::Commit() {
  if (committed_) return base::Errorf("cannot write %q: already finished", path_);
  auto fail = [&](int err) {
    base::Error e = base::Errorf("cannot write %q: %s", path_, std::strerror(err));
    discard();
    return e;
  };
  if (direct_) {
    // Written where it goes; what is left to fail is the close.
    committed_ = true;
    if (fd_ >= 0) {
      const int fd = fd_;
      fd_ = -1;
      if (close(fd) != 0) return base::Errorf("cannot write %q: %s", path_, std::strerror(errno));
    }
    return {};
  }
  // mkstemp creates the file readable by its owner only. A file that replaces
  // another takes over its permissions (and its owner and group, where that
  // is allowed); a new one gets those a newly created file has under the
  // current umask.
  const mode_t mode = keepMode_ ? *keepMode_ : 0666 & ~creationMask();
  const int fd = fd_ >= 0 ? fd_ : open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  if (keepMode_ && (owner_ != geteuid() || group_ != getegid()) && fchown(fd, owner_, group_) != 0) {
    (void)!fchown(fd, static_cast<uid_t>(-1), group_);
  }
  if (fchmod(fd, mode) != 0 || (fd_ >= 0 && fsync(fd) != 0)) {
    const int err = errno;
    if (fd != fd_) close(fd);
    return fail(err);
  }
  fd_ = -1;
  if (close(fd) != 0) return fail(errno);
  if (rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
  committed_ = true;
  ForgetTemporary(entry_);
  entry_ = nullptr;
  return {};
}

base::Error WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes) {
  auto file = PendingFile::Create(path);
  if (!file) return file.error();
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(file->Fd(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Errorf("cannot write %q: %s", path, std::strerror(errno));
    }
    done += static_cast<size_t>(n);
  }
  return file->Commit();
}

base::Error WriteFileAtomically(const std::string& path, std::string_view text) {
  return WriteFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::expected<std::string, base::Error> ReadWholeFile(const std::string& path) {
  return ReadWholeFile(path, std::numeric_limits<uint64_t>::max(), "");
}

std::expected<std::string, base::Error> ReadWholeFile(const std::string& path, uint64_t maxBytes,
                                                      std::string_view what) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(base::Errorf("cannot read %q: %s", path, std::strerror(errno)));
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  auto tooLarge = [&](uint64_t size, bool atLeast) {
    return std::unexpected(base::Errorf("cannot read %q: the file holds %s%s, and %s may hold at most %s", path,
                                        atLeast ? "more than " : "", ByteSize(size), what, ByteSize(maxBytes)));
  };
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::unexpected(base::Errorf("cannot read %q: it is a directory", path));
    // The size of a regular file is known before reading; a sparse file that
    // claims gigabytes is refused without touching its pages.
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > maxBytes) {
      return tooLarge(static_cast<uint64_t>(st.st_size), false);
    }
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(base::Errorf("cannot read %q: %s", path, std::strerror(errno)));
    }
    if (n == 0) break;
    // Pipes and files that grow while they are read have no size up front.
    if (out.size() + static_cast<size_t>(n) > maxBytes) return tooLarge(maxBytes, true);
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string ByteSize(uint64_t bytes) {
  constexpr const char* units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) return base::Format("%d bytes", bytes);
  double v = static_cast<double>(bytes);
  int unit = -1;
  while (v >= 1024 && unit < 5) {
    v /= 1024;
    ++unit;
  }
  return base::Format(v < 10 && v != std::floor(v) ? "%.1f %s" : "%.0f %s", v, units[unit]);
}

}  // namespace tools::host
