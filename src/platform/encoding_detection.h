#pragma once

// The system's statistical guess at the encoding of a page's bytes. Each
// system provides it in its twin (src/platform/<system>/encoding_detection.cpp);
// encoding/labels.h reads the answer.

#include <string>
#include <string_view>

namespace tianqi::platform {

// The name the system's detector gives the encoding it finds for `bytes`: an
// encoding label, or one of uchardet's own names; "" when it has no answer
// or is unavailable.
std::string detected_encoding_name(std::string_view bytes);

}  // namespace tianqi::platform
