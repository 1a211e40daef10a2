#include "platform/windows/wide.h"

#include "utf8.h"

namespace tianqi::windows {

std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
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
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

std::string error_message(DWORD error, const wchar_t* module) {
  wchar_t* buffer = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE handle = module != nullptr ? GetModuleHandleW(module) : nullptr;
  flags |= handle != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  const DWORD length =
      FormatMessageW(flags, handle, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? to_utf8(std::wstring_view(buffer, length)) : "";
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  const std::string code = "error " + std::to_string(error);
  return text.empty() ? code : text + " (" + code + ")";
}

}  // namespace tianqi::windows
