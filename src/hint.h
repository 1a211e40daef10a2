#pragma once

// A failure the user can put right: the diagnostic names the cause, the hint
// says how to put it right. run.cpp prints the hint as a line of its own on
// standard error, after the diagnostic (print_hint_line).

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace tianqi {

class FixableError : public std::runtime_error {
 public:
  FixableError(const std::string& what, std::string hint)
      : std::runtime_error(what), hint_(std::move(hint)) {}
  const std::string& hint() const noexcept { return hint_; }

 private:
  std::string hint_;
};

// The line a hint is shown as, the same wherever a hint is printed.
inline std::string hint_line(std::string_view hint) { return "tianqi: 提示：" + std::string(hint); }

}  // namespace tianqi
