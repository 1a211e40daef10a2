#pragma once

// Text from outside made safe to show: a page or a server can send
// characters that a terminal takes as commands (set the title, hide text,
// write the clipboard) or that reorder what a line shows.

#include <string>
#include <string_view>

namespace tianqi {

// `text` (UTF-8) with each control character other than tab replaced by
// U+FFFD: U+0000-0008, U+000A-001F, DEL (U+007F), the C1 controls
// U+0080-009F, and the bidirectional embeddings, overrides and isolates
// U+202A-202E and U+2066-2069. Everything else, ill-formed bytes included, is
// left as it is.
std::string replace_control_characters(std::string text);

// `text` as one line that a terminal shows as written, for a diagnostic:
// each run of line breaks becomes "; ", each byte that starts no well-formed
// UTF-8 sequence and each control character replace_control_characters()
// replaces becomes U+FFFD (an escape sequence loses its ESC and shows as
// text).
std::string diagnostic_line(std::string_view text);

}  // namespace tianqi
