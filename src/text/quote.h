#pragma once

// How messages quote what they show: a value in double quotes, or, for a
// value a server chose, a stand-in where it is not fit to show.

#include <cstddef>
#include <string>
#include <string_view>

namespace tianqi::text {

// `text` in double quotes, as it is.
inline std::string quoted(std::string_view text) {
  // Appended, not joined with "+": GCC 12 takes the inlined joins for
  // overlapping copies (-Wrestrict) in optimised builds.
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return quoted;
}

// Whether a value the server chose (a reason phrase, a header's value) may
// appear in a message as sent: only a short run of printable ASCII, so that
// it can neither drive the terminal nor flood the log.
constexpr bool shown_as_sent(std::string_view value) {
  constexpr std::size_t max_shown_bytes = 64;
  if (value.empty() || value.size() > max_shown_bytes) return false;
  for (char c : value) {
    if (c < ' ' || c > '~') return false;
  }
  return true;
}

// `value` quoted where shown_as_sent allows it, else `stand_in`.
inline std::string quoted_or(std::string_view value, std::string_view stand_in) {
  return shown_as_sent(value) ? quoted(value) : std::string(stand_in);
}

}  // namespace tianqi::text
