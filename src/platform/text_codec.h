#pragma once

// Conversions between byte encodings and UTF-8, on the system's converters.
//
// An encoding is named by its WHATWG name ("gbk", "gb18030", "shift_jis",
// "windows-1252", "utf-16le", ...: the list in encoding/encodings.h) or by a
// codeset name that the locale unit (platform/locale.h) hands out.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tianqi::text_codec {

// The system has no converter for the encoding.
class UnsupportedEncoding : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Decodes `bytes` from `encoding` into UTF-8; nullopt when any byte sequence
// is invalid or incomplete. Throws UnsupportedEncoding when the encoding is
// unknown to the system; so do the other two.
std::optional<std::string> decode_strict(std::string_view bytes, std::string_view encoding);

// Like decode_strict, but each invalid byte becomes U+FFFD.
std::string decode_lossy(std::string_view bytes, std::string_view encoding);

// Like decode_lossy, but each invalid byte is written as "\xNN" (two
// upper-case hex digits), so that a message can show which bytes they were.
std::string decode_escaped(std::string_view bytes, std::string_view encoding);

// Encodes UTF-8 text into `encoding`; characters it cannot hold become "?".
std::string encode_lossy(std::string_view utf8, std::string_view encoding);

}  // namespace tianqi::text_codec
