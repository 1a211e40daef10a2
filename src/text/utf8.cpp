/*
 * Validates, repairs and writes UTF-8. A single forward scan finds where well-formed text stops;
 * the validity check compares that length with the whole input, and the lossy decoder resumes the
 * scan one byte past each stop.
 */
#include "text/utf8.h"

#include <cstdint>
#include <cstring>

namespace tianqi {

size_t valid_utf8_prefix(std::string_view bytes) {
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* p = begin;
  const auto* end = p + bytes.size();
  while (p < end) {
    // ASCII runs are the common case: skip them eight bytes at a time.
    while (end - p >= 8) {
      uint64_t chunk;
      std::memcpy(&chunk, p, 8);
      // A set top bit marks a non-ASCII byte somewhere in the eight, in either byte order; the
      // code below then goes on from the same place.
      if (chunk & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int length;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      // E0 and F0 narrow the second byte to exclude overlong forms, ED to exclude surrogates, F4
      // to end at U+10FFFF: ED A0 80 fails because A0 is above 9F.
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return static_cast<size_t>(p - begin);
    }
    // Must come before p[1] is read; a sequence cut short ends the prefix at its lead byte.
    if (end - p < length) return static_cast<size_t>(p - begin);
    if (p[1] < low || p[1] > high) return static_cast<size_t>(p - begin);
    for (int i = 2; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return static_cast<size_t>(p - begin);
    }
    p += length;
  }
  return bytes.size();
}

bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

std::string decode_utf8_lossy(std::string_view bytes) {
  return decode_utf8_replacing(bytes, [](char, std::string& out) { out += kReplacementCharacter; });
}

// The value is not checked. U+5929 takes the three-byte branch: 5, 24 and 29 (hex) give E5 A4 A9.
void append_utf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace tianqi
