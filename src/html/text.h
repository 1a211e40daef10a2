#pragma once

// The text of an element as the forecast fields take it.

#include <string>
#include <string_view>

#include "html/document.h"

namespace tianqi::html {

// The element's descendant text nodes in document order, each stripped of
// leading and trailing Unicode White_Space, empty ones dropped, joined with
// nothing. Text inside "script", "style", "template", "rt" and "rp" elements
// does not count, and neither does the text of such an element itself.
std::string element_text(ElementRef element);

}  // namespace tianqi::html
