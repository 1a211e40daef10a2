#pragma once

// A sequence of system calls where each runs only while all before it
// succeeded, and the first failure is the one reported.

namespace tianqi::platform {

// `last_error` reads the system's error code of the call that just failed
// (errno, GetLastError()); it is read only when a step fails.
template <typename Error, Error (*last_error)()>
class FirstFailedStep {
 public:
  bool ok() const { return step_ == nullptr; }
  const char* step() const { return step_; }
  Error error() const { return error_; }

  // Records the step `what` as failed unless an earlier one did.
  void check(bool succeeded, const char* what) {
    if (!succeeded && ok()) error_ = last_error(), step_ = what;
  }

  // The same for a call that returns its error code, zero for success.
  void check_result(Error result, const char* what) {
    if (result != Error{} && ok()) error_ = result, step_ = what;
  }

 private:
  Error error_{};
  const char* step_ = nullptr;
};

}  // namespace tianqi::platform
