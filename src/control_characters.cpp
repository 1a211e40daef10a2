#include "control_characters.h"

#include <string_view>

#include "utf8.h"

namespace tianqi {
namespace {

// Byte length of the control character that `s` starts at `i` with, or 0.
std::size_t control_length(const std::string& s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if ((c < 0x20 && c != '\t') || c == 0x7F) return 1;
  // C1 controls are C2 80 to C2 9F in UTF-8.
  if (c == 0xC2 && i + 1 < s.size()) {
    const auto next = static_cast<unsigned char>(s[i + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

}  // namespace

std::string replace_control_characters(std::string text) {
  std::size_t i = 0;
  while (i < text.size() && control_length(text, i) == 0) ++i;
  if (i == text.size()) return text;  // the usual case: nothing to copy
  std::string out(text, 0, i);
  out.reserve(text.size() + 8);
  while (i < text.size()) {
    const std::size_t length = control_length(text, i);
    if (length == 0) {
      out += text[i++];
      continue;
    }
    out += kReplacementCharacter;
    i += length;
  }
  return out;
}

}  // namespace tianqi
