#pragma once

// The text of an element as the forecast fields take it.

#include <string>
#include <string_view>

#include "html/document.h"

namespace tianqi::html {

// The element's descendant text nodes in document order, each stripped of
// leading and trailing Unicode white space, empty ones dropped, joined with
// nothing. Text inside "script", "style", "template", "rt" and "rp" elements
// does not count, and neither does the text of such an element itself.
std::string element_text(ElementRef element);

// `text` without leading and trailing Unicode White_Space (U+0009-000D,
// U+0020, U+0085, U+00A0, U+1680, U+2000-200A, U+2028, U+2029, U+202F,
// U+205F, U+3000).
std::string_view trim_white_space(std::string_view text);

}  // namespace tianqi::html
