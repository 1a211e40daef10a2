#include "platform/text_codec.h"

#include <windows.h>

#include <algorithm>

#include "platform/windows/code_pages.h"
#include "platform/windows/wide.h"
#include "utf8.h"

namespace tianqi::text_codec {
namespace {

// Appends what stands for one invalid byte; null for a strict decode.
using Replace = void (*)(char byte, std::string& out);

void replacement_character(char, std::string& out) { out += "\xEF\xBF\xBD"; }

void hex_escape(char byte, std::string& out) {
  constexpr char kHex[] = "0123456789ABCDEF";
  const auto value = static_cast<unsigned char>(byte);
  out += "\\x";
  out += kHex[value >> 4];
  out += kHex[value & 0xF];
}

UINT code_page(std::string_view encoding) {
  const auto found = windows::code_page_for(encoding);
  const bool usable = found && (*found == CP_UTF8 || *found == windows::utf16le_code_page ||
                                *found == windows::utf16be_code_page || IsValidCodePage(*found));
  if (!usable) {
    throw UnsupportedEncoding("unsupported character encoding \"" + std::string(encoding) + "\"");
  }
  return *found;
}

// Code pages that take no flags; their invalid bytes show as U+FFFD instead.
bool takes_no_flags(UINT code_page) {
  return (code_page >= 50220 && code_page <= 50229) || (code_page >= 57002 && code_page <= 57011) ||
         code_page == 42;
}

// Windows' own single-byte code pages read their undefined bytes as the C1
// control of the same value; the WHATWG and iconv tables leave them undefined.
bool has_undefined_bytes(UINT code_page, std::wstring_view wide) {
  if (code_page != 874 && (code_page < 1250 || code_page > 1258)) return false;
  return std::any_of(wide.begin(), wide.end(), [](wchar_t c) { return c >= 0x80 && c <= 0x9F; });
}

// One MultiByteToWideChar pass; nullopt when `strict` and a byte is invalid.
std::optional<std::wstring> to_wide(std::string_view bytes, UINT code_page, bool strict) {
  if (bytes.empty()) return std::wstring();
  const DWORD flags = strict && !takes_no_flags(code_page) ? MB_ERR_INVALID_CHARS : 0;
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(code_page, flags, bytes.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(code_page, flags, bytes.data(), size, wide.data(), length);
  if (strict && takes_no_flags(code_page) && wide.find(L'\xFFFD') != std::wstring::npos) {
    return std::nullopt;
  }
  if (strict && has_undefined_bytes(code_page, wide)) return std::nullopt;
  return wide;
}

// UTF-16 by hand: an unpaired surrogate is one invalid unit, an odd last byte one more.
std::optional<std::string> decode_utf16(std::string_view bytes, bool big_endian, Replace replace) {
  const auto unit = [&](size_t i) {
    const auto hi = static_cast<unsigned char>(bytes[big_endian ? i : i + 1]);
    const auto lo = static_cast<unsigned char>(bytes[big_endian ? i + 1 : i]);
    return static_cast<wchar_t>(hi << 8 | lo);
  };
  std::wstring wide;
  std::string out;
  const auto flush = [&] {
    out += windows::to_utf8(wide);
    wide.clear();
  };
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const wchar_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const wchar_t next = unit(i + 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        wide += u;
        wide += next;
        i += 2;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      if (!replace) return std::nullopt;
      flush();
      replace(bytes[i], out);
      continue;
    }
    wide += u;
  }
  flush();
  if (i < bytes.size()) {
    if (!replace) return std::nullopt;
    replace(bytes[i], out);
  }
  return out;
}

std::string encode_utf16(std::string_view utf8, bool big_endian) {
  const std::wstring wide = windows::to_wide(utf8);
  std::string out;
  out.reserve(wide.size() * 2);
  for (const wchar_t u : wide) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  }
  return out;
}

// Decodes `bytes`; each invalid byte goes to `replace`, or fails the decode without one.
std::optional<std::string> decode(std::string_view bytes, std::string_view encoding,
                                  Replace replace) {
  const UINT cp = code_page(encoding);
  if (cp == CP_UTF8) {
    if (!replace) {
      if (!is_valid_utf8(bytes)) return std::nullopt;
      return std::string(bytes);
    }
    return decode_utf8_replacing(bytes, replace);
  }
  if (cp == windows::utf16le_code_page || cp == windows::utf16be_code_page) {
    return decode_utf16(bytes, cp == windows::utf16be_code_page, replace);
  }
  if (const auto wide = to_wide(bytes, cp, true)) return windows::to_utf8(*wide);
  if (!replace) return std::nullopt;
  // Character by character: the shortest run of bytes that decodes is one
  // character; a byte that starts none becomes U+FFFD.
  CPINFO info{};
  const size_t longest = GetCPInfo(cp, &info) && info.MaxCharSize > 0 ? info.MaxCharSize : 4;
  std::string out;
  std::wstring run;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t length = 1;
    std::optional<std::wstring> wide;
    for (; length <= longest && pos + length <= bytes.size(); ++length) {
      wide = to_wide(bytes.substr(pos, length), cp, true);
      if (wide) break;
    }
    if (wide) {
      run += *wide;
      pos += length;
    } else {
      out += windows::to_utf8(run);
      run.clear();
      replace(bytes[pos], out);
      ++pos;
    }
  }
  out += windows::to_utf8(run);
  return out;
}

}  // namespace

std::optional<std::string> decode_strict(std::string_view bytes, std::string_view encoding) {
  return decode(bytes, encoding, nullptr);
}

std::string decode_lossy(std::string_view bytes, std::string_view encoding) {
  return *decode(bytes, encoding, replacement_character);
}

std::string decode_escaped(std::string_view bytes, std::string_view encoding) {
  return *decode(bytes, encoding, hex_escape);
}

std::string encode_lossy(std::string_view utf8, std::string_view encoding) {
  const UINT cp = code_page(encoding);
  if (cp == CP_UTF8) return decode_utf8_lossy(utf8);
  if (cp == windows::utf16le_code_page || cp == windows::utf16be_code_page) {
    return encode_utf16(utf8, cp == windows::utf16be_code_page);
  }
  const std::wstring wide = windows::to_wide(utf8);
  std::string out;
  // One call per character, so that a character outside the code page
  // becomes one "?" whether it takes one UTF-16 unit or two.
  for (size_t i = 0; i < wide.size();) {
    const size_t units = (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size()) ? 2 : 1;
    char buffer[16];
    BOOL used_default = FALSE;
    // GB18030 takes no default character and no flags; it holds every character anyway.
    const bool plain = cp == 54936;
    const int length = WideCharToMultiByte(cp, plain ? 0 : WC_NO_BEST_FIT_CHARS, wide.data() + i,
                                           static_cast<int>(units), buffer, sizeof buffer,
                                           plain ? nullptr : "?", plain ? nullptr : &used_default);
    if (length <= 0 || used_default) {
      out += '?';
    } else {
      out.append(buffer, static_cast<size_t>(length));
    }
    i += units;
  }
  return out;
}

}  // namespace tianqi::text_codec
