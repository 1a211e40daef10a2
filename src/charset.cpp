/*
 * Converts text between byte encodings and UTF-8, in a strict form that gives up at the first bad
 * sequence and lossy forms that put a replacement in its place and go on. Input named as UTF-8 is
 * decoded by the checker here; other conversions go through an iconv handle opened for that one
 * call. The locale functions supply the codeset name, and use_environment_locale has to run before
 * locale_codeset, because a C++ program starts in the C locale and that would be answered as
 * "UTF-8".
 */
#include "charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace tianqi::charset {
namespace {

// Owns one iconv handle. The handle carries shift state from call to call, so a caller can step
// over a bad byte and resume with the same object.
class Converter {
 public:
  Converter(std::string_view to, std::string_view from) {
    handle_ = iconv_open(std::string(to).c_str(), std::string(from).c_str());
    // A throw here leaves the constructor unfinished, so the destructor never passes the invalid
    // handle to iconv_close.
    if (handle_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error("unsupported character encoding \"" + std::string(from) +
                               "\" -> \"" + std::string(to) + "\"");
    }
  }
  ~Converter() { iconv_close(handle_); }
  // A copy would close the same handle twice.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts as much as it can. Returns false at an invalid or incomplete sequence,
  // with `in` pointing at it.
  bool convert(const char*& in, size_t& in_left, std::string& out) {
    char buffer[16384];
    while (in_left > 0) {
      char* out_ptr = buffer;
      size_t out_left = sizeof buffer;
      const size_t result = iconv(handle_, const_cast<char**>(&in), &in_left, &out_ptr, &out_left);
      out.append(buffer, out_ptr);
      if (result == static_cast<size_t>(-1)) {
        // E2BIG only means that the buffer filled up. Its contents are already appended and `in`
        // has advanced, so the next pass continues from there.
        if (errno == E2BIG) continue;
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        return false;
      }
    }
    char* out_ptr = buffer;
    size_t out_left = sizeof buffer;
    iconv(handle_, nullptr, nullptr, &out_ptr, &out_left);  // flush any shift state
    out.append(buffer, out_ptr);
    return true;
  }

 private:
  iconv_t handle_;
};

bool is_utf8_name(std::string_view encoding) {
  return strcasecmp(std::string(encoding).c_str(), "UTF-8") == 0 ||
         strcasecmp(std::string(encoding).c_str(), "UTF8") == 0;
}

}  // namespace

// Length of the longest well-formed UTF-8 prefix of `bytes`.
size_t valid_utf8_prefix(std::string_view bytes) {
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* p = begin;
  const auto* end = p + bytes.size();
  while (p < end) {
    // ASCII runs are the common case: skip them eight bytes at a time.
    while (end - p >= 8) {
      uint64_t chunk;
      std::memcpy(&chunk, p, 8);
      // A byte of 0x80 or more has its top bit set, so a nonzero result means that one of the
      // eight is not ASCII.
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
    // Most lead bytes accept any continuation byte; four narrow the range: E0 and F0 to refuse
    // overlong forms, ED surrogates, F4 values past U+10FFFF. So E0 9F 80 fails while E0 A0 80
    // passes.
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return static_cast<size_t>(p - begin);
    }
    // A sequence cut off by the end of input is not counted as valid.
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

std::optional<std::string> decode_strict(std::string_view bytes, std::string_view encoding) {
  if (is_utf8_name(encoding)) {
    if (!is_valid_utf8(bytes)) return std::nullopt;
    return std::string(bytes);
  }
  Converter converter("UTF-8", encoding);
  std::string out;
  // A two-byte GBK character usually becomes three bytes in UTF-8, hence half as much again.
  out.reserve(bytes.size() * 3 / 2);
  const char* in = bytes.data();
  size_t in_left = bytes.size();
  if (!converter.convert(in, in_left, out)) return std::nullopt;
  return out;
}

std::string decode_lossy(std::string_view bytes, std::string_view encoding) {
  // iconv lets some ill-formed UTF-8 through (values past U+10FFFF), so UTF-8
  // is checked here.
  if (is_utf8_name(encoding)) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
      const size_t valid = valid_utf8_prefix(bytes);
      out.append(bytes.substr(0, valid));
      if (valid == bytes.size()) break;
      out += "\xEF\xBF\xBD";
      // Only one byte is dropped before checking again: "A" followed by a truncated E4 BD gives
      // "A" and two replacement characters.
      bytes.remove_prefix(valid + 1);
    }
    return out;
  }
  Converter converter("UTF-8", encoding);
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  const char* in = bytes.data();
  size_t in_left = bytes.size();
  while (!converter.convert(in, in_left, out)) {
    out += "\xEF\xBF\xBD";
    ++in;
    --in_left;
  }
  return out;
}

std::string encode_lossy(std::string_view utf8, std::string_view encoding) {
  Converter converter(encoding, "UTF-8");
  std::string out;
  const char* in = utf8.data();
  size_t in_left = utf8.size();
  while (!converter.convert(in, in_left, out)) {
    // One mark stands for a whole character: the three bytes of "晴" become a single "?" in an
    // ASCII target.
    out += '?';
    // Skip the whole UTF-8 sequence that could not be represented.
    do {
      ++in;
      --in_left;
    } while (in_left > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
  }
  return out;
}

void use_environment_locale() { std::setlocale(LC_CTYPE, ""); }

std::string locale_codeset() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || *codeset == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
      strcasecmp(codeset, "ASCII") == 0 || strcasecmp(codeset, "US-ASCII") == 0) {
    return "UTF-8";
  }
  return codeset;
}

}  // namespace tianqi::charset
