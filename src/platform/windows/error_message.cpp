/*
 * Looks a code up in a message table and hands the UTF-8 text to text::system_error_line for its
 * final form.
 */
#include "platform/windows/error_message.h"

#include <utility>

#include "platform/windows/wide.h"
#include "text/system_error_line.h"

namespace tianqi::platform::windows {

std::string error_message(DWORD error, const wchar_t* module) {
  wchar_t* buffer = nullptr;
  // Without IGNORE_INSERTS, a message holding %1 would call for arguments, and none are passed.
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
  // Null also where the DLL is not loaded; the system's table then serves.
  HMODULE handle = module != nullptr ? GetModuleHandleW(module) : nullptr;
  flags |= handle != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  const DWORD length =
      FormatMessageW(flags, handle, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? to_utf8(std::wstring_view(buffer, length)) : "";
  if (buffer != nullptr) LocalFree(buffer);
  return text::system_error_line(std::move(text), error);
}

}  // namespace tianqi::platform::windows
