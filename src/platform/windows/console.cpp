#include "platform/console.h"

#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/locale.h"
#include "platform/text_codec.h"
#include "platform/windows/error_message.h"
#include "platform/windows/wide.h"

namespace tianqi::console {
namespace {

// The first error of a write to standard output; later lines are not tried.
DWORD output_error = ERROR_SUCCESS;

// A console takes UTF-16, so every character shows whatever its code page;
// a pipe or file gets bytes in the code page its reader expects. Returns
// ERROR_SUCCESS or the error of the failed write.
DWORD write_line(DWORD stream, std::string_view utf8, bool convert) {
  const HANDLE handle = GetStdHandle(stream);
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
  std::string bytes = line;
  if (convert) {
    static const std::string codeset = locale::console_codeset();
    if (codeset != "utf-8") bytes = text_codec::encode_lossy(line, codeset);
  }
  std::string_view rest = bytes;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr)) {
      return GetLastError();
    }
    rest.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

}  // namespace

void print_line(std::string_view utf8) {
  if (output_error == ERROR_SUCCESS) output_error = write_line(STD_OUTPUT_HANDLE, utf8, true);
}

void check_output() {
  // A reader that went away (`tianqi | more`, closed early) stopped reading on purpose.
  if (output_error != ERROR_SUCCESS && output_error != ERROR_NO_DATA &&
      output_error != ERROR_BROKEN_PIPE) {
    throw std::runtime_error("cannot write to standard output: " +
                             windows::error_message(output_error));
  }
}

void print_error_line(std::string_view utf8) noexcept {
  try {
    write_line(STD_ERROR_HANDLE, utf8, true);
    return;
  } catch (...) {
    // No converter or no memory: UTF-8 as it is beats no diagnostic at all.
  }
  try {
    write_line(STD_ERROR_HANDLE, utf8, false);
  } catch (...) {
  }
}

}  // namespace tianqi::console
