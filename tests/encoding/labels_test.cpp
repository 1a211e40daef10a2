#include "encoding/labels.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/charsets.h"

namespace tianqi::encoding {
namespace {

using test::codec_supports;

// The name of the encoding a label stands for, if any.
std::optional<std::string> name_for_label(std::string_view label) {
  const auto encoding = encoding_for_label(label);
  if (!encoding) return std::nullopt;
  return std::string(name(*encoding));
}

TEST(EncodingForLabelTest, MapsLabelsAsBrowsersDo) {
  struct Case {
    std::string_view label;
    std::optional<std::string> encoding;
  };
  const Case cases[] = {
      {"utf-8", "utf-8"},
      {"  UTF8\t", "utf-8"},
      {"Unicode-1-1-UTF-8", "utf-8"},
      // Every GB2312 label means GBK, which holds the characters GB2312 lacks.
      {"gb2312", "gbk"},
      {"GB2312", "gbk"},
      {"gbk", "gbk"},
      {"x-gbk", "gbk"},
      {"chinese", "gbk"},
      {"csgb2312", "gbk"},
      {"iso-ir-58", "gbk"},
      {"csiso58gb231280", "gbk"},
      {"gb_2312", "gbk"},
      {"gb_2312-80", "gbk"},
      {"gb18030", "gb18030"},
      {"big5", "big5"},
      {"big5-hkscs", "big5"},
      {"x-x-big5", "big5"},
      {"shift_jis", "shift_jis"},
      {"sjis", "shift_jis"},
      {"windows-31j", "shift_jis"},
      {"euc-jp", "euc-jp"},
      {"iso-2022-jp", "iso-2022-jp"},
      {"euc-kr", "euc-kr"},
      {"ks_c_5601-1987", "euc-kr"},
      {"utf-16", "utf-16le"},
      {"utf-16le", "utf-16le"},
      {"utf-16be", "utf-16be"},
      {"windows-1251", "windows-1251"},
      {"cp1250", "windows-1250"},
      {"latin2", "iso-8859-2"},
      {"iso-8859-15", "iso-8859-15"},
      {"iso-8859-8-i", "iso-8859-8"},
      {"iso-8859-9", "windows-1254"},
      {"tis-620", "windows-874"},
      {"koi8-r", "koi8-r"},
      {"koi8-u", "koi8-u"},
      {"macintosh", "macintosh"},
      {"x-mac-cyrillic", "x-mac-cyrillic"},
      {"ibm866", "ibm866"},
      {"us-ascii", "windows-1252"},
      {"ascii", "windows-1252"},
      {"latin1", "windows-1252"},
      {"iso-8859-1", "windows-1252"},
      {"ansi_x3.4-1968", "windows-1252"},
      // uchardet's answers go through the same table.
      {"WINDOWS-1252", "windows-1252"},
      {"ASCII", "windows-1252"},
      {"ISO-8859-11", "windows-874"},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"EUC-TW", std::nullopt},
      {"utf-7", std::nullopt},
      {"utf 8", std::nullopt},
      {"gb2312 big5", std::nullopt},
      {"gb231", std::nullopt},
      {"x-user-defined", std::nullopt},
      {"hz-gb-2312", std::nullopt},
      {"iso-2022-kr", std::nullopt},
      {"replacement", std::nullopt},
  };
  std::string unsupported;
  for (const auto& c : cases) {
    const auto encoding = name_for_label(c.label);
    EXPECT_EQ(encoding, c.encoding) << "label \"" << c.label << "\"";
    if (encoding && !codec_supports(*encoding_for_label(c.label)) &&
        unsupported.find(" " + *encoding) == std::string::npos) {
      unsupported += " " + *encoding;
    }
  }
  if (!unsupported.empty()) GTEST_SKIP() << "the system has no converter for:" << unsupported;
}

// Every name uchardet (0.0.7) can answer, as its library holds them, with what
// it stands for here; the names of encodings outside the list give nothing, and
// the page decoder then goes on with the next candidate.
TEST(EncodingForDetectedNameTest, MapsEveryNameUchardetGives) {
  struct Case {
    std::string_view name;
    std::optional<std::string> encoding;
  };
  const Case cases[] = {
      {"ASCII", "windows-1252"},
      {"UTF-8", "utf-8"},
      {"UTF-16", "utf-16le"},
      {"BIG5", "big5"},
      {"GB18030", "gb18030"},
      {"EUC-JP", "euc-jp"},
      {"EUC-KR", "euc-kr"},
      {"SHIFT_JIS", "shift_jis"},
      {"ISO-2022-JP", "iso-2022-jp"},
      {"IBM866", "ibm866"},
      {"KOI8-R", "koi8-r"},
      {"MAC-CYRILLIC", "x-mac-cyrillic"},
      {"TIS-620", "windows-874"},
      {"ISO-8859-1", "windows-1252"},
      {"ISO-8859-2", "iso-8859-2"},
      {"ISO-8859-3", "iso-8859-3"},
      {"ISO-8859-4", "iso-8859-4"},
      {"ISO-8859-5", "iso-8859-5"},
      {"ISO-8859-6", "iso-8859-6"},
      {"ISO-8859-7", "iso-8859-7"},
      {"ISO-8859-8", "iso-8859-8"},
      {"ISO-8859-9", "windows-1254"},
      {"ISO-8859-10", "iso-8859-10"},
      {"ISO-8859-11", "windows-874"},
      {"ISO-8859-13", "iso-8859-13"},
      {"ISO-8859-15", "iso-8859-15"},
      {"ISO-8859-16", "iso-8859-16"},
      {"WINDOWS-1250", "windows-1250"},
      {"WINDOWS-1251", "windows-1251"},
      {"WINDOWS-1252", "windows-1252"},
      {"WINDOWS-1253", "windows-1253"},
      {"WINDOWS-1255", "windows-1255"},
      {"WINDOWS-1256", "windows-1256"},
      {"WINDOWS-1257", "windows-1257"},
      {"WINDOWS-1258", "windows-1258"},
      // Encodings browsers do not decode.
      {"IBM852", std::nullopt},
      {"QIBM855", std::nullopt},
      {"IBM855", std::nullopt},
      {"MAC-CENTRALEUROPE", std::nullopt},
      {"EUC-TW", std::nullopt},
      {"ISO-2022-CN", std::nullopt},
      {"HZ-GB-2312", std::nullopt},
      {"ISO-2022-KR", std::nullopt},
      {"UTF-32", std::nullopt},
      {"VISCII", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto encoding = encoding_for_detected_name(c.name);
    EXPECT_EQ(encoding ? std::optional<std::string>(name(*encoding)) : std::nullopt, c.encoding)
        << c.name;
  }
  // A detector's name is no page label: "mac-cyrillic" in a page names nothing.
  EXPECT_EQ(encoding_for_label("mac-cyrillic"), std::nullopt);
}

// The labels the Windows twin names MLang's code pages by where browsers read
// the code page with another encoding, or the code page has no row of its own.
TEST(EncodingForDetectedNameTest, MapsTheLabelsMlangCodePagesGet) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"us-ascii", "windows-1252"},    // 20127
      {"iso-8859-1", "windows-1252"},  // 28591
      {"iso-8859-9", "windows-1254"},  // 28599
      {"euc-jp", "euc-jp"},            // 51932
      {"iso-2022-jp", "iso-2022-jp"},  // 50221, 50222
      {"euc-kr", "euc-kr"},            // 51949
      {"gb2312", "gbk"},               // 51936
  };
  for (const auto& [label, expected] : cases) {
    const auto encoding = encoding_for_detected_name(label);
    ASSERT_TRUE(encoding.has_value()) << label;
    EXPECT_EQ(name(*encoding), expected) << label;
  }
}

// The label table covers the whole list: a name is a label of its own encoding.
TEST(EncodingForLabelTest, EveryEncodingIsLabelledByItsName) {
  for (const NamedEncoding& entry : kEncodings) {
    EXPECT_EQ(encoding_for_label(entry.name), entry.encoding) << entry.name;
  }
}

}  // namespace
}  // namespace tianqi::encoding
