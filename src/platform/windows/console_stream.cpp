#include "platform/console_stream.h"

#include <windows.h>

#include <string>

#include "encoding/codec.h"
#include "platform/locale.h"
#include "platform/windows/error_message.h"
#include "platform/windows/wide.h"

namespace tianqi::platform {

// A console takes UTF-16, so every character shows whatever its code page;
// a pipe or file gets bytes in the code page its reader expects.
StreamError write_stream_line(Stream stream, std::string_view utf8, bool as_utf8) {
  const HANDLE handle =
      GetStdHandle(stream == Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  std::string line(utf8);
  line += '\n';
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    const std::wstring wide = windows::to_wide(line);
    DWORD written = 0;
    if (!WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
      return GetLastError();
    }
    return ERROR_SUCCESS;
  }
  if (!as_utf8) {
    static const Codeset codeset = platform::console_codeset();
    if (!encoding::is_utf8(codeset)) line = encoding::encode_lossy(line, codeset);
  }
  std::string_view rest = line;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr)) {
      return GetLastError();
    }
    rest.remove_prefix(written);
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
