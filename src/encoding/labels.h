#pragma once

// The WHATWG encoding labels: the names pages and detectors give encodings.

#include <optional>
#include <string_view>

#include "encoding/encodings.h"

namespace tianqi::encoding {

// The encoding a label stands for ("gb2312" -> gbk, "latin1" ->
// windows-1252; case-insensitive, ASCII white space trimmed); nullopt for an
// unknown label. Labels of encodings outside the list in encodings.h
// (x-user-defined, and those browsers decode to a single U+FFFD such as
// hz-gb-2312 and iso-2022-kr) are unknown here; iso-8859-8-i is read as
// iso-8859-8.
std::optional<Encoding> encoding_for_label(std::string_view label);

}  // namespace tianqi::encoding
