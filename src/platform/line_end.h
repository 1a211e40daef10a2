#pragma once

// The system's text line terminator.

#include <string_view>

namespace tianqi::platform {

// "\n", or "\r\n" on Windows.
std::string_view native_line_end();

}  // namespace tianqi::platform
