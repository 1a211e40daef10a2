#pragma once

// A system's description of an error code as one line of a message.

#include <string>

namespace tianqi::text {

// `description` (as FormatMessage writes it: lines ending in CR LF, a final
// period) on one line, without the period, followed by the code:
// "Access is denied (error 5)"; "error 5" where there is no description.
std::string system_error_line(std::string description, unsigned long code);

}  // namespace tianqi::text
