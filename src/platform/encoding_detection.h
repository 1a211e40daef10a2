#pragma once

// The system's statistical guess at the encoding of a page's bytes. Each
// system provides it in its twin (src/platform/<system>/encoding_detection.cpp).

#include <optional>
#include <string_view>

#include "encoding/encodings.h"

namespace tianqi::platform {

// The encoding the system's detector finds for `bytes`; nullopt when it has
// no answer, is unavailable, or answers an encoding outside the list.
std::optional<encoding::Encoding> detect_encoding(std::string_view bytes);

}  // namespace tianqi::platform
