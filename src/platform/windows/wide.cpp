/*
 * Converts between UTF-8 and UTF-16 in two passes, one to measure and one to fill a string of
 * exactly that length.
 */
#include "platform/windows/wide.h"

#include "text/utf8.h"

namespace tianqi::platform::windows {

std::wstring to_wide(std::string_view utf8) {
  // The Windows call rejects a length of zero, so empty text returns early.
  if (utf8.empty()) return {};
  // Repairing first lets decode_utf8_lossy decide how ill-formed bytes are replaced, rather than
  // the system.
  const std::string repaired = is_valid_utf8(utf8) ? std::string(utf8) : decode_utf8_lossy(utf8);
  const int length = MultiByteToWideChar(CP_UTF8, 0, repaired.data(),
                                         static_cast<int>(repaired.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, repaired.data(), static_cast<int>(repaired.size()), wide.data(),
                      length);
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  // The length counts bytes, not characters: one unit for the euro sign gives 3, a surrogate pair
  // 4.
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

}  // namespace tianqi::platform::windows
