#pragma once

// Character references ("&amp;", "&#39;", "&copy") as HTML5 browsers decode them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tianqi::html {

// Where a reference stands: attribute values leave a legacy reference without
// ";" alone when an alphanumeric or "=" follows it ("?a=1&copy=2" in a URL).
enum class ReferenceContext { text, attribute };

// The UTF-8 value of the named reference spelled exactly `name`, ";" included
// when it is part of the name ("amp;", and also "amp" for the legacy bare
// form); nullopt when the table has no such name.
std::optional<std::string_view> named_reference(std::string_view name);

// Decodes the reference that begins with the "&" at input[amp], appends its
// value to `out` and returns the index just past what it consumed. When the
// "&" starts no reference, the characters are appended as written. Named
// references take the longest match in the table; numeric ones map 0,
// surrogates and values past U+10FFFF to U+FFFD and 0x80-0x9F through the
// windows-1252 table.
std::size_t decode_reference(std::string_view input, std::size_t amp, ReferenceContext context,
                             std::string& out);

// Appends `text` with every reference in it decoded.
void append_decoded(std::string_view text, ReferenceContext context, std::string& out);

}  // namespace tianqi::html
