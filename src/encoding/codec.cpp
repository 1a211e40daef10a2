#include "encoding/codec.h"

#include "encoding/gb18030_additions.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace tianqi::encoding {
namespace {

// Appends what stands for one invalid byte; null for a strict decode.
using Replace = void (*)(char byte, std::string& out);

void replacement_character(char, std::string& out) { out += kReplacementCharacter; }

void hex_escape(char byte, std::string& out) {
  const auto value = static_cast<unsigned char>(byte);
  out += "\\x";
  out += ascii::kUpperHexDigits[value >> 4];
  out += ascii::kUpperHexDigits[value & 0xF];
}

// The Unicode encodings, which the codec reads and writes itself.
enum class UnicodeForm { none, utf_8, utf_16le, utf_16be };

UnicodeForm unicode_form(const Charset& charset) {
  if (const auto* codeset = std::get_if<Codeset>(&charset)) {
    return is_utf8(*codeset) ? UnicodeForm::utf_8 : UnicodeForm::none;
  }
  switch (std::get<Encoding>(charset)) {
    case Encoding::utf_8:
      return UnicodeForm::utf_8;
    case Encoding::utf_16le:
      return UnicodeForm::utf_16le;
    case Encoding::utf_16be:
      return UnicodeForm::utf_16be;
    default:
      return UnicodeForm::none;
  }
}

bool reads_gb18030_additions(const Charset& charset) {
  const auto* encoding = std::get_if<Encoding>(&charset);
  return encoding != nullptr && (*encoding == Encoding::gbk || *encoding == Encoding::gb18030);
}

constexpr bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// UTF-16 takes two bytes at a step: an unpaired surrogate is one invalid
// unit, and so is an odd last byte; each is handed on by its first byte.
std::optional<std::string> decode_utf16(std::string_view bytes, bool big_endian, Replace replace) {
  const auto unit = [&](std::size_t i) -> char32_t {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (first << 8 | second) : (second << 8 | first);
  };
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char32_t u = unit(i);
    if (is_high_surrogate(u) && i + 3 < bytes.size() && is_low_surrogate(unit(i + 2))) {
      append_utf8(0x10000 + ((u - 0xD800) << 10) + (unit(i + 2) - 0xDC00), out);
      i += 2;
    } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
      if (!replace) return std::nullopt;
      replace(bytes[i], out);
    } else {
      append_utf8(u, out);
    }
  }
  if (i < bytes.size()) {
    if (!replace) return std::nullopt;
    replace(bytes[i], out);
  }
  return out;
}

// The code point of the well-formed UTF-8 character at the start of `text`,
// and its length.
std::pair<char32_t, std::size_t> first_code_point(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    cp = cp << 6 | (static_cast<unsigned char>(text[k]) & 0x3F);
  }
  return {cp, length};
}

std::string encode_utf16(std::string_view utf8, bool big_endian) {
  const std::string text = decode_utf8_lossy(utf8);
  std::string out;
  out.reserve(text.size() * 2);
  const auto append_unit = [&](char32_t unit) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += big_endian ? high : low;
    out += big_endian ? low : high;
  };
  for (std::string_view rest = text; !rest.empty();) {
    const auto [cp, length] = first_code_point(rest);
    if (cp >= 0x10000) {
      append_unit(0xD800 + ((cp - 0x10000) >> 10));
      append_unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      append_unit(cp);
    }
    rest.remove_prefix(length);
  }
  return out;
}

// Decodes `bytes`; each invalid byte goes to `replace`, or fails the decode without one.
std::optional<std::string> decode(std::string_view bytes, const Charset& from, Replace replace) {
  switch (unicode_form(from)) {
    case UnicodeForm::utf_8:
      if (replace) return decode_utf8_replacing(bytes, replace);
      if (!is_valid_utf8(bytes)) return std::nullopt;
      return std::string(bytes);
    case UnicodeForm::utf_16le:
    case UnicodeForm::utf_16be:
      return decode_utf16(bytes, unicode_form(from) == UnicodeForm::utf_16be, replace);
    case UnicodeForm::none:
      break;
  }
  // The gbk decoder is the gb18030 decoder.
  const bool gb18030 = reads_gb18030_additions(from);
  platform::Decoder decoder(gb18030 ? Charset(Encoding::gb18030) : from);
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  // The converter reads up to a bad sequence; its first byte is replaced and
  // the converter goes on from the next byte. A GB18030 converter without the
  // four-byte codes stops at them: they are read here.
  const auto decode_run = [&](std::string_view run) {
    for (;;) {
      const std::size_t read = decoder.decode(run, out);
      if (read >= run.size()) return true;
      if (gb18030) {
        if (const auto character = gb18030_four_byte_character(run.substr(read))) {
          append_utf8(*character, out);
          run.remove_prefix(read + 4);
          continue;
        }
      }
      if (!replace) return false;
      replace(run[read], out);
      run.remove_prefix(read + 1);
    }
  };
  const bool decoded =
      gb18030 ? decode_gb18030_with_additions(bytes, out, decode_run) : decode_run(bytes);
  if (!decoded) return std::nullopt;
  return out;
}

}  // namespace

bool is_utf8(const Codeset& codeset) {
  return codeset.code_page == code_page(Encoding::utf_8) ||
         ascii::equals_lower(codeset.name, "utf-8") || ascii::equals_lower(codeset.name, "utf8");
}

std::optional<std::string> decode_strict(std::string_view bytes, const Charset& from) {
  return decode(bytes, from, nullptr);
}

std::string decode_lossy(std::string_view bytes, const Charset& from) {
  return *decode(bytes, from, replacement_character);
}

std::string decode_escaped(std::string_view bytes, const Charset& from) {
  return *decode(bytes, from, hex_escape);
}

std::string encode_lossy(std::string_view utf8, const Charset& to) {
  switch (unicode_form(to)) {
    case UnicodeForm::utf_8:
      return decode_utf8_lossy(utf8);
    case UnicodeForm::utf_16le:
    case UnicodeForm::utf_16be:
      return encode_utf16(utf8, unicode_form(to) == UnicodeForm::utf_16be);
    case UnicodeForm::none:
      break;
  }
  platform::Encoder encoder(to);
  // A GB18030 converter without the four-byte codes stops at their characters.
  const auto* encoding = std::get_if<Encoding>(&to);
  const bool gb18030 = encoding != nullptr && *encoding == Encoding::gb18030;
  std::string out;
  for (;;) {
    const std::size_t written = encoder.encode(utf8, out);
    if (written >= utf8.size()) return out;
    std::size_t skip = 1;
    while (written + skip < utf8.size() && !starts_utf8_character(utf8[written + skip])) ++skip;
    const std::string_view character = utf8.substr(written, skip);
    const std::string code = gb18030 && is_valid_utf8(character)
                                 ? gb18030_four_byte_code(first_code_point(character).first)
                                 : std::string();
    // One mark for the whole character the charset cannot hold.
    out += code.empty() ? "?" : code;
    utf8.remove_prefix(written + skip);
  }
}

}  // namespace tianqi::encoding
