#pragma once

// Statistical guess at the character encoding of a page's bytes.

#include <optional>
#include <string>
#include <string_view>

namespace tianqi::encoding_detection {

// An encoding label for `bytes` (to be mapped with encoding::encoding_for_label),
// or nullopt when the detector has no answer or is unavailable.
std::optional<std::string> detect_encoding(std::string_view bytes);

}  // namespace tianqi::encoding_detection
