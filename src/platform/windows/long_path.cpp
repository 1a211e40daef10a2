/*
 * Makes a path absolute and puts the long-path prefix before it, with a separate form for network
 * shares. A path that already has the prefix comes back unchanged.
 */
#include "platform/windows/long_path.h"

#include <windows.h>

#include <stdexcept>

#include "platform/windows/error_message.h"
#include "platform/windows/wide.h"

namespace tianqi::platform::windows {

std::wstring extended_path(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\")) return path;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) {
      throw std::runtime_error("cannot find the full path of " + to_utf8(path) + ": " +
                               error_message(GetLastError()));
    }
    // On success the length leaves out the closing null, but for a short buffer it counts it: 300
    // against 260 means grow to 300 and ask again.
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  // A share's path \\server\share\... becomes \\?\UNC\server\share\...
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace tianqi::platform::windows
