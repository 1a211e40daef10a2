#include "platform/line_end.h"

namespace tianqi {

std::string_view native_line_end() { return "\n"; }

}  // namespace tianqi
