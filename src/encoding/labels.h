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

// The encoding a statistical detector's answer stands for: a label, or one of
// the names uchardet gives that is no label ("MAC-CYRILLIC"); nullopt for the
// encodings outside the list (uchardet's IBM852, IBM855, MAC-CENTRALEUROPE,
// EUC-TW, ISO-2022-CN, HZ-GB-2312, ISO-2022-KR, UTF-32 and VISCII).
std::optional<Encoding> encoding_for_detected_name(std::string_view name);

}  // namespace tianqi::encoding
