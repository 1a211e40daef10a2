#pragma once

// The writer's temporary file on POSIX: created beside the file it is to
// replace, removed unless renamed into place, and removed too when an ending
// signal ends the process while it exists.

#include <optional>
#include <string>

#include "platform/file_replace.h"
#include "platform/posix/ending_signals.h"

namespace tianqi::platform::posix {

class TemporaryFile {
 public:
  // One attempt to create `path` with mode 0666, so the umask shapes it as it
  // would a plainly created file; see created().
  explicit TemporaryFile(std::string path);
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
  // process as they did before; returns 0 or errno.
  int discard();

 private:
  std::string path_;
  int fd_ = -1;
  bool kept_ = false;
  std::optional<RemovedOnEndingSignal> removal_;
};

// Removes the files in `directory` that a killed run of this user left
// (rules.is_own_leftover); nothing else. Failures are ignored: the next run
// tries again.
void remove_leftover_temporaries(const std::string& directory, const WriterRules& rules);

}  // namespace tianqi::platform::posix
