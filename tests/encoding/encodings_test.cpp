#include "encoding/encodings.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tianqi::encoding {
namespace {

using enum Encoding;

// What each system's converter is asked for: iconv's name and Windows' code
// page, where they differ from the obvious choice or stand for a group.
TEST(EncodingsTest, NamesEachEncodingAsTheConvertersKnowIt) {
  struct Case {
    Encoding encoding;
    std::string iconv;
    unsigned code_page;
  };
  const Case cases[] = {
      {utf_8, "UTF-8", 65001},
      {ibm866, "IBM866", 866},
      {iso_8859_2, "ISO-8859-2", 28592},
      {iso_8859_10, "ISO-8859-10", 28600},
      {iso_8859_16, "ISO-8859-16", 28606},
      {koi8_u, "KOI8-U", 21866},
      {macintosh, "MACINTOSH", 10000},
      {windows_874, "WINDOWS-874", 874},
      {windows_1252, "WINDOWS-1252", 1252},
      {x_mac_cyrillic, "MAC-CYRILLIC", 10007},
      // Pages labelled gb2312 and gbk routinely hold characters only GB18030 has.
      {gbk, "GB18030", 936},
      {gb18030, "GB18030", 54936},
      {big5, "BIG5-HKSCS", 950},
      {euc_jp, "EUC-JP", 20932},
      {iso_2022_jp, "ISO-2022-JP", 50220},
      // Backslash, not yen, at 0x5C, as browsers read it.
      {shift_jis, "CP932", 932},
      {euc_kr, "CP949", 949},
      {utf_16be, "UTF-16BE", utf16be_code_page},
      {utf_16le, "UTF-16LE", utf16le_code_page},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(iconv_name(c.encoding), c.iconv) << name(c.encoding);
    EXPECT_EQ(code_page(c.encoding), c.code_page) << name(c.encoding);
  }
  EXPECT_EQ(utf16le_code_page, 1200u);
  EXPECT_EQ(utf16be_code_page, 1201u);
}

// A code page stands for one encoding, so that a code page the system
// reports reads back as the encoding it holds.
TEST(CodePageTest, EachCodePageReadsBackAsItsEncoding) {
  std::set<unsigned> seen;
  for (const NamedEncoding& entry : kEncodings) {
    const unsigned number = code_page(entry.encoding);
    EXPECT_TRUE(seen.insert(number).second) << entry.name << ": code page " << number << " twice";
    EXPECT_EQ(encoding_for_code_page(number), entry.encoding) << entry.name;
    EXPECT_EQ(code_page_name(number), entry.name);
    EXPECT_NE(std::string(iconv_name(entry.encoding)), "") << entry.name;
  }
}

TEST(CodePageTest, NamesCodePagesInMessages) {
  struct Case {
    unsigned code_page;
    std::optional<Encoding> encoding;
    std::string name;
  };
  const Case cases[] = {
      {936, gbk, "gbk"},
      {54936, gb18030, "gb18030"},
      {65001, utf_8, "utf-8"},
      {1252, windows_1252, "windows-1252"},
      {437, std::nullopt, "cp437"},
      {0, std::nullopt, "cp0"},
      {20127, std::nullopt, "cp20127"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encoding_for_code_page(c.code_page), c.encoding) << c.code_page;
    EXPECT_EQ(code_page_name(c.code_page), c.name);
  }
}

// MLang's detector reports code pages beyond the table's; each reads as the
// label of the encoding that reads it.
TEST(CodePageTest, LabelsTheCodePagesTheDetectorReports) {
  struct Case {
    unsigned code_page;
    std::string label;
  };
  const Case cases[] = {
      {20127, "us-ascii"},
      {28591, "iso-8859-1"},
      {28599, "iso-8859-9"},
      {51932, "euc-jp"},
      {50221, "iso-2022-jp"},
      {50222, "iso-2022-jp"},
      {51949, "euc-kr"},
      {51936, "gb2312"},
      {936, "gbk"},
      {54936, "gb18030"},
      {932, "shift_jis"},
      {65001, "utf-8"},
      {1200, "utf-16le"},
      {50220, "iso-2022-jp"},
      {437, ""},
      {0, ""},
      {50223, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(code_page_label(c.code_page), c.label) << c.code_page;
}

// The C and POSIX locales' ASCII is taken for UTF-8; any other codeset is
// kept as the locale names it, for the converter to open.
TEST(LocaleCodesetTest, TakesTheAsciiOfTheCLocaleForUtf8) {
  struct Case {
    std::string_view codeset;
    std::string taken;
  };
  const Case cases[] = {
      {"", "UTF-8"},
      {"ANSI_X3.4-1968", "UTF-8"},
      {"ASCII", "UTF-8"},
      {"ascii", "UTF-8"},
      {"US-ASCII", "UTF-8"},
      {"us-Ascii", "UTF-8"},
      {"UTF-8", "UTF-8"},
      {"GB18030", "GB18030"},
      {"ISO-8859-1", "ISO-8859-1"},
      // Only that exact spelling of the C locale's name.
      {"ansi_x3.4-1968", "ansi_x3.4-1968"},
      {"ASCII-7", "ASCII-7"},
      {"US-ASCII ", "US-ASCII "},
  };
  for (const Case& c : cases) EXPECT_EQ(locale_codeset_name(c.codeset), c.taken) << c.codeset;
}

}  // namespace
}  // namespace tianqi::encoding
