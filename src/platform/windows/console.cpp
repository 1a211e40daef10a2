#include "platform/console.h"

#include <windows.h>

#include <string>

#include "platform/locale.h"
#include "platform/text_codec.h"
#include "platform/windows/wide.h"

namespace tianqi::console {
namespace {

// A console takes UTF-16, so every character shows whatever its code page;
// a pipe or file gets bytes in the code page its reader expects.
void write_line(DWORD stream, std::string_view utf8) {
  const HANDLE handle = GetStdHandle(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  std::string line(utf8);
  line += '\n';
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    const std::wstring wide = windows::to_wide(line);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  static const std::string codeset = locale::console_codeset();
  const std::string bytes = codeset == "utf-8" ? line : text_codec::encode_lossy(line, codeset);
  std::string_view rest = bytes;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ||
        written == 0) {
      return;
    }
    rest.remove_prefix(written);
  }
}

}  // namespace

void print_line(std::string_view utf8) { write_line(STD_OUTPUT_HANDLE, utf8); }

void print_error_line(std::string_view utf8) { write_line(STD_ERROR_HANDLE, utf8); }

}  // namespace tianqi::console
