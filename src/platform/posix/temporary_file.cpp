/*
 * Creates a temporary file under a name that must be free, and removes it again unless keep() came
 * first. The descriptor and the signal guard end separately: close_file() gives up the first,
 * discard() both, after which the destructor's own call finds nothing left to do.
 */
#include "platform/posix/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace tianqi::platform::posix {

TemporaryFile::TemporaryFile(std::string path) : path_(std::move(path)) {
  // No signal may come between the file's creation and its removal's guard.
  const SignalsBlocked blocked(kEndingSignals);
  if (!RemovedOnEndingSignal::fits(path_)) {
    errno = ENAMETOOLONG;
    return;
  }
  // O_EXCL fails on an existing name, so removal_ stays empty and discard() cannot unlink a file
  // this object did not make.
  fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) return;
  const int error = errno;
  removal_.emplace(path_);
  errno = error;
}

bool TemporaryFile::close_file() {
  const int fd = fd_;
  // Forgotten even if close() fails, so discard() cannot close a number reused since.
  fd_ = -1;
  return close(fd) == 0;
}

void TemporaryFile::keep() {
  kept_ = true;
  discard();
}

int TemporaryFile::discard() {
  if (fd_ >= 0) close_file();
  if (!removal_) return 0;
  // Unlinked while the guard still stands; errno is read before reset() can change it.
  const int error = kept_ || unlink(path_.c_str()) == 0 ? 0 : errno;
  removal_.reset();
  return error;
}

void remove_leftover_temporaries(const std::string& directory, const WriterRules& rules) {
  DIR* entries = opendir(directory.c_str());
  if (entries == nullptr) return;
  const auto now = std::chrono::system_clock::now();
  while (const dirent* entry = readdir(entries)) {
    if (!rules.is_temporary_name(entry->d_name)) continue;
    struct stat info;
    // A symbolic link is judged as itself, hence not regular.
    if (fstatat(dirfd(entries), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const auto modified = std::chrono::system_clock::from_time_t(info.st_mtime);
    const FoundEntry found{
        .name = entry->d_name,
        .age = std::chrono::duration_cast<std::chrono::seconds>(now - modified),
        .regular = S_ISREG(info.st_mode),
        .owned_by_user = info.st_uid == geteuid(),
        .links = info.st_nlink,
    };
    if (rules.is_own_leftover(found)) unlinkat(dirfd(entries), entry->d_name, 0);
  }
  closedir(entries);
}

}  // namespace tianqi::platform::posix
