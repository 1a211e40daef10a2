#pragma once

// The encodings a page can be decoded from: those of the WHATWG Encoding
// Standard that the text codec (encoding/codec.h) is asked for, under the
// names that standard gives them. This is the one list of them: labels.h maps
// the labels onto it, and encodings.cpp onto what each system's converter
// calls them (an iconv name, a Windows code page), one EncodingTable each.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tianqi::encoding {

enum class Encoding {
  utf_8,
  ibm866,
  iso_8859_2,
  iso_8859_3,
  iso_8859_4,
  iso_8859_5,
  iso_8859_6,
  iso_8859_7,
  iso_8859_8,
  iso_8859_10,
  iso_8859_13,
  iso_8859_14,
  iso_8859_15,
  iso_8859_16,
  koi8_r,
  koi8_u,
  macintosh,
  windows_874,
  windows_1250,
  windows_1251,
  windows_1252,
  windows_1253,
  windows_1254,
  windows_1255,
  windows_1256,
  windows_1257,
  windows_1258,
  x_mac_cyrillic,
  gbk,
  gb18030,
  big5,
  euc_jp,
  iso_2022_jp,
  shift_jis,
  euc_kr,
  utf_16be,
  utf_16le,  // the last: kEncodings below ends with it
};

struct NamedEncoding {
  Encoding encoding;
  std::string_view name;
};

// Every encoding with its name, in the order of the enumeration (checked below).
inline constexpr NamedEncoding kEncodings[] = {
    {Encoding::utf_8, "utf-8"},
    {Encoding::ibm866, "ibm866"},
    {Encoding::iso_8859_2, "iso-8859-2"},
    {Encoding::iso_8859_3, "iso-8859-3"},
    {Encoding::iso_8859_4, "iso-8859-4"},
    {Encoding::iso_8859_5, "iso-8859-5"},
    {Encoding::iso_8859_6, "iso-8859-6"},
    {Encoding::iso_8859_7, "iso-8859-7"},
    {Encoding::iso_8859_8, "iso-8859-8"},
    {Encoding::iso_8859_10, "iso-8859-10"},
    {Encoding::iso_8859_13, "iso-8859-13"},
    {Encoding::iso_8859_14, "iso-8859-14"},
    {Encoding::iso_8859_15, "iso-8859-15"},
    {Encoding::iso_8859_16, "iso-8859-16"},
    {Encoding::koi8_r, "koi8-r"},
    {Encoding::koi8_u, "koi8-u"},
    {Encoding::macintosh, "macintosh"},
    {Encoding::windows_874, "windows-874"},
    {Encoding::windows_1250, "windows-1250"},
    {Encoding::windows_1251, "windows-1251"},
    {Encoding::windows_1252, "windows-1252"},
    {Encoding::windows_1253, "windows-1253"},
    {Encoding::windows_1254, "windows-1254"},
    {Encoding::windows_1255, "windows-1255"},
    {Encoding::windows_1256, "windows-1256"},
    {Encoding::windows_1257, "windows-1257"},
    {Encoding::windows_1258, "windows-1258"},
    {Encoding::x_mac_cyrillic, "x-mac-cyrillic"},
    {Encoding::gbk, "gbk"},
    {Encoding::gb18030, "gb18030"},
    {Encoding::big5, "big5"},
    {Encoding::euc_jp, "euc-jp"},
    {Encoding::iso_2022_jp, "iso-2022-jp"},
    {Encoding::shift_jis, "shift_jis"},
    {Encoding::euc_kr, "euc-kr"},
    {Encoding::utf_16be, "utf-16be"},
    {Encoding::utf_16le, "utf-16le"},
};

inline constexpr std::size_t kEncodingCount = static_cast<std::size_t>(Encoding::utf_16le) + 1;

// Row i names enumerator i, and there is a row for each: no encoding is left
// out or listed twice, so that a lookup is an index.
template <class Rows>
constexpr bool rows_follow_the_enumeration(const Rows& rows) {
  std::size_t i = 0;
  for (const auto& row : rows) {
    if (static_cast<std::size_t>(row.encoding) != i++) return false;
  }
  return i == kEncodingCount;
}
static_assert(rows_follow_the_enumeration(kEncodings),
              "kEncodings must list the enumeration in order");

// What a system calls each encoding (an iconv name, a code page): rows in the
// order of the enumeration, checked by a static_assert on
// rows_follow_the_enumeration() where the table is written.
template <class Value>
struct EncodingRow {
  Encoding encoding;
  Value value;
};
template <class Value>
using EncodingTable = std::array<EncodingRow<Value>, kEncodingCount>;

template <class Value>
constexpr const Value& value_for(const EncodingTable<Value>& table, Encoding encoding) {
  return table[static_cast<std::size_t>(encoding)].value;
}

// The WHATWG name of an encoding ("gbk", "shift_jis", "utf-16le").
constexpr std::string_view name(Encoding encoding) {
  return kEncodings[static_cast<std::size_t>(encoding)].name;
}

// The encoding of that exact name (lower case, as name() gives it); nullopt
// for any other string, such as a label ("gb2312") or a codeset ("GB18030").
constexpr std::optional<Encoding> encoding_named(std::string_view encoding_name) {
  for (const NamedEncoding& entry : kEncodings) {
    if (entry.name == encoding_name) return entry.encoding;
  }
  return std::nullopt;
}

// iconv's name for an encoding (gbk -> "GB18030", shift_jis -> "CP932").
const char* iconv_name(Encoding encoding);

// UTF-16 has no code page that MultiByteToWideChar reads; these stand for it.
inline constexpr unsigned utf16le_code_page = 1200;
inline constexpr unsigned utf16be_code_page = 1201;

// The Windows code page of an encoding (gbk -> 936, gb18030 -> 54936).
unsigned code_page(Encoding encoding);

// The encoding a Windows code page reads, where there is one (936 -> gbk).
std::optional<Encoding> encoding_for_code_page(unsigned code_page);

// A code page's name in messages: its WHATWG name where it has one ("gbk"
// for 936), else "cp" and its number.
std::string code_page_name(unsigned code_page);

// The codeset a POSIX locale reports (nl_langinfo's CODESET), as the program
// takes it: none, or the ASCII of the C and POSIX locales ("ANSI_X3.4-1968",
// "ASCII", "US-ASCII"), is taken to mean "UTF-8", as current systems do.
std::string locale_codeset_name(std::string_view codeset);

// The label of the encoding a code page that MLang's detector reports stands
// for, where there is one ("us-ascii" for 20127, "gbk" for 936); else "".
std::string code_page_label(unsigned code_page);

}  // namespace tianqi::encoding
