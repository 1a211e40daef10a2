#include "platform/windows/code_pages.h"

#include <string>

namespace tianqi::platform::windows {
namespace {

using enum encoding::Encoding;

// Where WHATWG and Windows differ in detail, the Windows code page that
// browsers on Windows used for the label is taken.
constexpr encoding::EncodingTable<UINT> kCodePages = {{
    {utf_8, CP_UTF8},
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
static_assert(encoding::rows_follow_the_enumeration(kCodePages));

}  // namespace

UINT code_page(encoding::Encoding encoding) { return encoding::value_for(kCodePages, encoding); }

UINT gb18030_code_page() {
  constexpr UINT kGbk = 936;
  return IsValidCodePage(code_page(gb18030)) ? code_page(gb18030) : kGbk;
}

std::optional<encoding::Encoding> encoding_for_code_page(UINT number) {
  for (const auto& row : kCodePages) {
    if (row.value == number) return row.encoding;
  }
  return std::nullopt;
}

std::string code_page_name(UINT number) {
  if (const auto encoding = encoding_for_code_page(number)) return std::string(name(*encoding));
  return "cp" + std::to_string(number);
}

}  // namespace tianqi::platform::windows
