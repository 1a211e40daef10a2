#pragma once

// Page text made safe to show: a page can hold characters that a terminal
// takes as commands (set the title, hide text, write the clipboard).

#include <string>

namespace tianqi {

// `text` (UTF-8) with each control character other than tab replaced by
// U+FFFD: U+0000-0008, U+000A-001F, DEL (U+007F) and the C1 controls
// U+0080-009F. Everything else, ill-formed bytes included, is left as it is.
std::string replace_control_characters(std::string text);

}  // namespace tianqi
