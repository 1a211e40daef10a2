#pragma once

// UTF-16, the Windows API's text, and the system's error messages.

#include <windows.h>

#include <string>
#include <string_view>

namespace tianqi::windows {

// UTF-8 to UTF-16; ill-formed bytes become U+FFFD.
std::wstring to_wide(std::string_view utf8);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view wide);

// The system's description of an error code, one line without a final period;
// `module` names a DLL whose message table holds the code (e.g. winhttp.dll).
std::string error_message(DWORD error, const wchar_t* module = nullptr);

}  // namespace tianqi::windows
