/*
 * Both encoders walk the address byte by byte and write an unwanted byte as '%' and two
 * hexadecimal digits. They differ in what they take '?', '#' and '%' to mean: data to be escaped
 * in one, structure to be left alone in the other.
 */
#include "http/request_url.h"

#include "text/ascii.h"

namespace tianqi::http {
namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool needs_escape(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return true;
  switch (c) {
    case '"':
    case '#':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
      return true;
    default:
      return false;
  }
}

// The byte must be unsigned, since a negative char would index outside the digit table.
void append_escape(std::string& out, unsigned char c) {
  out += '%';
  out += ascii::kUpperHexDigits[c >> 4];
  out += ascii::kUpperHexDigits[c & 0x0F];
}

}  // namespace

std::string encode_request_url(std::string_view url) {
  std::string encoded;
  encoded.reserve(url.size());
  for (size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    // An existing "%20" stays as it is, while a cut-off "%4" at the end becomes "%254".
    const bool valid_escape =
        c == '%' && i + 2 < url.size() && is_hex_digit(url[i + 1]) && is_hex_digit(url[i + 2]);
    if (needs_escape(c) || (c == '%' && !valid_escape)) {
      append_escape(encoded, c);
    } else {
      encoded += static_cast<char>(c);
    }
  }
  return encoded;
}

std::string escape_disallowed(std::string_view url) {
  std::string escaped;
  escaped.reserve(url.size());
  bool in_query = false;
  for (const char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    // Stays true from the first '?' on: "/a b?c d" becomes "/a%20b?c+d".
    in_query = in_query || ch == '?';
    if (ch == ' ' && in_query) {
      escaped += '+';
    } else if (c <= 0x20 || c >= 0x7F) {
      append_escape(escaped, c);
    } else {
      escaped += ch;
    }
  }
  return escaped;
}

}  // namespace tianqi::http
