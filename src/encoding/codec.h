#pragma once

// Conversions between the charsets text comes in and UTF-8, the program's
// own encoding: one policy for every system, on the system's converters
// (platform/text_converter.h).
//
// UTF-8 and UTF-16 are read and written here; every other charset goes
// through the system's converter. The gbk and gb18030 page encodings read as
// browsers read them (see encoding/gb18030_additions.h); a codeset named
// GB18030 reads as the system reads it.

#include <optional>
#include <string>
#include <string_view>

#include "platform/text_converter.h"

namespace tianqi::encoding {

// The codec speaks the converters' terms.
using platform::Charset;
using platform::Codeset;
using platform::UnsupportedEncoding;

// Whether a codeset is UTF-8, under any of the names systems give it.
bool is_utf8(const Codeset& codeset);

// Decodes `bytes` into UTF-8; nullopt when any byte sequence is invalid or
// incomplete. Throws UnsupportedEncoding when the system has no converter for
// the charset; so do the other three.
std::optional<std::string> decode_strict(std::string_view bytes, const Charset& from);

// Like decode_strict, but each invalid byte becomes U+FFFD. A bad UTF-16
// code unit is one invalid byte: its two bytes become one U+FFFD.
std::string decode_lossy(std::string_view bytes, const Charset& from);

// Like decode_lossy, but each invalid byte is written as "\xNN" (two
// upper-case hex digits), so that a message can show which bytes they were.
std::string decode_escaped(std::string_view bytes, const Charset& from);

// Encodes UTF-8 text; each character the charset cannot hold becomes "?".
std::string encode_lossy(std::string_view utf8, const Charset& to);

}  // namespace tianqi::encoding
