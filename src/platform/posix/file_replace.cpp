#include "platform/file_replace.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <random>
#include <stdexcept>

namespace tianqi {
namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what, int error) {
  throw std::runtime_error("cannot write " + path + ": " + what + ": " + std::strerror(error));
}

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links to the file that is to be replaced; it need not exist.
std::string resolve_links(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096), '\0');
    const ssize_t length = readlink(current.c_str(), target.data(), target.size());
    if (length < 0) fail(path, "reading the link", errno);
    target.resize(static_cast<size_t>(length));
    current = target.front() == '/' ? target : directory_of(current) + "/" + target;
  }
  fail(path, "following links", ELOOP);
}

bool write_all(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t written = write(fd, contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    contents.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// The first failed step of a sequence and its errno; later steps are skipped.
struct Steps {
  int error = 0;
  const char* step = nullptr;
  bool ok() const { return error == 0; }
  void run(bool succeeded, const char* what) {
    if (!succeeded && error == 0) error = errno, step = what;
  }
};

// The signals that end a run from outside. While a temporary file exists,
// they remove it before the process ends as the signal would; the state the
// handler reads is fixed before the handler is installed.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
char pending_temporary[PATH_MAX];

extern "C" void remove_temporary_and_end(int signal_number) {
  unlink(pending_temporary);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  // Still blocked inside the handler: delivered, with the default action, on return.
  raise(signal_number);
}

// Owns the temporary file: created with mode 0666, so the umask shapes it as
// it would a plainly created file, and removed unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& target) {
    const SignalsBlocked blocked;
    std::random_device entropy;
    std::mt19937_64 generator(entropy());
    const std::string stem = directory_of(target) + "/.tianqi-";
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      path_ = stem + std::to_string(generator() % 1000000000000ULL) + ".tmp";
      if (path_.size() >= sizeof pending_temporary) {
        errno = ENAMETOOLONG;
        break;
      }
      fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) return;
    guarded_ = true;
    const int error = errno;
    std::memcpy(pending_temporary, path_.c_str(), path_.size() + 1);
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_end;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      sigaction(kEndingSignals[i], nullptr, &previous_[i]);
      // A signal the caller ignores (nohup, a background job) stays ignored.
      if (previous_[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &action, nullptr);
    }
    errno = error;
  }

  ~TemporaryFile() { discard(); }

  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool created() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  bool close_file() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

  // The file has been renamed into place.
  void keep() {
    kept_ = true;
    discard();
  }

  // Removes the file unless it was kept, then lets the signals end the
  // process as they did before.
  void discard() {
    if (fd_ >= 0) close_file();
    if (!guarded_) return;
    guarded_ = false;
    if (!kept_) unlink(path_.c_str());
    const SignalsBlocked blocked;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }
  }

 private:
  // Keeps the ending signals out while the handler's state changes.
  class SignalsBlocked {
   public:
    SignalsBlocked() {
      sigset_t ending;
      sigemptyset(&ending);
      for (int s : kEndingSignals) sigaddset(&ending, s);
      sigprocmask(SIG_BLOCK, &ending, &before_);
    }
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

   private:
    sigset_t before_;
  };

  std::string path_;
  int fd_ = -1;
  bool guarded_ = false;
  bool kept_ = false;
  struct sigaction previous_[std::size(kEndingSignals)]{};
};

// Writes over an existing file through `fd`, opened for writing: the way to
// keep a file the process may not give its owner and group, and the only way
// to write to a FIFO or a device.
void write_in_place(const std::string& path, int fd, bool regular, std::string_view contents) {
  Steps steps;
  if (regular) steps.run(ftruncate(fd, 0) == 0, "truncating");
  if (steps.ok()) steps.run(write_all(fd, contents), "writing");
  if (steps.ok() && regular) steps.run(fsync(fd) == 0, "flushing to disk");
  steps.run(close(fd) == 0, "closing");
  if (!steps.ok()) fail(path, steps.step, steps.error);
}

}  // namespace

std::string_view native_line_end() { return "\n"; }

void replace_file(const std::string& path, std::string_view contents) {
  // A file-size limit must surface as a write error we can clean up after,
  // not as a signal that kills the process with the temporary file in place.
  std::signal(SIGXFSZ, SIG_IGN);

  const std::string target = resolve_links(path);
  struct stat existing;
  const bool replacing = stat(target.c_str(), &existing) == 0;
  if (replacing && S_ISDIR(existing.st_mode)) fail(path, "opening", EISDIR);

  // Opening the old file for writing is the permission check a plain writer
  // meets; a FIFO waits here for its reader, as it would for any writer.
  int old_fd = -1;
  if (replacing) {
    const int nonblocking = S_ISFIFO(existing.st_mode) ? 0 : O_NONBLOCK;
    old_fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | nonblocking);
    if (old_fd < 0) fail(path, "opening", errno);
    if (fstat(old_fd, &existing) != 0) {
      const int error = errno;
      close(old_fd);
      fail(path, "opening", error);
    }
    // Only a regular file is replaced by a new one; the rest are written as they are.
    if (!S_ISREG(existing.st_mode)) {
      fcntl(old_fd, F_SETFL, fcntl(old_fd, F_GETFL) & ~O_NONBLOCK);
      return write_in_place(path, old_fd, false, contents);
    }
  }

  TemporaryFile temporary(target);
  if (!temporary.created()) {
    const int error = errno;
    if (old_fd >= 0) close(old_fd);
    fail(path, "creating a temporary file", error);
  }

  if (replacing) {
    // Ownership first: changing it clears the set-user-ID and set-group-ID bits.
    struct stat created;
    const bool same_owner = fstat(temporary.fd(), &created) == 0 &&
                            created.st_uid == existing.st_uid && created.st_gid == existing.st_gid;
    if (!same_owner && fchown(temporary.fd(), existing.st_uid, existing.st_gid) != 0) {
      if (errno != EPERM) {
        const int error = errno;
        close(old_fd);
        fail(path, "keeping its owner and group", error);
      }
      // Not allowed to give the new file the old owner: keep the old file.
      temporary.discard();
      return write_in_place(path, old_fd, true, contents);
    }
    close(old_fd);
  }

  Steps steps;
  if (replacing)
    steps.run(fchmod(temporary.fd(), existing.st_mode & 07777) == 0, "keeping its permissions");
  if (steps.ok()) steps.run(write_all(temporary.fd(), contents), "writing");
  if (steps.ok()) steps.run(fsync(temporary.fd()) == 0, "flushing to disk");
  steps.run(temporary.close_file(), "closing");
  if (steps.ok()) {
    steps.run(rename(temporary.path().c_str(), target.c_str()) == 0, "replacing the old file");
  }
  if (!steps.ok()) fail(path, steps.step, steps.error);
  temporary.keep();

  // Make the rename itself durable; the data is safe either way.
  const int directory = open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
}

}  // namespace tianqi
