// On POSIX: a symbolic link at the path stays and the file it leads to is
// replaced, unless the kernel would not follow the link either (a link of
// another user's in /tmp); a replaced file keeps its owner, group, mode bits,
// access control list and extended attributes, a new one gets 0666 less the
// umask. The file is written in place instead where the new file could not
// be given the old owner and group, where it has more than one name (a hard
// link), so that every name sees the new forecast, where the folder refuses
// a new file but the old one may be written, where something is mounted on
// it, and where it is not a regular file (a FIFO, a device). The writers'
// lock is flock(2) on the folder (on the old file where the folder cannot be
// opened). SIGINT, SIGTERM and SIGHUP remove the temporary file, and wait
// while a copy beside a file written in place is in use. The order of the
// steps is file_replace/replace_sequence.h.

#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "platform/posix/attribute_errors.h"
#include "platform/posix/ending_signals.h"
#include "platform/posix/temporary_file.h"

namespace tianqi::platform {
namespace {

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links from `current` to the file that is to be replaced;
// it need not exist. A relative link target is read from the folder of the
// link that holds it. A link the rules would not follow is not followed.
std::optional<StepFailure> resolve_links(std::string& current, const WriterRules& rules) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
    struct stat folder;
    if (stat(directory_of(current).c_str(), &folder) != 0) {
      return StepFailure{"following the link", static_cast<SystemError>(errno)};
    }
    const LinkFacts link{
        .link_owner = info.st_uid,
        .folder_owner = folder.st_uid,
        .user = geteuid(),
        .folder_sticky = (folder.st_mode & S_ISVTX) != 0,
        .folder_world_writable = (folder.st_mode & S_IWOTH) != 0,
    };
    if (!rules.may_follow_link(link)) return StepFailure{"following the link", EACCES};
    std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096), '\0');
    const ssize_t length = readlink(current.c_str(), target.data(), target.size());
    if (length < 0) return StepFailure{"reading the link", static_cast<SystemError>(errno)};
    target.resize(static_cast<size_t>(length));
    current = target.front() == '/' ? target : directory_of(current) + "/" + target;
  }
  return StepFailure{"following links", ELOOP};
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

// The extended attributes of `from`, copied to `to`, the POSIX access
// control list (system.posix_acl_access) among them: the kernel hands the
// list over in its own format, so the bytes go across unchanged.
class FileAttributes : public AttributeAccess {
 public:
  FileAttributes(int from, int to) : from_(from), to_(to) {}

  unsigned long list(std::vector<std::string>& names) override {
    std::vector<char> buffer(1024);
    ssize_t length;
    while ((length = flistxattr(from_, buffer.data(), buffer.size())) < 0 && errno == ERANGE) {
      buffer.resize(buffer.size() * 4);
    }
    if (length < 0) return static_cast<unsigned long>(errno);
    for (const char* name = buffer.data(); name < buffer.data() + length;
         name += std::strlen(name) + 1) {
      names.emplace_back(name);
    }
    return 0;
  }

  unsigned long read(const std::string& name, std::string& value) override {
    ssize_t size;
    do {
      size = fgetxattr(from_, name.c_str(), nullptr, 0);
      if (size < 0) return static_cast<unsigned long>(errno);
      value.resize(static_cast<size_t>(size) + 1);
      size = fgetxattr(from_, name.c_str(), value.data(), value.size());
    } while (size < 0 && errno == ERANGE);  // it grew meanwhile
    if (size < 0) return static_cast<unsigned long>(errno);
    value.resize(static_cast<size_t>(size));
    return 0;
  }

  unsigned long write(const std::string& name, const std::string& value) override {
    return fsetxattr(to_, name.c_str(), value.data(), value.size(), 0) == 0
               ? 0
               : static_cast<unsigned long>(errno);
  }

  Kind kind(unsigned long error) const override { return posix::attribute_error_kind(error); }

 private:
  int from_, to_;
};

// The old file's descriptor, written over through the shared steps.
class DescriptorInPlace : public InPlaceFile {
 public:
  explicit DescriptorInPlace(const int& fd) : fd_(fd) {}

  unsigned long reserve(std::uint64_t size) override {
    // The size limit would show only as a failed write; say it before.
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        size > limit.rlim_cur) {
      return EFBIG;
    }
    if (size == 0 || fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) {
      return 0;
    }
    // A file system that cannot reserve: the write finds out, and is undone.
    return errno == EOPNOTSUPP || errno == ENOSYS ? 0 : static_cast<unsigned long>(errno);
  }

  unsigned long write_at(std::uint64_t offset, std::string_view bytes,
                         std::uint64_t& written) override {
    written = 0;
    while (written < bytes.size()) {
      const ssize_t n = pwrite(fd_, bytes.data() + written, bytes.size() - written,
                               static_cast<off_t>(offset + written));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return static_cast<unsigned long>(errno);
      written += static_cast<std::uint64_t>(n);
    }
    return 0;
  }

  unsigned long set_length(std::uint64_t size) override {
    return ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : static_cast<unsigned long>(errno);
  }

  unsigned long flush() override { return fsync(fd_) == 0 ? 0 : static_cast<unsigned long>(errno); }

 private:
  const int& fd_;
};

// The bytes of `fd` from where it stands; none on a failure, or past `limit`.
std::optional<std::string> read_descriptor(int fd, std::uint64_t limit) {
  return read_whole(
      [fd](char* buffer, std::size_t size) -> std::int64_t {
        ssize_t n;
        while ((n = read(fd, buffer, size)) < 0 && errno == EINTR) {
        }
        return n;
      },
      limit);
}

FileIdentity identity_of(const struct stat& info) {
  return {
      .device = static_cast<std::uint64_t>(info.st_dev),
      .index = static_cast<std::uint64_t>(info.st_ino),
      .size = static_cast<std::uint64_t>(info.st_size),
      .modified =
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
  };
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The contents of the file open as `fd`, read through a name of it; none
// where the user may not read it, or where there is more than a file
// written in place may hold.
std::optional<std::string> read_old_contents(const std::string& target, int fd,
                                             std::uint64_t limit) {
  const int in = open(target.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return std::nullopt;
  struct stat opened, written;
  std::optional<std::string> contents;
  if (fstat(in, &opened) == 0 && fstat(fd, &written) == 0 && opened.st_dev == written.st_dev &&
      opened.st_ino == written.st_ino) {
    contents = read_descriptor(in, limit);
  }
  close(in);
  return contents;
}

unsigned long last_error() { return static_cast<unsigned long>(errno); }

void sync_directory(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// Writes all of `bytes` to the new file `fd` and flushes it; 0 or errno.
SystemError write_and_flush(int fd, std::string_view bytes) {
  if (!write_all(fd, bytes) || fsync(fd) != 0) return last_error();
  return 0;
}

class PosixSteps : public ReplaceSteps {
 public:
  explicit PosixSteps(std::string path) : target_(std::move(path)) {}
  ~PosixSteps() override {
    temporary_.reset();
    close_copy();
    if (old_fd_ >= 0) close(old_fd_);
    if (lock_fd_ >= 0) close(lock_fd_);
  }

  System system() const override { return System::posix; }
  std::string describe(SystemError error) const override {
    return std::strerror(static_cast<int>(error));
  }
  ErrorKind kind(SystemError error) const override {
    switch (static_cast<int>(error)) {
      case EWOULDBLOCK:
        return ErrorKind::held;
      case EEXIST:
        return ErrorKind::exists;
      case EACCES:
      case EPERM:
        return ErrorKind::refused;
      case EBUSY:
        return ErrorKind::busy;
      case ENOLCK:
      case EOPNOTSUPP:
      case EINVAL:
      case EBADF:
        return ErrorKind::unsupported;
      default:
        return ErrorKind::other;
    }
  }
  void pause(std::chrono::milliseconds length) override { std::this_thread::sleep_for(length); }

  std::optional<StepFailure> begin(const WriterRules& rules) override {
    rules_ = &rules;
    // A file-size limit must surface as a write error we can clean up after,
    // not as a signal that kills the process with the temporary file in place.
    std::signal(SIGXFSZ, SIG_IGN);
    auto failure = resolve_links(target_, rules);
    directory_ = directory_of(target_);
    return failure;
  }

  SystemError try_lock(LockTarget target) override {
    int fd = old_fd_;
    if (target == LockTarget::folder) {
      if (lock_fd_ < 0) lock_fd_ = open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (lock_fd_ < 0) return last_error();
      fd = lock_fd_;
    }
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EINTR) return last_error();
    }
    return 0;
  }

  // Read-only: the user's own file without the owner's write permission,
  // which this user may not write (root may).
  FoundFile look() override {
    FoundFile found;
    found.exists = stat(target_.c_str(), &existing_) == 0;
    if (!found.exists) return found;
    found.directory = S_ISDIR(existing_.st_mode);
    found.read_only = !found.directory && existing_.st_uid == geteuid() &&
                      (existing_.st_mode & S_IWUSR) == 0 &&
                      faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0;
    return found;
  }

  // Opening the old file for writing is the permission check a plain writer
  // meets; a FIFO waits here for its reader, as it would for any writer.
  SystemError open_old(WriteFacts& facts) override {
    const int nonblocking = S_ISFIFO(existing_.st_mode) ? 0 : O_NONBLOCK;
    old_fd_ = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | nonblocking);
    if (old_fd_ < 0) return last_error();
    if (fstat(old_fd_, &existing_) != 0) {
      const SystemError error = last_error();
      close_old();
      return error;
    }
    facts.regular = S_ISREG(existing_.st_mode);
    facts.links = existing_.st_nlink;
    return 0;
  }

  SystemError close_old() override {
    if (old_fd_ < 0) return 0;
    const int fd = old_fd_;
    old_fd_ = -1;
    return close(fd) == 0 ? 0 : last_error();
  }

  std::optional<FileIdentity> old_identity() override {
    struct stat info;
    if (old_fd_ < 0 || fstat(old_fd_, &info) != 0) return std::nullopt;
    return identity_of(info);
  }

  std::optional<std::string> read_old(std::uint64_t limit) override {
    return read_old_contents(target_, old_fd_, limit);
  }
  InPlaceFile& old_file() override { return in_place_; }

  SystemError write_stream(std::string_view contents) override {
    fcntl(old_fd_, F_SETFL, fcntl(old_fd_, F_GETFL) & ~O_NONBLOCK);
    return write_all(old_fd_, contents) ? 0 : last_error();
  }

  // From the first byte written to the last, the file is neither old nor
  // new: an ending signal waits until it is one of them again.
  void hold_ending_signals(bool hold) override {
    if (hold) {
      blocked_.emplace();
    } else {
      blocked_.reset();
    }
  }

  std::string copy_path() const override {
    const std::string name = rules_->copy_name(name_of(target_));
    return directory_ == "." ? name : directory_ + "/" + name;
  }

  FoundCopy find_copy() override {
    FoundCopy copy;
    const std::string path = copy_path();
    struct stat named;
    if (lstat(path.c_str(), &named) != 0) return copy;
    copy.exists = true;
    copy.facts.link = S_ISLNK(named.st_mode);
    // Nothing but a regular file is opened: a device may act on being opened.
    if (!S_ISREG(named.st_mode)) return copy;
    // Not through a link, should one take its place, and not waiting on a FIFO.
    const int flags = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    copy_fd_ = open(path.c_str(), O_RDWR | flags);
    if (copy_fd_ < 0) copy_fd_ = open(path.c_str(), O_RDONLY | flags);
    struct stat opened;
    if (copy_fd_ < 0 || fstat(copy_fd_, &opened) != 0) return copy;
    copy.facts.regular = S_ISREG(named.st_mode) && S_ISREG(opened.st_mode);
    copy.facts.same_file = same_file(named, opened);
    copy.facts.owned_by_user = opened.st_uid == geteuid();
    copy.facts.links = opened.st_nlink;
    copy.size = static_cast<std::uint64_t>(opened.st_size);
    return copy;
  }

  std::optional<std::string> read_copy(std::uint64_t offset, std::size_t length) override {
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n =
          pread(copy_fd_, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      done += static_cast<std::size_t>(n);
    }
    return bytes;
  }

  void close_copy() override {
    if (copy_fd_ >= 0) close(copy_fd_);
    copy_fd_ = -1;
  }

  SystemError write_copy(std::string_view bytes) override {
    const std::string path = copy_path();
    copy_fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (copy_fd_ < 0) return last_error();
    if (const SystemError error = write_and_flush(copy_fd_, bytes); error != 0) {
      unlink(path.c_str());
      close_copy();
      return error;
    }
    // The copy's name must be on disk before the file's bytes change.
    sync_directory(directory_);
    return 0;
  }

  SystemError remove_copy() override {
    const std::string path = copy_path();
    struct stat named, opened;
    if (lstat(path.c_str(), &named) != 0) return last_error();
    if (fstat(copy_fd_, &opened) != 0) return last_error();
    // The name may have been given to another file since.
    if (!same_file(named, opened)) return ENOENT;
    if (unlink(path.c_str()) != 0) return last_error();
    close_copy();
    return 0;
  }

  SystemError mark_copy_spent(std::string_view mark) override {
    SystemError error = 0;
    if (pwrite(copy_fd_, mark.data(), mark.size(), 0) != static_cast<ssize_t>(mark.size()) ||
        fsync(copy_fd_) != 0) {
      error = last_error();
    }
    close_copy();
    return error;
  }

  void remove_leftovers() override { posix::remove_leftover_temporaries(directory_, *rules_); }

  SystemError create_temporary(const std::string& name) override {
    temporary_.emplace(directory_ + "/" + name);
    if (temporary_->created()) return 0;
    const SystemError error = last_error();
    temporary_.reset();
    return error;
  }

  SystemError keep_owner() override {
    struct stat created;
    const bool same_owner = fstat(temporary_->fd(), &created) == 0 &&
                            created.st_uid == existing_.st_uid &&
                            created.st_gid == existing_.st_gid;
    if (same_owner || fchown(temporary_->fd(), existing_.st_uid, existing_.st_gid) == 0) return 0;
    return last_error();
  }

  // The access control list goes with them, in the kernel's own format.
  AttributeAccess* extended_attributes() override {
    attributes_.emplace(old_fd_, temporary_->fd());
    return &*attributes_;
  }

  SystemError keep_permissions() override {
    return fchmod(temporary_->fd(), existing_.st_mode & 07777) == 0 ? 0 : last_error();
  }

  // The rest of what the system records about a file is the new file's own.
  SystemError keep_attributes() override { return 0; }
  SystemError write_temporary(std::string_view contents) override {
    return write_all(temporary_->fd(), contents) ? 0 : last_error();
  }
  SystemError flush_temporary() override { return fsync(temporary_->fd()) == 0 ? 0 : last_error(); }
  SystemError close_temporary() override { return temporary_->close_file() ? 0 : last_error(); }

  SystemError rename_over() override {
    if (rename(temporary_->path().c_str(), target_.c_str()) != 0) return last_error();
    temporary_->keep();
    // Make the rename itself durable; the data is safe either way.
    sync_directory(directory_);
    return 0;
  }

  SystemError discard_temporary() override {
    const int error = temporary_ ? temporary_->discard() : 0;
    temporary_.reset();
    return static_cast<SystemError>(error);
  }

 private:
  std::string target_;
  std::string directory_ = ".";
  const WriterRules* rules_ = nullptr;
  struct stat existing_ {};
  int old_fd_ = -1;
  int lock_fd_ = -1;
  int copy_fd_ = -1;
  DescriptorInPlace in_place_{old_fd_};
  std::optional<posix::TemporaryFile> temporary_;
  std::optional<FileAttributes> attributes_;
  std::optional<posix::SignalsBlocked> blocked_;
};

}  // namespace

std::unique_ptr<ReplaceSteps> make_replace_steps(const std::string& path) {
  return std::make_unique<PosixSteps>(path);
}

}  // namespace tianqi::platform
