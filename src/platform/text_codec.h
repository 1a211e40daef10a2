#pragma once

// Conversions between byte encodings and UTF-8, on the system's converters.
//
// An encoding is named by its WHATWG name ("gbk", "gb18030", "shift_jis",
// "windows-1252", "utf-16le", ...; see html/page_encoding.h) or by a codeset
// name that the locale unit (platform/locale.h) hands out.

#include <optional>
#include <string>
#include <string_view>

namespace tianqi::text_codec {

// Decodes `bytes` from `encoding` into UTF-8; nullopt when any byte sequence
// is invalid or incomplete. Throws std::runtime_error when the encoding is
// unknown to the system.
std::optional<std::string> decode_strict(std::string_view bytes, std::string_view encoding);

// Like decode_strict, but each invalid byte becomes U+FFFD.
std::string decode_lossy(std::string_view bytes, std::string_view encoding);

// Like decode_lossy, but each invalid byte is written as "\xNN" (two
// upper-case hex digits), so that a message can show which bytes they were.
std::string decode_escaped(std::string_view bytes, std::string_view encoding);

// Encodes UTF-8 text into `encoding`; characters it cannot hold become "?".
std::string encode_lossy(std::string_view utf8, std::string_view encoding);

}  // namespace tianqi::text_codec
