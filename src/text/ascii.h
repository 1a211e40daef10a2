#pragma once

// ASCII character helpers for mark-up, selectors, encoding labels and option
// names, where only ASCII letters fold and only ASCII white space separates.
// The locale plays no part, unlike <cctype>.

#include <cstddef>
#include <string>
#include <string_view>

namespace tianqi::ascii {

// Tab, line feed, form feed, carriage return and space: the white space of
// HTML, CSS and the encoding standard. Vertical tab is not among them.
constexpr bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r';
}

constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

constexpr bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || is_upper(c); }

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr char to_lower(char c) { return is_upper(c) ? static_cast<char>(c + 32) : c; }

inline std::string to_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = to_lower(c);
  return out;
}

// `s` without leading and trailing ASCII white space.
constexpr std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Whether `s` equals `lower`, ignoring the case of ASCII letters in `s`;
// `lower` is written in lower case.
constexpr bool equals_lower(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (to_lower(s[i]) != lower[i]) return false;
  }
  return true;
}

// The value of a hexadecimal digit of either case; -1 for any other character.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The hexadecimal digits, upper case, indexed by their value.
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

}  // namespace tianqi::ascii
