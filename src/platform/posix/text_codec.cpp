#include "platform/text_codec.h"

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>

#include "encoding/encodings.h"
#include "encoding/gb18030_additions.h"
#include "utf8.h"

namespace tianqi::text_codec {
namespace {

class Converter {
 public:
  Converter(std::string_view to, std::string_view from) {
    handle_ = iconv_open(std::string(to).c_str(), std::string(from).c_str());
    if (handle_ == reinterpret_cast<iconv_t>(-1)) {
      throw UnsupportedEncoding("unsupported character encoding \"" + std::string(from) +
                                "\" -> \"" + std::string(to) + "\"");
    }
  }
  ~Converter() { iconv_close(handle_); }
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

// iconv's name for each page encoding.
const char* iconv_name(encoding::Encoding encoding) {
  using enum encoding::Encoding;
  switch (encoding) {
    case utf_8:
      return "UTF-8";
    case ibm866:
      return "IBM866";
    case iso_8859_2:
      return "ISO-8859-2";
    case iso_8859_3:
      return "ISO-8859-3";
    case iso_8859_4:
      return "ISO-8859-4";
    case iso_8859_5:
      return "ISO-8859-5";
    case iso_8859_6:
      return "ISO-8859-6";
    case iso_8859_7:
      return "ISO-8859-7";
    case iso_8859_8:
      return "ISO-8859-8";
    case iso_8859_10:
      return "ISO-8859-10";
    case iso_8859_13:
      return "ISO-8859-13";
    case iso_8859_14:
      return "ISO-8859-14";
    case iso_8859_15:
      return "ISO-8859-15";
    case iso_8859_16:
      return "ISO-8859-16";
    case koi8_r:
      return "KOI8-R";
    case koi8_u:
      return "KOI8-U";
    case macintosh:
      return "MACINTOSH";
    case windows_874:
      return "WINDOWS-874";
    case windows_1250:
      return "WINDOWS-1250";
    case windows_1251:
      return "WINDOWS-1251";
    case windows_1252:
      return "WINDOWS-1252";
    case windows_1253:
      return "WINDOWS-1253";
    case windows_1254:
      return "WINDOWS-1254";
    case windows_1255:
      return "WINDOWS-1255";
    case windows_1256:
      return "WINDOWS-1256";
    case windows_1257:
      return "WINDOWS-1257";
    case windows_1258:
      return "WINDOWS-1258";
    case x_mac_cyrillic:
      return "MAC-CYRILLIC";
    // Pages labelled gb2312 routinely hold GBK characters; GB18030 decodes both.
    case gbk:
      return "GB18030";
    case gb18030:
      return "GB18030";
    case big5:
      return "BIG5-HKSCS";
    case euc_jp:
      return "EUC-JP";
    case iso_2022_jp:
      return "ISO-2022-JP";
    // glibc's SHIFT_JIS reads 0x5C as a yen sign; CP932 reads it as browsers do.
    case shift_jis:
      return "CP932";
    case euc_kr:
      return "CP949";
    case utf_16be:
      return "UTF-16BE";
    case utf_16le:
      return "UTF-16LE";
  }
  throw std::logic_error("no iconv name for encoding " +
                         std::to_string(static_cast<int>(encoding)));
}

// What iconv is given for an encoding name: a page encoding's WHATWG name is
// mapped, any other name (a locale's codeset) goes to iconv as it is.
struct IconvEncoding {
  std::string name;
  // The gbk and gb18030 page encodings read as browsers read them (see
  // encoding/gb18030_additions.h).
  bool with_gb18030_additions;
};

IconvEncoding iconv_encoding(std::string_view name) {
  const auto page_encoding = encoding::encoding_named(name);
  if (!page_encoding) return {std::string(name), false};
  using enum encoding::Encoding;
  return {iconv_name(*page_encoding), *page_encoding == gbk || *page_encoding == gb18030};
}

bool is_utf8_name(std::string_view encoding) {
  return strcasecmp(std::string(encoding).c_str(), "UTF-8") == 0 ||
         strcasecmp(std::string(encoding).c_str(), "UTF8") == 0;
}

}  // namespace

std::optional<std::string> decode_strict(std::string_view bytes, std::string_view encoding) {
  if (is_utf8_name(encoding)) {
    if (!is_valid_utf8(bytes)) return std::nullopt;
    return std::string(bytes);
  }
  const IconvEncoding from = iconv_encoding(encoding);
  Converter converter("UTF-8", from.name);
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  const auto decode_run = [&](std::string_view run) {
    const char* in = run.data();
    size_t in_left = run.size();
    return converter.convert(in, in_left, out);
  };
  const bool decoded = from.with_gb18030_additions
                           ? encoding::decode_gb18030_with_additions(bytes, out, decode_run)
                           : decode_run(bytes);
  if (!decoded) return std::nullopt;
  return out;
}

namespace {

// Decodes `bytes`, passing each invalid byte to `replace`, which appends what
// stands for it.
template <class Replace>
std::string decode_replacing(std::string_view bytes, std::string_view encoding, Replace replace) {
  // iconv lets some ill-formed UTF-8 through (values past U+10FFFF), so UTF-8
  // is checked here.
  if (is_utf8_name(encoding)) return decode_utf8_replacing(bytes, replace);
  const IconvEncoding from = iconv_encoding(encoding);
  Converter converter("UTF-8", from.name);
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  // A bad UTF-16 unit is two bytes; stepping over one would misread the rest.
  const size_t unit = from.name.starts_with("UTF-16") ? 2 : 1;
  const auto decode_run = [&](std::string_view run) {
    const char* in = run.data();
    size_t in_left = run.size();
    while (!converter.convert(in, in_left, out)) {
      replace(*in, out);
      const size_t skip = std::min(unit, in_left);
      in += skip;
      in_left -= skip;
    }
    return true;
  };
  if (from.with_gb18030_additions) {
    encoding::decode_gb18030_with_additions(bytes, out, decode_run);
  } else {
    decode_run(bytes);
  }
  return out;
}

}  // namespace

std::string decode_lossy(std::string_view bytes, std::string_view encoding) {
  return decode_replacing(bytes, encoding, [](char, std::string& out) { out += "\uFFFD"; });
}

std::string decode_escaped(std::string_view bytes, std::string_view encoding) {
  return decode_replacing(bytes, encoding, [](char byte, std::string& out) {
    constexpr char kHex[] = "0123456789ABCDEF";
    const auto value = static_cast<unsigned char>(byte);
    out += "\\x";
    out += kHex[value >> 4];
    out += kHex[value & 0xF];
  });
}

std::string encode_lossy(std::string_view utf8, std::string_view encoding) {
  Converter converter(iconv_encoding(encoding).name, "UTF-8");
  std::string out;
  const char* in = utf8.data();
  size_t in_left = utf8.size();
  while (!converter.convert(in, in_left, out)) {
    out += '?';
    // Skip the whole UTF-8 sequence that could not be represented.
    do {
      ++in;
      --in_left;
    } while (in_left > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
  }
  return out;
}

}  // namespace tianqi::text_codec
