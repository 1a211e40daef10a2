#include "encoding/encodings.h"

#include <string>

#include "text/ascii.h"

namespace tianqi::encoding {
namespace {

using enum Encoding;

// iconv's name for each page encoding, in the order of the enumeration.
constexpr EncodingTable<const char*> kIconvNames = {{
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
static_assert(rows_follow_the_enumeration(kIconvNames));

constexpr unsigned kUtf8CodePage = 65001;

// Where WHATWG and Windows differ in detail, the Windows code page that
// browsers on Windows used for the label is taken.
constexpr EncodingTable<unsigned> kCodePages = {{
    {utf_8, kUtf8CodePage},
    {ibm866, 866},
    {iso_8859_2, 28592},
    {iso_8859_3, 28593},
    {iso_8859_4, 28594},
    {iso_8859_5, 28595},
    {iso_8859_6, 28596},
    {iso_8859_7, 28597},
    {iso_8859_8, 28598},
    {iso_8859_10, 28600},
    {iso_8859_13, 28603},
    {iso_8859_14, 28604},
    {iso_8859_15, 28605},
    {iso_8859_16, 28606},
    {koi8_r, 20866},
    {koi8_u, 21866},
    {macintosh, 10000},
    {windows_874, 874},
    {windows_1250, 1250},
    {windows_1251, 1251},
    {windows_1252, 1252},
    {windows_1253, 1253},
    {windows_1254, 1254},
    {windows_1255, 1255},
    {windows_1256, 1256},
    {windows_1257, 1257},
    {windows_1258, 1258},
    {x_mac_cyrillic, 10007},
    {gbk, 936},
    {gb18030, 54936},
    {big5, 950},
    {euc_jp, 20932},
    {iso_2022_jp, 50220},
    {shift_jis, 932},
    {euc_kr, 949},
    {utf_16be, utf16be_code_page},
    {utf_16le, utf16le_code_page},
}};
static_assert(rows_follow_the_enumeration(kCodePages));

}  // namespace

const char* iconv_name(Encoding encoding) { return value_for(kIconvNames, encoding); }

unsigned code_page(Encoding encoding) { return value_for(kCodePages, encoding); }

std::optional<Encoding> encoding_for_code_page(unsigned number) {
  for (const auto& row : kCodePages) {
    if (row.value == number) return row.encoding;
  }
  return std::nullopt;
}

std::string code_page_name(unsigned number) {
  if (const auto encoding = encoding_for_code_page(number)) return std::string(name(*encoding));
  return "cp" + std::to_string(number);
}

std::string locale_codeset_name(std::string_view codeset) {
  if (codeset.empty() || codeset == "ANSI_X3.4-1968" || ascii::equals_lower(codeset, "ascii") ||
      ascii::equals_lower(codeset, "us-ascii")) {
    return "UTF-8";
  }
  return std::string(codeset);
}

// MLang also reports code pages that no row above holds: the labels of the
// encodings that read them.
std::string code_page_label(unsigned number) {
  switch (number) {
    case 20127:
      return "us-ascii";
    case 28591:
      return "iso-8859-1";
    case 28599:
      return "iso-8859-9";
    case 51932:
      return "euc-jp";
    case 50221:
    case 50222:
      return "iso-2022-jp";
    case 51949:
      return "euc-kr";
    case 51936:
      return "gb2312";
    default:
      break;
  }
  const auto encoding = encoding_for_code_page(number);
  return encoding ? std::string(name(*encoding)) : "";
}

}  // namespace tianqi::encoding
