// On POSIX: a symbolic link at the path stays and the file it leads to is
// replaced; a replaced file keeps its owner, group, mode bits, access control
// list and extended attributes, a new one gets 0666 less the umask. The file
// is written in place instead where the new file could not be given the old
// owner and group, where it has more than one name (a hard link), so that
// every name sees the new forecast, and where it is not a regular file (a
// FIFO, a device). SIGINT, SIGTERM and SIGHUP remove the temporary file.

#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/posix/temporary_file.h"
#include "platform/shared/failed_step.h"

namespace tianqi {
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

// Copies the extended attributes of `from` to `to`, the POSIX access control
// list (system.posix_acl_access) among them: the kernel hands the list over
// in its own format, so the bytes go across unchanged. Attributes of the
// security and trusted namespaces are the system's, which may refuse them to
// a plain user or give the new file its own; those stay as they come.
bool copy_extended_attributes(int from, int to) {
  std::vector<char> names(1024);
  ssize_t length;
  while ((length = flistxattr(from, names.data(), names.size())) < 0 && errno == ERANGE) {
    names.resize(names.size() * 4);
  }
  if (length < 0) return errno == ENOTSUP;  // a file system without them
  std::vector<char> value;
  for (const char* name = names.data(); name < names.data() + length;
       name += std::strlen(name) + 1) {
    ssize_t size = fgetxattr(from, name, nullptr, 0);
    if (size >= 0) {
      value.resize(static_cast<size_t>(size) + 1);
      size = fgetxattr(from, name, value.data(), value.size());
    }
    // One the user may not read (a file without read permission) cannot be
    // kept, nor one that went away meanwhile.
    if (size < 0 && (errno == EACCES || errno == ENODATA)) continue;
    if (size < 0) return false;
    if (fsetxattr(to, name, value.data(), static_cast<size_t>(size), 0) != 0) {
      const bool systems_own =
          std::strncmp(name, "security.", 9) == 0 || std::strncmp(name, "trusted.", 8) == 0;
      if (!systems_own) return false;
    }
  }
  return true;
}

// Writes over an existing file through `fd`, opened for writing: the way to
// keep a file the process may not give its owner and group or that has more
// names than one, and the only way to write to a FIFO or a device.
void write_in_place(const std::string& path, int fd, bool regular, std::string_view contents) {
  Steps steps;
  if (regular) steps.check(ftruncate(fd, 0) == 0, "truncating");
  if (steps.ok()) steps.check(write_all(fd, contents), "writing");
  if (steps.ok() && regular) steps.check(fsync(fd) == 0, "flushing to disk");
  steps.check(close(fd) == 0, "closing");
  if (!steps.ok()) fail(path, steps.step(), steps.error());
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
  if (replacing) {
    const int nonblocking = S_ISFIFO(existing.st_mode) ? 0 : O_NONBLOCK;
    old_fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | nonblocking);
    if (old_fd < 0) fail(path, "opening", errno);
    if (fstat(old_fd, &existing) != 0) {
      const int error = errno;
      close(old_fd);
      fail(path, "opening", error);
    }
    // Only a regular file of one name is replaced by a new one; the rest are
    // written as they are.
    if (!S_ISREG(existing.st_mode)) {
      fcntl(old_fd, F_SETFL, fcntl(old_fd, F_GETFL) & ~O_NONBLOCK);
      return write_in_place(path, old_fd, false, contents);
    }
    if (existing.st_nlink > 1) return write_in_place(path, old_fd, true, contents);
  }

  const std::string directory = directory_of(target);
  remove_leftover_temporaries(directory);
  TemporaryFile temporary(directory);
  if (!temporary.created()) {
    const int error = errno;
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
      return write_in_place(path, old_fd, true, contents);
    }
    // The access control list first: the mode bits then set its mask as the old file has it.
    steps.check(copy_extended_attributes(old_fd, temporary.fd()),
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

}  // namespace tianqi
