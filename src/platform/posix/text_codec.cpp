#include "platform/text_codec.h"

#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <stdexcept>

#include "utf8.h"

namespace tianqi::text_codec {
namespace {

class Converter {
 public:
  Converter(std::string_view to, std::string_view from) {
    handle_ = iconv_open(std::string(to).c_str(), std::string(from).c_str());
    if (handle_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error("unsupported character encoding \"" + std::string(from) +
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

// iconv's names for the WHATWG encodings; other names (a locale's codeset)
// go to iconv as they are.
struct IconvName {
  std::string_view whatwg;
  const char* iconv;
};

constexpr IconvName kIconvNames[] = {
    {"utf-8", "UTF-8"},
    {"ibm866", "IBM866"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"koi8-r", "KOI8-R"},
    {"koi8-u", "KOI8-U"},
    {"macintosh", "MACINTOSH"},
    {"windows-874", "WINDOWS-874"},
    {"windows-1250", "WINDOWS-1250"},
    {"windows-1251", "WINDOWS-1251"},
    {"windows-1252", "WINDOWS-1252"},
    {"windows-1253", "WINDOWS-1253"},
    {"windows-1254", "WINDOWS-1254"},
    {"windows-1255", "WINDOWS-1255"},
    {"windows-1256", "WINDOWS-1256"},
    {"windows-1257", "WINDOWS-1257"},
    {"windows-1258", "WINDOWS-1258"},
    {"x-mac-cyrillic", "MAC-CYRILLIC"},
    // Pages labelled gb2312 routinely hold GBK characters; GB18030 decodes both.
    {"gbk", "GB18030"},
    {"gb18030", "GB18030"},
    {"big5", "BIG5-HKSCS"},
    {"euc-jp", "EUC-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    // glibc's SHIFT_JIS reads 0x5C as a yen sign; CP932 reads it as browsers do.
    {"shift_jis", "CP932"},
    {"euc-kr", "CP949"},
    {"utf-16be", "UTF-16BE"},
    {"utf-16le", "UTF-16LE"},
};

std::string iconv_name(std::string_view encoding) {
  for (const auto& name : kIconvNames) {
    if (name.whatwg == encoding) return name.iconv;
  }
  return std::string(encoding);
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
  Converter converter("UTF-8", iconv_name(encoding));
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  const char* in = bytes.data();
  size_t in_left = bytes.size();
  if (!converter.convert(in, in_left, out)) return std::nullopt;
  return out;
}

std::string decode_lossy(std::string_view bytes, std::string_view encoding) {
  // iconv lets some ill-formed UTF-8 through (values past U+10FFFF), so UTF-8
  // is checked here.
  if (is_utf8_name(encoding)) return decode_utf8_lossy(bytes);
  Converter converter("UTF-8", iconv_name(encoding));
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
  Converter converter(iconv_name(encoding), "UTF-8");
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
