// The system's converters: iconv.
#include "platform/text_converter.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace tianqi::encoding {
namespace {

// iconv's name for each page encoding.
const char* iconv_name(Encoding encoding) {
  using enum Encoding;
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

// iconv's name for a charset: a codeset is named as the locale names it.
std::string iconv_name(const Charset& charset) {
  if (const auto* codeset = std::get_if<Codeset>(&charset)) return codeset->name;
  return iconv_name(std::get<Encoding>(charset));
}

iconv_t open_converter(const std::string& to, const std::string& from) {
  const iconv_t handle = iconv_open(to.c_str(), from.c_str());
  if (handle == reinterpret_cast<iconv_t>(-1)) {
    throw UnsupportedEncoding("unsupported character encoding \"" + from + "\" -> \"" + to + "\"");
  }
  return handle;
}

// Converts as much of `bytes` as it can, appending to `out`; returns how many
// bytes were converted: all, or up to the invalid or incomplete sequence that
// stopped iconv.
std::size_t convert(iconv_t handle, std::string_view bytes, std::string& out) {
  char buffer[16384];
  const char* in = bytes.data();
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* out_ptr = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t result =
        iconv(handle, const_cast<char**>(&in), &in_left, &out_ptr, &out_left);
    out.append(buffer, out_ptr);
    if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
      iconv(handle, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
      return static_cast<std::size_t>(in - bytes.data());
    }
  }
  char* out_ptr = buffer;
  std::size_t out_left = sizeof buffer;
  iconv(handle, nullptr, nullptr, &out_ptr, &out_left);  // flush any shift state
  out.append(buffer, out_ptr);
  return bytes.size();
}

}  // namespace

struct Decoder::State {
  iconv_t handle;
};

Decoder::Decoder(const Charset& from)
    : state_(new State{open_converter("UTF-8", iconv_name(from))}) {}

Decoder::~Decoder() { iconv_close(state_->handle); }

std::size_t Decoder::decode(std::string_view bytes, std::string& out) {
  return convert(state_->handle, bytes, out);
}

struct Encoder::State {
  iconv_t handle;
};

Encoder::Encoder(const Charset& to) : state_(new State{open_converter(iconv_name(to), "UTF-8")}) {}

Encoder::~Encoder() { iconv_close(state_->handle); }

std::size_t Encoder::encode(std::string_view utf8, std::string& out) {
  return convert(state_->handle, utf8, out);
}

}  // namespace tianqi::encoding
