#include "html/text.h"

#include <cstdint>

namespace tianqi::html {
namespace {

// The length of the white-space character that `s` starts with, or 0.
std::size_t leading_space(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  const unsigned char b0 = byte(0);
  if (b0 == 0x20 || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (b0 < 0xC2 || s.size() < 2) return 0;
  const unsigned char b1 = byte(1);
  if (b0 == 0xC2) return b1 == 0x85 || b1 == 0xA0 ? 2 : 0;
  if (s.size() < 3) return 0;
  const unsigned char b2 = byte(2);
  if (b0 == 0xE1) return b1 == 0x9A && b2 == 0x80 ? 3 : 0;  // U+1680
  if (b0 == 0xE2 && b1 == 0x80) {                           // U+2000-200A, U+2028, U+2029, U+202F
    return b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF ? 3 : 0;
  }
  if (b0 == 0xE2) return b1 == 0x81 && b2 == 0x9F ? 3 : 0;  // U+205F
  if (b0 == 0xE3) return b1 == 0x80 && b2 == 0x80 ? 3 : 0;  // U+3000
  return 0;
}

// The length of the white-space character that `s` ends with, or 0. The
// lead bytes checked cannot be continuation bytes, so a match is a whole character.
std::size_t trailing_space(std::string_view s) {
  const std::size_t n = s.size();
  if (n >= 1 && leading_space(s.substr(n - 1)) == 1) return 1;
  if (n >= 2 && leading_space(s.substr(n - 2)) == 2) return 2;
  if (n >= 3 && leading_space(s.substr(n - 3)) == 3) return 3;
  return 0;
}

bool hides_text(std::string_view name) {
  return name == "script" || name == "style" || name == "template" || name == "rt" || name == "rp";
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (std::size_t n = leading_space(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

std::string element_text(ElementRef element) {
  const Document& doc = element.document();
  const auto& nodes = doc.nodes();
  std::string text;
  if (hides_text(element.name())) return text;
  const std::uint32_t end = nodes[element.index()].end;
  for (std::uint32_t i = element.index() + 1; i < end;) {
    if (doc.is_text(i)) {
      text += trim_white_space(doc.text_of(i));
      ++i;
    } else if (hides_text(doc.name(nodes[i].name))) {
      i = nodes[i].end;  // skip the whole subtree
    } else {
      ++i;
    }
  }
  return text;
}

}  // namespace tianqi::html
