#include "platform/windows/code_pages.h"

#include <stdexcept>

namespace tianqi::platform::windows {

// Where WHATWG and Windows differ in detail, the Windows code page that
// browsers on Windows used for the label is taken.
UINT code_page(encoding::Encoding encoding) {
  using enum encoding::Encoding;
  switch (encoding) {
    case utf_8:
      return CP_UTF8;
    case ibm866:
      return 866;
    case iso_8859_2:
      return 28592;
    case iso_8859_3:
      return 28593;
    case iso_8859_4:
      return 28594;
    case iso_8859_5:
      return 28595;
    case iso_8859_6:
      return 28596;
    case iso_8859_7:
      return 28597;
    case iso_8859_8:
      return 28598;
    case iso_8859_10:
      return 28600;
    case iso_8859_13:
      return 28603;
    case iso_8859_14:
      return 28604;
    case iso_8859_15:
      return 28605;
    case iso_8859_16:
      return 28606;
    case koi8_r:
      return 20866;
    case koi8_u:
      return 21866;
    case macintosh:
      return 10000;
    case windows_874:
      return 874;
    case windows_1250:
      return 1250;
    case windows_1251:
      return 1251;
    case windows_1252:
      return 1252;
    case windows_1253:
      return 1253;
    case windows_1254:
      return 1254;
    case windows_1255:
      return 1255;
    case windows_1256:
      return 1256;
    case windows_1257:
      return 1257;
    case windows_1258:
      return 1258;
    case x_mac_cyrillic:
      return 10007;
    case gbk:
      return 936;
    case gb18030:
      return 54936;
    case big5:
      return 950;
    case euc_jp:
      return 20932;
    case iso_2022_jp:
      return 50220;
    case shift_jis:
      return 932;
    case euc_kr:
      return 949;
    case utf_16be:
      return utf16be_code_page;
    case utf_16le:
      return utf16le_code_page;
  }
  throw std::logic_error("no code page for encoding " + std::to_string(static_cast<int>(encoding)));
}

std::optional<encoding::Encoding> encoding_for_code_page(UINT number) {
  for (const encoding::NamedEncoding& entry : encoding::kEncodings) {
    if (code_page(entry.encoding) == number) return entry.encoding;
  }
  return std::nullopt;
}

std::string code_page_name(UINT number) {
  if (const auto encoding = encoding_for_code_page(number)) return std::string(name(*encoding));
  return "cp" + std::to_string(number);
}

}  // namespace tianqi::platform::windows
