#pragma once

// Console messages. Text is UTF-8 inside the program and is converted to what
// the console reads on the way out (platform/locale.h); every line ends with a
// line feed.

#include <string_view>

namespace tianqi::console {

// Prints one line on standard output and flushes it, so that it keeps its
// place among the diagnostics on standard error.
void print_line(std::string_view utf8);

// Prints one diagnostic line on standard error.
void print_error_line(std::string_view utf8);

}  // namespace tianqi::console
