#pragma once

// The signals that end a run from outside (SIGINT, SIGTERM, SIGHUP), as the
// writer meets them: kept waiting while a file is neither old nor new, or
// made to remove the temporary file before they end the process.

#include <csignal>
#include <iterator>
#include <span>
#include <string>

namespace tianqi::platform::posix {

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

// While it lives, an ending signal removes the file `path` and then ends the
// process as it would have; a signal the caller ignores (nohup, a background
// job) stays ignored. Made with the ending signals blocked.
class RemovedOnEndingSignal {
 public:
  // False where the path is too long for the handler to hold.
  static bool fits(const std::string& path);
  explicit RemovedOnEndingSignal(const std::string& path);
  ~RemovedOnEndingSignal();
  RemovedOnEndingSignal(const RemovedOnEndingSignal&) = delete;
  RemovedOnEndingSignal& operator=(const RemovedOnEndingSignal&) = delete;

 private:
  struct sigaction previous_[std::size(kEndingSignals)]{};
};

}  // namespace tianqi::platform::posix
