#pragma once

// The process's working directory as text.

#include <string>

namespace tianqi::platform {

// The absolute path of the working directory in UTF-8; a name the system
// cannot express as text shows U+FFFD where it fails.
std::string current_directory();

}  // namespace tianqi::platform
