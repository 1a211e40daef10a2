#pragma once

// UTF-16, the Windows API's text.

#include <windows.h>

#include <string>
#include <string_view>

namespace tianqi::platform::windows {

// UTF-8 to UTF-16; ill-formed bytes become U+FFFD.
std::wstring to_wide(std::string_view utf8);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view wide);

}  // namespace tianqi::platform::windows
