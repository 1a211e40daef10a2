/*
 * Pins, word for word, the texts a ConfigEncoding carries into diagnostics, for a POSIX locale and
 * for a Windows ANSI code page. The first test builds encodings with locale_encoding and
 * ansi_code_page_encoding; the second turns the facts in a platform::CodesetOrigin into a phrase
 * such as the one the first passes to locale_encoding. The third goes through config_encoding,
 * which joins the two steps and picks the locale's or Notepad's words by the origin's source.
 * Names, numbers and origins are passed in as literals, so POSIX and Windows rows stand side by
 * side in one table.
 */
#include "config/config_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "hints.h"

namespace tianqi {
namespace {

// Each system's words, in full: a POSIX system names locales and never
// suggests the one in force; Windows names Notepad's encodings.
TEST(ConfigEncodingTest, WordsOfEachSystem) {
  // Shared openings of the Windows rows. Code page 936 appends a note on "UTF-8" for invalid
  // bytes, while 65001 uses its sentence bare there; for a byte-order mark both append the same
  // warning against "UTF-8 with BOM".
  const std::string notepad_ansi =
      "in Notepad, choose File > Save as and save the file with Encoding \"ANSI\"";
  const std::string notepad_utf8 =
      "in Notepad, choose File > Save as and save the file with Encoding \"UTF-8\"";
  const struct {
    const char* name;
    ConfigEncoding encoding;
    // Filled by position: codeset, described, fix_invalid, fix_byte_order, notepad_name,
    // hint_invalid, hint_byte_order. Six of the seven are texts, so swapping two members in the
    // struct would still compile and would mix up the expected words here.
    ConfigEncoding expected;
  } cases[] = {
      {"posix_utf8",
       locale_encoding("UTF-8", "the locale set by LC_ALL=C"),
       {{"UTF-8"},
        "UTF-8, the codeset of the locale set by LC_ALL=C",
        "save the file as UTF-8 text, or run tianqi under a locale whose codeset is the file's "
        "encoding (such as LC_ALL=zh_CN.GB18030 for a GBK or GB18030 file)",
        "save the file as UTF-8 text without a byte-order mark",
        "",
        hints::locale_invalid_bytes("UTF-8", "LC_ALL=zh_CN.GB18030"),
        hints::remove_byte_order_mark("UTF-8")}},
      {"posix_utf8_lower_case",
       locale_encoding("utf8", "the locale set by LANG=en_US.utf8"),
       {{"utf8"},
        "utf8, the codeset of the locale set by LANG=en_US.utf8",
        "save the file as utf8 text, or run tianqi under a locale whose codeset is the file's "
        "encoding (such as LC_ALL=zh_CN.GB18030 for a GBK or GB18030 file)",
        "save the file as utf8 text without a byte-order mark",
        "",
        hints::locale_invalid_bytes("utf8", "LC_ALL=zh_CN.GB18030"),
        hints::remove_byte_order_mark("utf8")}},
      {"posix_gb18030",
       locale_encoding("GB18030", "the locale set by LANG=zh_CN.GB18030"),
       {{"GB18030"},
        "GB18030, the codeset of the locale set by LANG=zh_CN.GB18030",
        "save the file as GB18030 text, or run tianqi under a locale whose codeset is the file's "
        "encoding (such as LC_ALL=C.UTF-8 for a UTF-8 file)",
        "save the file as GB18030 text without a byte-order mark",
        "",
        hints::locale_invalid_bytes("GB18030", "LC_ALL=C.UTF-8"),
        hints::remove_byte_order_mark("GB18030")}},
      {"windows_chinese",
       ansi_code_page_encoding(936, "gbk"),
       {{"gbk", 936},
        "\"ANSI\" text (code page 936 on this system)",
        notepad_ansi +
            "; a file saved as \"UTF-8\" is read only where Windows is set to use Unicode UTF-8 "
            "for programs that are not Unicode",
        notepad_ansi + ", not \"UTF-8 with BOM\"",
        "ANSI",
        hints::notepad_invalid_bytes("ANSI"),
        hints::notepad_byte_order_mark("ANSI")}},
      {"windows_set_to_utf8",
       ansi_code_page_encoding(65001, "utf-8"),
       {{"utf-8", 65001},
        "\"UTF-8\" text (code page 65001 on this system)",
        notepad_utf8,
        notepad_utf8 + ", not \"UTF-8 with BOM\"",
        "UTF-8",
        hints::notepad_invalid_bytes("UTF-8"),
        hints::notepad_byte_order_mark("UTF-8")}},
  };
  // Compared field by field, so that a failure shows which text differs; the trace adds the row's
  // name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.encoding.codeset.name, c.expected.codeset.name);
    EXPECT_EQ(c.encoding.codeset.code_page, c.expected.codeset.code_page);
    EXPECT_EQ(c.encoding.described, c.expected.described);
    EXPECT_EQ(c.encoding.fix_invalid, c.expected.fix_invalid);
    EXPECT_EQ(c.encoding.fix_byte_order, c.expected.fix_byte_order);
    // Empty for a locale, which is how the two kinds of encoding differ here; 936 gives "ANSI" and
    // 65001 gives "UTF-8".
    EXPECT_EQ(c.encoding.notepad_name, c.expected.notepad_name);
    // The expected hint comes from the same hints functions, so this checks which hint is chosen
    // and with which arguments, not its wording. The suggested locale depends on the codeset:
    // UTF-8 suggests zh_CN.GB18030, GB18030 suggests C.UTF-8.
    EXPECT_EQ(c.encoding.hint_invalid, c.expected.hint_invalid);
    EXPECT_EQ(c.encoding.hint_byte_order, c.expected.hint_byte_order);
  }
}

// The words for what chose the codeset, from the facts the system gives.
TEST(ConfigEncodingTest, CodesetOriginWords) {
  using Source = platform::CodesetOrigin::Source;
  // The locale rows give source, variable, value and whether the system has that locale; with
  // false the words name the C locale instead. The code page row uses designated initializers to
  // skip the variable's fields.
  const struct {
    platform::CodesetOrigin origin;
    std::string words;
  } cases[] = {
      {{Source::locale_variable, "LC_ALL", "C.UTF-8", true}, "the locale set by LC_ALL=C.UTF-8"},
      {{Source::locale_variable, "LANG", "zh_CN.GBK", true}, "the locale set by LANG=zh_CN.GBK"},
      {{Source::locale_variable, "LANG", "xx_XX.NO-SUCH-CODESET", false},
       "the C locale, as LANG=xx_XX.NO-SUCH-CODESET names a locale this system lacks"},
      {{Source::no_locale_variable}, "the default C locale (LC_ALL, LC_CTYPE and LANG are unset)"},
      {{.source = Source::ansi_code_page, .code_page = 936},
       "the ANSI code page 936 of this system"},
  };
  for (const auto& c : cases) EXPECT_EQ(codeset_origin_words(c.origin), c.words);
}

// A locale's codeset gets the locale's words, the ANSI code page Notepad's.
TEST(ConfigEncodingTest, SystemWordsFollowWhatChoseTheCodeset) {
  using Source = platform::CodesetOrigin::Source;
  const ConfigEncoding locale =
      config_encoding({"GB18030"}, {Source::locale_variable, "LANG", "zh_CN.GB18030", true});
  EXPECT_EQ(locale.described, "GB18030, the codeset of the locale set by LANG=zh_CN.GB18030");
  EXPECT_EQ(locale.notepad_name, "");
  // With no variable set the origin needs its source alone; the other fields keep their defaults.
  const ConfigEncoding unset = config_encoding({"UTF-8"}, {Source::no_locale_variable});
  EXPECT_EQ(unset.described,
            "UTF-8, the codeset of the default C locale (LC_ALL, LC_CTYPE and LANG are unset)");
  const ConfigEncoding ansi =
      config_encoding({"gbk", 936}, {.source = Source::ansi_code_page, .code_page = 936});
  EXPECT_EQ(ansi.described, "\"ANSI\" text (code page 936 on this system)");
  // The codeset passed in must come back whole, code page included.
  EXPECT_EQ(ansi.codeset, (platform::Codeset{"gbk", 936}));
  EXPECT_EQ(ansi.notepad_name, "ANSI");
}

}  // namespace
}  // namespace tianqi
