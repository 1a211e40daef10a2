/*
 * Recognises white space directly from UTF-8 bytes, without decoding code points. One classifier
 * gives a character's length and whether it breaks a line; measuring, trimming and folding all
 * rest on it. A length of zero means no white space and is what ends their loops.
 */
#include "text/white_space.h"

namespace tianqi::white_space {
namespace {

struct Character {
  std::size_t length = 0;  // 0: not white space
  bool line_break = false;
};

// What the character that `s` starts with is, as white space.
Character classify(std::string_view s, Set set) {
  if (s.empty()) return {};
  // Past the end this reads as 0, which matches no continuation byte, so a sequence cut short is
  // not white space.
  const auto byte = [&](std::size_t i) {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
  };
  const unsigned char b0 = byte(0);
  if (b0 == 0x09 || b0 == 0x20) return {1, false};
  if (b0 >= 0x0A && b0 <= 0x0D) return {1, true};
  if (b0 >= 0x1C && b0 <= 0x1F) return {set == Set::python ? 1u : 0u, false};
  if (b0 < 0xC2) return {};
  const unsigned char b1 = byte(1);
  if (b0 == 0xC2) {
    if (b1 == 0x85) return {2, true};
    return {b1 == 0xA0 ? 2u : 0u, false};
  }
  const unsigned char b2 = byte(2);
  if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return {3, false};  // U+1680
  if (b0 == 0xE2 && b1 == 0x80) {
    if (b2 == 0xA8 || b2 == 0xA9) return {3, true};                   // U+2028, U+2029
    if ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xAF) return {3, false};  // U+2000-200A, U+202F
    return {};
  }
  if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return {3, false};  // U+205F
  if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return {3, false};  // U+3000
  return {};
}

}  // namespace

std::size_t leading_length(std::string_view s, Set set) { return classify(s, set).length; }

std::size_t trailing_length(std::string_view s, Set set) {
  const std::size_t n = s.size();
  // Tries the shortest suffix first, and the character must fill it: for E3 80 80 the suffixes of
  // one and two bytes give 0 and the third gives 3, while a space followed by "x" gives 1 for a
  // suffix of 2 and is refused.
  for (std::size_t length = 1; length <= 3 && length <= n; ++length) {
    if (classify(s.substr(n - length), set).length == length) return length;
  }
  return 0;
}

Run leading_run(std::string_view s, Set set) {
  Run run;
  while (const std::size_t n = leading_length(s.substr(run.bytes), set)) {
    run.bytes += n;
    ++run.characters;
  }
  return run;
}

std::string_view trim_left(std::string_view s, Set set) {
  return s.substr(leading_run(s, set).bytes);
}

std::string_view trim_right(std::string_view s, Set set) {
  while (const std::size_t n = trailing_length(s, set)) s.remove_suffix(n);
  return s;
}

std::string_view trim(std::string_view s, Set set) { return trim_right(trim_left(s, set), set); }

bool has_line_break(std::string_view text) {
  // Stepping by bytes is enough: a continuation byte is below C2 and above the ASCII cases, so the
  // middle of a character never matches.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (classify(text.substr(i), Set::unicode).line_break) return true;
  }
  return false;
}

std::string fold_line_breaks(std::string text) {
  if (!has_line_break(text)) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    bool line_break = false;
    // Takes in the whole run before deciding, since the break may come anywhere in it: "a \n b"
    // has a run of three bytes, written as one space.
    for (Character c; (c = classify(text.substr(i), Set::unicode)).length != 0; i += c.length) {
      line_break = line_break || c.line_break;
    }
    if (i > start) {
      if (line_break) {
        out += ' ';
      } else {
        out.append(text, start, i - start);
      }
    } else {
      // Copies one byte; the rest of a longer character follows in later turns, as its
      // continuation bytes classify as no white space.
      out += text[i++];
    }
  }
  return out;
}

}  // namespace tianqi::white_space
