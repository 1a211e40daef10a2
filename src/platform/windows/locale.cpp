#include "platform/locale.h"

#include <windows.h>

#include <string>

#include "encoding/encodings.h"

namespace tianqi::platform {

// Windows hands every process its code pages; there is nothing to adopt.
void use_environment_locale() {}

// The console's output code page is what cmd and PowerShell decode a
// redirected program's output with; without a console, the ANSI code page.
Codeset console_codeset() {
  const UINT console = GetConsoleOutputCP();
  const UINT code_page = console != 0 ? console : GetACP();
  return {encoding::code_page_name(code_page), code_page};
}

// The system's default encoding for text files: the ANSI code page (936 on
// Chinese Windows, 65001 where the system is set to UTF-8).
Codeset config_codeset() {
  const UINT ansi = GetACP();
  return {encoding::code_page_name(ansi), ansi};
}

CodesetOrigin config_codeset_origin() {
  return {.source = CodesetOrigin::Source::ansi_code_page, .code_page = GetACP()};
}

}  // namespace tianqi::platform
