// The system's converters: iconv.
#include "platform/text_converter.h"

#include <iconv.h>

#include <cerrno>
#include <string>

namespace tianqi::platform {
namespace {

using enum encoding::Encoding;

// iconv's name for each page encoding, in the order of the enumeration.
constexpr encoding::EncodingTable<const char*> kIconvNames = {{
    {utf_8, "UTF-8"},
    {ibm866, "IBM866"},
    {iso_8859_2, "ISO-8859-2"},
    {iso_8859_3, "ISO-8859-3"},
    {iso_8859_4, "ISO-8859-4"},
    {iso_8859_5, "ISO-8859-5"},
    {iso_8859_6, "ISO-8859-6"},
    {iso_8859_7, "ISO-8859-7"},
    {iso_8859_8, "ISO-8859-8"},
    {iso_8859_10, "ISO-8859-10"},
    {iso_8859_13, "ISO-8859-13"},
    {iso_8859_14, "ISO-8859-14"},
    {iso_8859_15, "ISO-8859-15"},
    {iso_8859_16, "ISO-8859-16"},
    {koi8_r, "KOI8-R"},
    {koi8_u, "KOI8-U"},
    {macintosh, "MACINTOSH"},
    {windows_874, "WINDOWS-874"},
    {windows_1250, "WINDOWS-1250"},
    {windows_1251, "WINDOWS-1251"},
    {windows_1252, "WINDOWS-1252"},
    {windows_1253, "WINDOWS-1253"},
    {windows_1254, "WINDOWS-1254"},
    {windows_1255, "WINDOWS-1255"},
    {windows_1256, "WINDOWS-1256"},
    {windows_1257, "WINDOWS-1257"},
    {windows_1258, "WINDOWS-1258"},
    {x_mac_cyrillic, "MAC-CYRILLIC"},
    // Pages labelled gb2312 routinely hold GBK characters; GB18030 decodes both.
    {gbk, "GB18030"},
    {gb18030, "GB18030"},
    {big5, "BIG5-HKSCS"},
    {euc_jp, "EUC-JP"},
    {iso_2022_jp, "ISO-2022-JP"},
    // glibc's SHIFT_JIS reads 0x5C as a yen sign; CP932 reads it as browsers do.
    {shift_jis, "CP932"},
    {euc_kr, "CP949"},
    {utf_16be, "UTF-16BE"},
    {utf_16le, "UTF-16LE"},
}};
static_assert(encoding::rows_follow_the_enumeration(kIconvNames));

// iconv's name for a charset: a codeset is named as the locale names it.
std::string iconv_name(const Charset& charset) {
  if (const auto* codeset = std::get_if<Codeset>(&charset)) return codeset->name;
  return encoding::value_for(kIconvNames, std::get<encoding::Encoding>(charset));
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

}  // namespace tianqi::platform
