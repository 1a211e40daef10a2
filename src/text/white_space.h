#pragma once

// Unicode white space in UTF-8 text: one table for the whole program, with
// the two sets its users need.

#include <cstddef>
#include <string>
#include <string_view>

namespace tianqi::white_space {

enum class Set {
  // Unicode's White_Space property: U+0009-000D, U+0020, U+0085, U+00A0,
  // U+1680, U+2000-200A, U+2028, U+2029, U+202F, U+205F, U+3000. What the
  // page's element text is trimmed of.
  unicode,
  // Python's str.isspace(): the above and U+001C-001F, the information
  // separators, which Unicode gives the bidirectional class of a paragraph or
  // segment separator but not White_Space. What the configuration dialect
  // trims, as Python's configparser does.
  python,
};

// Byte length of the white-space character that `s` starts with, or 0.
std::size_t leading_length(std::string_view s, Set set);

// Byte length of the white-space character that `s` ends with, or 0. Only
// lead bytes are matched, so in broken UTF-8 a stray continuation byte never
// counts.
std::size_t trailing_length(std::string_view s, Set set);

// The white space that `s` starts with: bytes and characters.
struct Run {
  std::size_t bytes = 0;
  std::size_t characters = 0;
};
Run leading_run(std::string_view s, Set set);

std::string_view trim_left(std::string_view s, Set set);
std::string_view trim_right(std::string_view s, Set set);
std::string_view trim(std::string_view s, Set set);

// True when `text` holds a character that ends a line: LF, VT, FF, CR,
// U+0085, U+2028 or U+2029.
bool has_line_break(std::string_view text);

// `text` with every run of Unicode white space that holds a line break
// replaced by one space; runs without one, and everything else, unchanged.
// "9日\n    （今天）" becomes "9日 （今天）".
std::string fold_line_breaks(std::string text);

}  // namespace tianqi::white_space
