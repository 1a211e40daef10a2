#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include "utf8.h"

namespace tianqi::text_codec {
namespace {

TEST(TextCodecTest, StrictDecodingRejectsInvalidBytes) {
  EXPECT_EQ(decode_strict("\xCC\xEC\xC6\xF8", "gbk"), "\xE5\xA4\xA9\xE6\xB0\x94");
  EXPECT_EQ(decode_strict("\xCC", "gbk"), std::nullopt);  // incomplete
  EXPECT_EQ(decode_strict("caf\xE9", "UTF-8"), std::nullopt);
  EXPECT_EQ(decode_strict("caf\xE9", "windows-1252"), "caf\xC3\xA9");
  EXPECT_THROW(decode_strict("x", "NO-SUCH-ENCODING"), std::runtime_error);
}

TEST(TextCodecTest, LossyDecodingReplacesEachBadByte) {
  EXPECT_EQ(decode_lossy("a\xFF\xFE"
                         "b",
                         "UTF-8"),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(decode_lossy("\xCC\xEC\xCC", "gbk"), "\xE5\xA4\xA9\xEF\xBF\xBD");
  // Sequences past U+10FFFF, which iconv would let through, are replaced too.
  EXPECT_EQ(decode_lossy("a\xF4\x90\x80\x80z", "UTF-8"),
            "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
  EXPECT_TRUE(is_valid_utf8(decode_lossy("a\xF7\xB1\xB1\xB7z\xE5\xA4", "UTF-8")));
}

// The gbk and gb18030 labels share the browsers' decoder. Rows: the bytes on
// which glibc's GB18030 differs from it or has differed from it in other
// editions, and what the decoder gives.
TEST(TextCodecTest, Gb18030GroupDecodesAsBrowsersDo) {
  struct Case {
    std::string bytes;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      // The euro sign of code page 936, which glibc rejects; alone or beside other sequences,
      // but not as the trail byte of a two-byte code.
      {"\x80", "\u20AC"},
      {"a\x80z\x80\x80", "a\u20ACz\u20AC\u20AC"},
      {"\xCC\xEC\x80\xC6\xF8", "天\u20AC气"},
      {"\x81\x80", "\u4E90"},
      {"\x81\x80\x80\xFE\x80", "\u4E90\u20AC\u4723"},
      {"\x81\x30\x81\x30\x80", "\u0080\u20AC"},
      // Two-byte codes that GB18030 and GBK map differently: GB18030's reading.
      {"\xA2\xE3", "\u20AC"},
      {"\xA8\xBC", "\u1E3F"},
      {"\xA8\xBF", "\u01F9"},
      {"\x81\x35\xF4\x37", "\uE7C7"},
      {"\xA3\xA0", "\uE5E5"},
      {"\xFE\x50", "\u2E81"},
      // The 18 characters GB18030-2022 moved from private use to two-byte codes ...
      {"\xA6\xD9\xA6\xDA\xA6\xDB\xA6\xDC\xA6\xDD\xA6\xDE\xA6\xDF",
       "\uFE10\uFE12\uFE11\uFE13\uFE14\uFE15\uFE16"},
      {"\xA6\xEC\xA6\xED\xA6\xF3", "\uFE17\uFE18\uFE19"},
      {"\xFE\x59\xFE\x61\xFE\x66\xFE\x67\xFE\x6D\xFE\x7E\xFE\x90\xFE\xA0",
       "\u9FB4\u9FB5\u9FB6\u9FB7\u9FB8\u9FB9\u9FBA\u9FBB"},
      // ... whose four-byte codes browsers still read, and glibc rejects.
      {"\x84\x31\x82\x36", "\uFE10"},
      {"\x84\x31\x83\x35", "\uFE19"},
      {"\x82\x35\x90\x37", "\u9FB4"},
      {"\x82\x35\x91\x34", "\u9FBB"},
      {"x\x84\x31\x82\x39\x82\x35\x91\x30y", "x\uFE13\u9FB7y"},
      // The neighbours of those ranges are ordinary four-byte codes.
      {"\x84\x31\x82\x35", "\uFE0F"},
      {"\x82\x35\x90\x36", "\u9FB3"},
      // Where glibc gives the CJK character a browser's private-use code point stands for
      // (U+E816), glibc's reading stays.
      {"\xFE\x51", "\U00020087"},
      // What both reject.
      {"\xFF", std::nullopt},
      {"\x81", std::nullopt},
      {"\x80\x81", std::nullopt},
      {"\x81\x30\x80", std::nullopt},
      {"\x84\x31\x82", std::nullopt},
  };
  for (const std::string encoding : {"gbk", "gb18030"}) {
    for (const Case& c : cases) {
      EXPECT_EQ(decode_strict(c.bytes, encoding), c.text)
          << encoding << " " << testing::PrintToString(c.bytes);
      if (c.text) {
        EXPECT_EQ(decode_lossy(c.bytes, encoding), *c.text) << encoding;
      }
    }
  }
}

TEST(TextCodecTest, Gb18030GroupReplacesOnlyWhatBrowsersReject) {
  for (const std::string encoding : {"gbk", "gb18030"}) {
    EXPECT_EQ(decode_lossy("\x80\xFF\x80", encoding), "\u20AC\uFFFD\u20AC");
    // A broken four-byte code: the lead is replaced, the rest read again.
    EXPECT_EQ(decode_lossy("\x81\x30\x80", encoding),
              "\uFFFD"
              "0\u20AC");
    EXPECT_EQ(decode_lossy("\xCC\xEC\x81", encoding), "天\uFFFD");
  }
}

TEST(TextCodecTest, EscapedDecodingShowsEachBadByte) {
  struct Case {
    std::string bytes;
    std::string encoding;
    std::string text;
  };
  const Case cases[] = {
      {"# \xB1\xB1\xBE\xA9", "UTF-8", "# \\xB1\\xB1\\xBE\\xA9"},
      {"a\xF4\x90\x80\x80z", "UTF-8", "a\\xF4\\x90\\x80\\x80z"},
      {"caf\xC3\xA9 \xE5\xA4", "UTF-8", "caf\u00E9 \\xE5\\xA4"},
      {"\xCC\xEC\xFF\x0A", "gbk", "天\\xFF\n"},
      // A locale's own GB18030 codeset keeps the system's reading of 0x80.
      {"\x80\xCC\xEC", "GB18030", "\\x80天"},
      {"", "UTF-8", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_escaped(c.bytes, c.encoding), c.text) << testing::PrintToString(c.bytes);
  }
}

TEST(TextCodecTest, LossyEncodingMarksUnrepresentableCharacters) {
  EXPECT_EQ(encode_lossy("\xE5\xA4\xA9 sky", "gbk"), "\xCC\xEC sky");
  EXPECT_EQ(encode_lossy("\xE5\xA4\xA9 sky", "iso-8859-2"), "? sky");
}

}  // namespace
}  // namespace tianqi::text_codec
