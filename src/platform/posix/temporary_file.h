#pragma once

// The writer's temporary file on POSIX: created beside the file it is to
// replace, removed unless renamed into place, and removed too when SIGINT,
// SIGTERM or SIGHUP ends the process while it exists.

#include <csignal>
#include <iterator>
#include <span>
#include <string>

namespace tianqi::platform::posix {

// The signals that end a run from outside: SIGINT, SIGTERM, SIGHUP.
inline constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Keeps the ending signals out for its lifetime; one that comes meanwhile is
// delivered when it ends.
class SignalsBlocked {
 public:
  explicit SignalsBlocked(std::span<const int> signals = kEndingSignals);
  ~SignalsBlocked();
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t before_;
};

class TemporaryFile {
 public:
  // Creates the file in `directory` with mode 0666, so the umask shapes it as
  // it would a plainly created file; see created().
  explicit TemporaryFile(const std::string& directory);
  ~TemporaryFile() { discard(); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // False when no file could be made; errno says why.
  bool created() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  bool close_file();

  // The file has been renamed into place.
  void keep();

  // Removes the file unless it was kept, then lets the signals end the
  // process as they did before.
  void discard();

 private:
  std::string path_;
  int fd_ = -1;
  bool guarded_ = false;
  bool kept_ = false;
  struct sigaction previous_[std::size(kEndingSignals)]{};
};

// Removes the files in `directory` that a killed run of this user left
// (is_own_leftover); nothing else. Failures are ignored: the next run
// tries again.
void remove_leftover_temporaries(const std::string& directory);

}  // namespace tianqi::platform::posix
