#pragma once

// Checking and repairing UTF-8, the program's own text encoding.

#include <cstddef>
#include <string>
#include <string_view>

namespace tianqi {

// U+FFFD REPLACEMENT CHARACTER, which stands for bytes that could not be read.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Whether `byte` starts a character rather than continuing one: counting
// these counts the characters of well-formed UTF-8.
constexpr bool starts_utf8_character(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

// Appends the UTF-8 form of a code point (callers pass no surrogate).
void append_utf8(char32_t code_point, std::string& out);

// Length of the longest well-formed UTF-8 prefix of `bytes`.
std::size_t valid_utf8_prefix(std::string_view bytes);

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with each byte that starts no well-formed sequence handed to
// `replace(byte, text)`, which appends what stands for it to the text.
template <class Replace>
std::string decode_utf8_replacing(std::string_view bytes, Replace&& replace) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t valid = valid_utf8_prefix(bytes);
    out.append(bytes.substr(0, valid));
    if (valid == bytes.size()) break;
    replace(bytes[valid], out);
    bytes.remove_prefix(valid + 1);
  }
  return out;
}

// `bytes` with each byte that starts no well-formed sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace tianqi
