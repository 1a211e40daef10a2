#pragma once

// Paths longer than MAX_PATH (260 characters).

#include <string>

namespace tianqi::platform::windows {

// `path` made absolute against the working directory, in the "\\?\" form
// that the file functions take at any length up to 32,767 characters.
// Throws std::runtime_error when the system cannot make it absolute.
std::wstring extended_path(const std::wstring& path);

}  // namespace tianqi::platform::windows
