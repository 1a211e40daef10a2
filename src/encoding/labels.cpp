/*
 * Turns an encoding's name, as a page or a detector gives it, into an Encoding value. Both public
 * functions go through find_in, which cleans the name once and then walks a constant table group
 * by group until a label is equal to it. The tables are plain text and nothing is built or cached,
 * so a lookup is a linear scan with no state to share. An unknown name comes back as nullopt, and
 * the caller chooses the fallback.
 */
#include "encoding/labels.h"

#include <span>
#include <string>

#include "text/ascii.h"

namespace tianqi::encoding {
namespace {

struct LabelGroup {
  Encoding encoding;
  std::string_view labels;  // separated by single spaces
};

// Labels must be in lower case here, because find_in lower-cases only the name it is given. Where
// a list is split over two literals, the first must end in a space, or the labels on either side
// of the break fuse into one. Some labels lead to a wider encoding than they name: iso-8859-1 and
// ascii give windows_1252, gb2312 gives gbk, and plain utf-16 gives utf_16le.
constexpr LabelGroup kLabelGroups[] = {
    {Encoding::utf_8, "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {Encoding::ibm866, "866 cp866 csibm866 ibm866"},
    {Encoding::iso_8859_2,
     "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {Encoding::iso_8859_3,
     "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {Encoding::iso_8859_4,
     "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {Encoding::iso_8859_5,
     "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 "
     "iso_8859-5:1988"},
    {Encoding::iso_8859_6,
     "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e "
     "iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {Encoding::iso_8859_7,
     "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 "
     "iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    // iso-8859-8-i differs from iso-8859-8 only in text direction, which is no concern here.
    {Encoding::iso_8859_8,
     "csiso88598e csiso88598i csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-8859-8-i "
     "iso-ir-138 iso8859-8 iso88598 iso_8859-8 iso_8859-8:1988 logical visual"},
    {Encoding::iso_8859_10, "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {Encoding::iso_8859_13, "iso-8859-13 iso8859-13 iso885913"},
    {Encoding::iso_8859_14, "iso-8859-14 iso8859-14 iso885914"},
    {Encoding::iso_8859_15, "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {Encoding::iso_8859_16, "iso-8859-16"},
    {Encoding::koi8_r, "cskoi8r koi koi8 koi8-r koi8_r"},
    {Encoding::koi8_u, "koi8-ru koi8-u"},
    {Encoding::macintosh, "csmacintosh mac macintosh x-mac-roman"},
    {Encoding::windows_874, "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {Encoding::windows_1250, "cp1250 windows-1250 x-cp1250"},
    {Encoding::windows_1251, "cp1251 windows-1251 x-cp1251"},
    {Encoding::windows_1252,
     "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 "
     "iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {Encoding::windows_1253, "cp1253 windows-1253 x-cp1253"},
    {Encoding::windows_1254,
     "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 "
     "latin5 windows-1254 x-cp1254"},
    {Encoding::windows_1255, "cp1255 windows-1255 x-cp1255"},
    {Encoding::windows_1256, "cp1256 windows-1256 x-cp1256"},
    {Encoding::windows_1257, "cp1257 windows-1257 x-cp1257"},
    {Encoding::windows_1258, "cp1258 windows-1258 x-cp1258"},
    {Encoding::x_mac_cyrillic, "x-mac-cyrillic x-mac-ukrainian"},
    {Encoding::gbk,
     "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {Encoding::gb18030, "gb18030"},
    {Encoding::big5, "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {Encoding::euc_jp, "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {Encoding::iso_2022_jp, "csiso2022jp iso-2022-jp"},
    {Encoding::shift_jis, "csshiftjis ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {Encoding::euc_kr,
     "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 "
     "ksc_5601 windows-949"},
    {Encoding::utf_16be, "unicodefffe utf-16be"},
    {Encoding::utf_16le, "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
};

// uchardet's names that are no label of the encoding they stand for.
constexpr LabelGroup kDetectorNames[] = {
    {Encoding::x_mac_cyrillic, "mac-cyrillic"},
};

// Compares whole labels, so a prefix such as "utf" finds nothing, and a name with a space inside
// it can't match either. The first group that holds the label wins. For " CP866 " the key is
// "cp866"; in the ibm866 group "866" differs, the view moves on four characters, and "cp866"
// matches.
std::optional<Encoding> find_in(std::span<const LabelGroup> groups, std::string_view label) {
  const std::string key = ascii::to_lower(ascii::trim(label));
  if (key.empty()) return std::nullopt;
  for (const auto& group : groups) {
    std::string_view labels = group.labels;
    for (;;) {
      const std::size_t space = labels.find(' ');
      // For the last label of a group, space is npos and substr takes all that is left, so it must
      // be compared before the loop breaks.
      if (labels.substr(0, space) == key) return group.encoding;
      if (space == std::string_view::npos) break;
      labels.remove_prefix(space + 1);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Encoding> encoding_for_label(std::string_view label) {
  return find_in(kLabelGroups, label);
}

std::optional<Encoding> encoding_for_detected_name(std::string_view name) {
  // Labels come first, so the detector table only adds names and can't override one.
  // "MAC-CYRILLIC" fails here and is then found in kDetectorNames; that table is kept apart so
  // that encoding_for_label goes on refusing the name.
  if (const auto encoding = encoding_for_label(name)) return encoding;
  return find_in(kDetectorNames, name);
}

}  // namespace tianqi::encoding
