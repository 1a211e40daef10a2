#pragma once

// The charset a page declares in its own bytes, found the way browsers
// prescan a page before parsing it.

#include <optional>
#include <string>
#include <string_view>

#include "encoding/encodings.h"

namespace tianqi::encoding {

// The charset the document declares in its first 1024 bytes, if any: the
// encoding of an XML declaration at the very start, else the first <meta
// charset> or <meta http-equiv="Content-Type" content="...; charset=...">
// outside comments. Declarations whose label declared_encoding refuses are
// passed over. Returns the label as written (lower-cased for meta elements),
// not yet mapped.
std::optional<std::string> declared_charset(std::string_view bytes);

// The encoding a label declared in the page's bytes stands for: as
// encoding_for_label (labels.h), except that UTF-16 means UTF-8, since the
// declaration was readable as ASCII, and x-user-defined means windows-1252.
std::optional<Encoding> declared_encoding(std::string_view label);

}  // namespace tianqi::encoding
