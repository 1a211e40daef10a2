/*
 * Gives the Windows line end, a carriage return then a line feed.
 */
#include "platform/line_end.h"

namespace tianqi::platform {

std::string_view native_line_end() { return "\r\n"; }

}  // namespace tianqi::platform
