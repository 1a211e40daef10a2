#pragma once

// A failure the user can put right: the diagnostic names the cause, the hint
// says how to put it right. run.cpp prints each hint as a line of its own on
// standard error, after the diagnostic.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tianqi {

class FixableError : public std::runtime_error {
 public:
  // An empty hint is none.
  FixableError(const std::string& what, std::string hint) : std::runtime_error(what) {
    if (!hint.empty()) hints_.push_back(std::move(hint));
  }
  // Where more than one thing needs putting right, each hint in turn.
  FixableError(const std::string& what, std::vector<std::string> hints)
      : std::runtime_error(what), hints_(std::move(hints)) {}

  // The first hint, or empty.
  const std::string& hint() const noexcept {
    static const std::string none;
    return hints_.empty() ? none : hints_.front();
  }
  const std::vector<std::string>& hints() const noexcept { return hints_; }

 private:
  std::vector<std::string> hints_;
};

// The line a hint is shown as, the same wherever a hint is printed.
inline std::string hint_line(std::string_view hint) { return "tianqi: 提示：" + std::string(hint); }

}  // namespace tianqi
