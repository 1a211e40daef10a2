#pragma once

// The writer's temporary file on POSIX: created beside the file it is to
// replace, removed unless renamed into place, and removed too when SIGINT,
// SIGTERM or SIGHUP ends the process while it exists.

#include <csignal>
#include <iterator>
#include <string>

namespace tianqi {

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
  static constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

  std::string path_;
  int fd_ = -1;
  bool guarded_ = false;
  bool kept_ = false;
  struct sigaction previous_[std::size(kEndingSignals)]{};
};

// Removes the regular files in `directory` that a killed run left
// (is_leftover_temporary); nothing else. Failures are ignored: the next run
// tries again.
void remove_leftover_temporaries(const std::string& directory);

}  // namespace tianqi
