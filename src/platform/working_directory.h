#pragma once

// The process's working directory as the system names it.

#include <string>

namespace tianqi::platform {

struct DirectoryName {
  std::string bytes;  // the absolute path
  // Windows: UTF-8 from the system's UTF-16, U+FFFD where that fails. POSIX:
  // false, the name's bytes as they are, which no codeset is known for.
  bool utf8;
};

DirectoryName current_directory();

}  // namespace tianqi::platform
