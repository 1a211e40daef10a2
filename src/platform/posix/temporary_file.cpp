#include "platform/posix/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "platform/shared/temporary_name.h"

namespace tianqi::platform::posix {
namespace {

// The state the signal handler reads, fixed before the handler is installed.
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

}  // namespace

SignalsBlocked::SignalsBlocked(std::span<const int> signals) {
  sigset_t ending;
  sigemptyset(&ending);
  for (int s : signals) sigaddset(&ending, s);
  sigprocmask(SIG_BLOCK, &ending, &before_);
}

SignalsBlocked::~SignalsBlocked() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

TemporaryFile::TemporaryFile(const std::string& directory) {
  const SignalsBlocked blocked(kEndingSignals);
  std::random_device entropy;
  std::mt19937_64 generator(entropy());
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    path_ = directory + "/" + temporary_name(generator());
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

bool TemporaryFile::close_file() {
  const int fd = fd_;
  fd_ = -1;
  return close(fd) == 0;
}

void TemporaryFile::keep() {
  kept_ = true;
  discard();
}

void TemporaryFile::discard() {
  if (fd_ >= 0) close_file();
  if (!guarded_) return;
  guarded_ = false;
  if (!kept_) unlink(path_.c_str());
  const SignalsBlocked blocked(kEndingSignals);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &previous_[i], nullptr);
  }
}

void remove_leftover_temporaries(const std::string& directory) {
  DIR* entries = opendir(directory.c_str());
  if (entries == nullptr) return;
  const auto now = std::chrono::system_clock::now();
  while (const dirent* entry = readdir(entries)) {
    if (!is_temporary_name(entry->d_name)) continue;
    struct stat info;
    if (fstatat(dirfd(entries), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const auto modified = std::chrono::system_clock::from_time_t(info.st_mtime);
    const FoundEntry found{
        .name = entry->d_name,
        .age = std::chrono::duration_cast<std::chrono::seconds>(now - modified),
        .regular = S_ISREG(info.st_mode),
        .owned_by_user = info.st_uid == geteuid(),
        .links = info.st_nlink,
    };
    if (is_own_leftover(found)) unlinkat(dirfd(entries), entry->d_name, 0);
  }
  closedir(entries);
}

}  // namespace tianqi::platform::posix
