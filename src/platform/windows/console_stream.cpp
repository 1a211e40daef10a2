#include "platform/console_stream.h"

#include <windows.h>

#include <string>

#include "platform/windows/error_message.h"
#include "platform/windows/wide.h"

namespace tianqi::platform {
namespace {

HANDLE handle_of(Stream stream) {
  return GetStdHandle(stream == Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

bool takes_characters(Stream stream) { return is_console(handle_of(stream)); }

// A console takes UTF-16, so every character shows whatever its code page;
// a pipe or file gets the bytes.
StreamError write_stream(Stream stream, std::string_view bytes) {
  const HANDLE handle = handle_of(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  if (is_console(handle)) {
    const std::wstring wide = windows::to_wide(bytes);
    DWORD written = 0;
    if (!WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
      return GetLastError();
    }
    return ERROR_SUCCESS;
  }
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      return GetLastError();
    }
    bytes.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

// ERROR_NO_DATA: the pipe is being closed; ERROR_BROKEN_PIPE: it is closed.
bool is_reader_gone(StreamError error) {
  return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE;
}

std::string stream_error_message(StreamError error) {
  return windows::error_message(static_cast<DWORD>(error));
}

}  // namespace tianqi::platform
