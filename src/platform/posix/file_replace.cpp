// On POSIX: a symbolic link at the path stays and the file it leads to is
// replaced; a replaced file keeps its owner, group, mode bits, access control
// list and extended attributes, a new one gets 0666 less the umask. The file
// is written in place instead where the new file could not be given the old
// owner and group, where it has more than one name (a hard link), so that
// every name sees the new forecast, where the folder refuses a new file but
// the old one may be written, and where it is not a regular file (a FIFO, a
// device). A regular file written in place keeps its old contents when the
// write fails (platform/shared/in_place_write.h). SIGINT, SIGTERM and SIGHUP
// remove the temporary file, and wait while a file is written in place.

#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/posix/attribute_errors.h"
#include "platform/posix/temporary_file.h"
#include "platform/shared/attribute_copy.h"
#include "platform/shared/failed_step.h"
#include "platform/shared/in_place_write.h"
#include "platform/shared/write_rules.h"

namespace tianqi::platform {
namespace {

int last_errno() { return errno; }
using Steps = FirstFailedStep<int, last_errno>;

[[noreturn]] void fail(const std::string& path, const std::string& what, int error) {
  throw std::runtime_error("cannot write " + path + ": " + what + ": " + std::strerror(error));
}

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links to the file that is to be replaced; it need not
// exist. A relative link target is read from the folder of the link that holds it.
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
  explicit DescriptorInPlace(int fd) : fd_(fd) {}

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
  int fd_;
};

// The contents of the file open as `fd`, read through a name of it; none
// where the user may not read it.
std::optional<std::string> read_old_contents(const std::string& target, int fd) {
  const int in = open(target.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return std::nullopt;
  struct stat opened, written;
  std::optional<std::string> contents;
  if (fstat(in, &opened) == 0 && fstat(fd, &written) == 0 && opened.st_dev == written.st_dev &&
      opened.st_ino == written.st_ino) {
    contents.emplace();
    char buffer[65536];
    ssize_t n;
    while ((n = read(in, buffer, sizeof buffer)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        contents.reset();
        break;
      }
      contents->append(buffer, static_cast<size_t>(n));
    }
  }
  close(in);
  return contents;
}

// Writes over an existing file through `fd`, opened for writing: the way to
// keep a file the process may not replace, or that has more names than one,
// and the only way to write to a FIFO or a device. A regular file keeps its
// old contents if a step fails.
void write_over(const std::string& path, const std::string& target, int fd, bool regular,
                std::string_view contents) {
  if (!regular) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    Steps steps;
    steps.check(write_all(fd, contents), "writing");
    steps.check(close(fd) == 0, "closing");
    if (!steps.ok()) fail(path, steps.step(), steps.error());
    return;
  }
  const std::optional<std::string> old = read_old_contents(target, fd);
  InPlaceOutcome outcome;
  {
    // From the first byte written to the last, the file is neither old nor
    // new: an ending signal waits until it is one of them again.
    const posix::SignalsBlocked blocked;
    DescriptorInPlace file(fd);
    outcome = write_in_place(file, old, contents);
  }
  const bool closed = close(fd) == 0;
  const int close_error = errno;
  if (!outcome.ok()) {
    throw std::runtime_error("cannot write " + path + ": " +
                             in_place_failure(outcome, [](unsigned long error) {
                               return std::string(std::strerror(static_cast<int>(error)));
                             }));
  }
  if (!closed) fail(path, "closing", close_error);
}

}  // namespace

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
  WriteFacts facts;
  if (replacing) {
    const int nonblocking = S_ISFIFO(existing.st_mode) ? 0 : O_NONBLOCK;
    old_fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | nonblocking);
    if (old_fd < 0) fail(path, "opening", errno);
    if (fstat(old_fd, &existing) != 0) {
      const int error = errno;
      close(old_fd);
      fail(path, "opening", error);
    }
    facts.exists = true;
    facts.regular = S_ISREG(existing.st_mode);
    facts.links = existing.st_nlink;
    if (choose_write_way(facts) == WriteWay::in_place) {
      return write_over(path, target, old_fd, facts.regular, contents);
    }
  }

  const std::string directory = directory_of(target);
  posix::remove_leftover_temporaries(directory);
  posix::TemporaryFile temporary(directory);
  if (!temporary.created()) {
    const int error = errno;
    // A folder the user may not write to, holding a file they may write.
    facts.temporary_refused = error == EACCES || error == EPERM;
    if (choose_write_way(facts) == WriteWay::in_place) {
      return write_over(path, target, old_fd, facts.regular, contents);
    }
    if (old_fd >= 0) close(old_fd);
    fail(path, "creating a temporary file", error);
  }

  Steps steps;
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
      return write_over(path, target, old_fd, true, contents);
    }
    // The access control list first: the mode bits then set its mask as the old file has it.
    FileAttributes attributes(old_fd, temporary.fd());
    steps.check_result(static_cast<int>(copy_attributes(attributes)),
                       "keeping its access control list and extended attributes");
    close(old_fd);
    if (steps.ok()) {
      steps.check(fchmod(temporary.fd(), existing.st_mode & 07777) == 0, "keeping its permissions");
    }
  }
  if (steps.ok()) steps.check(write_all(temporary.fd(), contents), "writing");
  if (steps.ok()) steps.check(fsync(temporary.fd()) == 0, "flushing to disk");
  steps.check(temporary.close_file(), "closing");
  if (steps.ok()) {
    steps.check(rename(temporary.path().c_str(), target.c_str()) == 0, "replacing the old file");
  }
  if (!steps.ok()) fail(path, steps.step(), steps.error());
  temporary.keep();

  // Make the rename itself durable; the data is safe either way.
  const int directory_fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd >= 0) {
    fsync(directory_fd);
    close(directory_fd);
  }
}

}  // namespace tianqi::platform
