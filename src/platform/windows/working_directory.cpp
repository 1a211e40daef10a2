/*
 * Asks Windows for the working directory, growing the buffer until the path fits, and returns it
 * as UTF-8.
 */
#include "platform/working_directory.h"

#include <windows.h>

#include <stdexcept>

#include "platform/windows/error_message.h"
#include "platform/windows/wide.h"

namespace tianqi::platform {

DirectoryName current_directory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
    if (length == 0) {
      throw std::runtime_error("cannot get the working directory: " +
                               windows::error_message(GetLastError()));
    }
    if (length < path.size()) {
      path.resize(length);
      return {windows::to_utf8(path), true};
    }
    // When the buffer is too small, length includes the terminator, so this size fits unless the
    // directory changes meanwhile.
    path.resize(length);
  }
}

}  // namespace tianqi::platform
