#include "text/control_characters.h"

#include <string_view>

#include "text/utf8.h"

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
  // U+202A-202E are E2 80 AA to E2 80 AE, U+2066-2069 are E2 81 A6 to E2 81 A9.
  if (c == 0xE2 && i + 2 < s.size()) {
    const auto second = static_cast<unsigned char>(s[i + 1]);
    const auto third = static_cast<unsigned char>(s[i + 2]);
    if ((second == 0x80 && third >= 0xAA && third <= 0xAE) ||
        (second == 0x81 && third >= 0xA6 && third <= 0xA9)) {
      return 3;
    }
  }
  return 0;
}

// `text` with each run of CR and LF as "; " (nothing at the start, or after a space).
std::string on_one_line(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (const char c : text) {
    if (c == '\n' || c == '\r') {
      if (!line.empty() && line.back() != ' ') line += "; ";
    } else {
      line += c;
    }
  }
  return line;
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

std::string diagnostic_line(std::string_view text) {
  return replace_control_characters(decode_utf8_lossy(on_one_line(text)));
}

}  // namespace tianqi
