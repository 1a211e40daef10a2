#pragma once

// The environment the program under test starts with.

#include <optional>
#include <string>
#include <vector>

namespace tianqi::test {

// The test process's environment without what would change how the child
// connects or which locale it runs in; then the locale it is tested in
// (C.UTF-8, or zh_CN.UTF-8 for a Windows program), `http_proxy` when set and
// not empty, and `added` (NAME=VALUE entries, each replacing an inherited
// one of the same name).
std::vector<std::string> child_environment(bool windows_program,
                                           const std::optional<std::string>& http_proxy,
                                           const std::vector<std::string>& added);

}  // namespace tianqi::test
