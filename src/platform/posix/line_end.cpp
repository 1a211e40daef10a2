/*
 * Text lines on POSIX end in a lone line feed.
 */
#include "platform/line_end.h"

namespace tianqi::platform {

std::string_view native_line_end() { return "\n"; }

}  // namespace tianqi::platform
