#pragma once

// The system's description of a Windows error code.

#include <windows.h>

#include <string>

namespace tianqi::platform::windows {

// The system's description of an error code, one line without a final period;
// `module` names a DLL whose message table holds the code (e.g. winhttp.dll).
std::string error_message(DWORD error, const wchar_t* module = nullptr);

}  // namespace tianqi::platform::windows
