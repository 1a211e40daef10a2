// The system's converters: MultiByteToWideChar and WideCharToMultiByte.
#include "platform/text_converter.h"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "platform/windows/code_pages.h"
#include "platform/windows/wide.h"
#include "text/utf8.h"

namespace tianqi::platform {
namespace {

UINT code_page(const Charset& charset) {
  UINT found = 0;
  if (const auto* codeset = std::get_if<Codeset>(&charset)) {
    found = codeset->code_page;
  } else if (const auto page_encoding = std::get<encoding::Encoding>(charset);
             page_encoding == encoding::Encoding::gb18030) {
    found = windows::gb18030_code_page();  // 54936, or 936 where it is missing
  } else {
    found = encoding::code_page(page_encoding);
  }
  if (found == 0 || !IsValidCodePage(found)) {
    throw UnsupportedEncoding("unsupported character encoding: code page " + std::to_string(found));
  }
  return found;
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

// `bytes` in UTF-16 when the code page reads every one of them; else nullopt.
std::optional<std::wstring> to_wide(std::string_view bytes, UINT code_page) {
  if (bytes.empty()) return std::wstring();
  const DWORD flags = takes_no_flags(code_page) ? 0 : MB_ERR_INVALID_CHARS;
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(code_page, flags, bytes.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(code_page, flags, bytes.data(), size, wide.data(), length);
  if (takes_no_flags(code_page) && wide.find(L'\xFFFD') != std::wstring::npos) return std::nullopt;
  if (has_undefined_bytes(code_page, wide)) return std::nullopt;
  return wide;
}

// MultiByteToWideChar cannot say where a bad sequence is, so the reader
// probes: whole stretches while they read cleanly, each twice as long as the
// last, and where one does not, shorter ones down to single characters (the
// shortest run of bytes that reads is one character). A stretch that reads
// ends between two characters, so it reads as it does in the whole text.
constexpr std::size_t kFirstStretch = 64;

}  // namespace

struct Decoder::State {
  UINT code_page;
  std::size_t longest_character;
};

Decoder::Decoder(const Charset& from) {
  const UINT cp = code_page(from);
  CPINFO info{};
  const std::size_t longest = GetCPInfo(cp, &info) && info.MaxCharSize > 0 ? info.MaxCharSize : 4;
  state_.reset(new State{cp, longest});
}

Decoder::~Decoder() = default;

std::size_t Decoder::decode(std::string_view bytes, std::string& out) {
  std::wstring wide;
  std::size_t pos = 0;
  std::size_t stretch = kFirstStretch;
  while (pos < bytes.size()) {
    const std::size_t length = std::min(stretch, bytes.size() - pos);
    if (length > state_->longest_character) {
      if (const auto read = to_wide(bytes.substr(pos, length), state_->code_page)) {
        wide += *read;
        pos += length;
        stretch *= 2;
      } else {
        stretch = length / 2;
      }
      continue;
    }
    std::optional<std::wstring> character;
    for (std::size_t n = 1; n <= state_->longest_character && pos + n <= bytes.size(); ++n) {
      character = to_wide(bytes.substr(pos, n), state_->code_page);
      if (character) {
        pos += n;
        break;
      }
    }
    if (!character) break;
    wide += *character;
    stretch = kFirstStretch;
  }
  out += windows::to_utf8(wide);
  return pos;
}

struct Encoder::State {
  UINT code_page;
};

Encoder::Encoder(const Charset& to) : state_(new State{code_page(to)}) {}

Encoder::~Encoder() = default;

// One call per character, so that the first one the code page cannot hold
// is found, whether it takes one UTF-16 unit or two.
std::size_t Encoder::encode(std::string_view utf8, std::string& out) {
  const UINT cp = state_->code_page;
  // GB18030 takes no default character and no flags; it holds every character anyway.
  const bool plain = cp == 54936;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    std::size_t length = 1;
    while (pos + length < utf8.size() && !starts_utf8_character(utf8[pos + length])) ++length;
    const std::string_view character = utf8.substr(pos, length);
    if (!is_valid_utf8(character)) break;
    const std::wstring wide = windows::to_wide(character);
    char buffer[16];
    BOOL used_default = FALSE;
    const int written = WideCharToMultiByte(cp, plain ? 0 : WC_NO_BEST_FIT_CHARS, wide.data(),
                                            static_cast<int>(wide.size()), buffer, sizeof buffer,
                                            plain ? nullptr : "?", plain ? nullptr : &used_default);
    if (written <= 0 || used_default) break;
    out.append(buffer, static_cast<size_t>(written));
    pos += length;
  }
  return pos;
}

}  // namespace tianqi::platform
