#pragma once

// Conversions between byte encodings and UTF-8. The only unit that talks to
// iconv and the C locale; a port replaces this unit.

#include <optional>
#include <string>
#include <string_view>

namespace tianqi::charset {

// Decodes `bytes` from `encoding` (an iconv name) into UTF-8; nullopt when
// any byte sequence is invalid or incomplete. Throws std::runtime_error when
// the encoding is unknown to the system.
std::optional<std::string> decode_strict(std::string_view bytes, std::string_view encoding);

// Like decode_strict, but each invalid byte becomes U+FFFD.
std::string decode_lossy(std::string_view bytes, std::string_view encoding);

// Encodes UTF-8 text into `encoding`; characters it cannot hold become "?".
std::string encode_lossy(std::string_view utf8, std::string_view encoding);

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The codeset of the process's LC_CTYPE locale, as set up by
// use_environment_locale(). The C and POSIX locales answer "UTF-8": their
// ASCII codeset is taken to mean UTF-8, as current systems do.
std::string locale_codeset();

// Adopts the character type of the user's locale (LC_ALL, LC_CTYPE, LANG).
void use_environment_locale();

}  // namespace tianqi::charset
