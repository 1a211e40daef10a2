#include "platform/windows/code_pages.h"

#include <charconv>

namespace tianqi::windows {
namespace {

struct CodePage {
  std::string_view whatwg;
  UINT code_page;
};

// Where WHATWG and Windows differ in detail, the Windows code page that
// browsers on Windows used for the label is taken.
constexpr CodePage kCodePages[] = {
    {"utf-8", CP_UTF8},
    {"ibm866", 866},
    {"iso-8859-2", 28592},
    {"iso-8859-3", 28593},
    {"iso-8859-4", 28594},
    {"iso-8859-5", 28595},
    {"iso-8859-6", 28596},
    {"iso-8859-7", 28597},
    {"iso-8859-8", 28598},
    {"iso-8859-10", 28600},
    {"iso-8859-13", 28603},
    {"iso-8859-14", 28604},
    {"iso-8859-15", 28605},
    {"iso-8859-16", 28606},
    {"koi8-r", 20866},
    {"koi8-u", 21866},
    {"macintosh", 10000},
    {"windows-874", 874},
    {"windows-1250", 1250},
    {"windows-1251", 1251},
    {"windows-1252", 1252},
    {"windows-1253", 1253},
    {"windows-1254", 1254},
    {"windows-1255", 1255},
    {"windows-1256", 1256},
    {"windows-1257", 1257},
    {"windows-1258", 1258},
    {"x-mac-cyrillic", 10007},
    {"gbk", 936},
    {"gb18030", 54936},
    {"big5", 950},
    {"euc-jp", 20932},
    {"iso-2022-jp", 50220},
    {"shift_jis", 932},
    {"euc-kr", 949},
    {"utf-16be", utf16be_code_page},
    {"utf-16le", utf16le_code_page},
};

char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<UINT> code_page_for(std::string_view name) {
  for (const CodePage& entry : kCodePages) {
    if (equal_ignoring_case(entry.whatwg, name)) return entry.code_page;
  }
  if (equal_ignoring_case(name, "utf8")) return CP_UTF8;
  if (name.size() > 2 && equal_ignoring_case(name.substr(0, 2), "cp")) {
    UINT number = 0;
    const char* end = name.data() + name.size();
    const auto [ptr, error] = std::from_chars(name.data() + 2, end, number);
    if (error == std::errc() && ptr == end) return number;
  }
  return std::nullopt;
}

std::string code_page_name(UINT code_page) {
  for (const CodePage& entry : kCodePages) {
    if (entry.code_page == code_page) return std::string(entry.whatwg);
  }
  return "cp" + std::to_string(code_page);
}

}  // namespace tianqi::windows
