#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "encoding/encodings.h"
#include "encoding_support.h"
#include "utf8.h"

namespace tianqi::text_codec {
namespace {

using namespace std::string_literals;  // byte strings that hold NUL

using test::codec_supports;

// Every encoding of the page decoder's list, with text and its bytes: a
// wrong converter behind a name shows as wrong bytes. An encoding the system
// lacks is refused by every conversion alike, so that the page decoder can
// pass it over.
TEST(TextCodecTest, EveryPageEncodingConvertsBothWaysOrIsRefused) {
  struct Case {
    std::string_view encoding;
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"utf-8", "天气", "\xE5\xA4\xA9\xE6\xB0\x94"},
      {"gbk", "天气", "\xCC\xEC\xC6\xF8"},
      // 镕 and 喆 are GBK characters outside GB2312.
      {"gbk", "镕喆", "\xE9\x46\x86\xB4"},
      {"gb18030", "天气\xF0\xA0\x80\x80", "\xCC\xEC\xC6\xF8\x95\x32\x82\x36"},  // U+20000
      {"big5", "天氣", "\xA4\xD1\xAE\xF0"},
      {"shift_jis", "天気", "\x93\x56\x8B\x43"},
      {"euc-jp", "天気", "\xC5\xB7\xB5\xA4"},
      {"iso-2022-jp", "天気", "\x1B$BE75$\x1B(B"},
      {"euc-kr", "날씨", "\xB3\xAF\xBE\xBE"},
      {"windows-1252", "café €", "caf\xE9 \x80"},
      {"windows-1251", "Погода", "\xCF\xEE\xE3\xEE\xE4\xE0"},
      {"windows-1250", "Łódź", "\xA3\xF3\x64\x9F"},
      {"windows-1253", "Άνεμος", "\xA2\xED\xE5\xEC\xEF\xF2"},
      {"windows-1254", "Hava ğş", "Hava \xF0\xFE"},
      {"windows-1255", "מזג ₪", "\xEE\xE6\xE2 \xA4"},
      {"windows-1256", "طقس", "\xD8\xDE\xD3"},
      {"windows-1257", "Ąčę €", "\xC0\xE8\xE6 \x80"},
      {"windows-1258", "ươ", "\xFD\xF5"},
      {"windows-874", "ฝน", "\xBD\xB9"},
      {"koi8-r", "Погода", "\xF0\xCF\xC7\xCF\xC4\xC1"},
      {"koi8-u", "Ґ", "\xBD"},
      {"ibm866", "Погода", "\x8F\xAE\xA3\xAE\xA4\xA0"},
      {"x-mac-cyrillic", "Погода", "\x8F\xEE\xE3\xEE\xE4\xE0"},
      {"macintosh", "café", "caf\x8E"},
      {"iso-8859-2", "Łódź", "\xA3\xF3\x64\xBC"},
      {"iso-8859-3", "Ħaġar ŭ", "\xA1\x61\xF5\x61\x72 \xFD"},
      {"iso-8859-4", "Ķīļ Ŗ", "\xD3\xEF\xB6 \xA3"},
      {"iso-8859-5", "Погода", "\xBF\xDE\xD3\xDE\xD4\xD0"},
      {"iso-8859-6", "طقس", "\xD7\xE2\xD3"},
      {"iso-8859-7", "καιρός", "\xEA\xE1\xE9\xF1\xFC\xF2"},
      {"iso-8859-8", "מזג", "\xEE\xE6\xE2"},
      {"iso-8859-10", "Ŋĸŧ", "\xAF\xFF\xBB"},
      {"iso-8859-13", "Ąčę ”", "\xC0\xE8\xE6 \xA1"},
      {"iso-8859-14", "Ŵŷ", "\xD0\xFE"},
      {"iso-8859-15", "€", "\xA4"},
      {"iso-8859-16", "Șț€", "\xAA\xFE\xA4"},
      {"utf-16le", "天气", "\x29\x59\x14\x6C"},
      {"utf-16be", "天气", "\x59\x29\x6C\x14"},
      {"utf-16le", "\xF0\x9F\x98\x80", "\x3D\xD8\x00\xDE"s},  // U+1F600, a surrogate pair
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(encoding::encoding_named(c.encoding)) << c.encoding << " is not in the list";
  }
  std::string missing;
  for (const encoding::NamedEncoding& entry : encoding::kEncodings) {
    SCOPED_TRACE(entry.name);
    const auto is_for_entry = [&](const Case& c) { return c.encoding == entry.name; };
    EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases), is_for_entry)) << "no case";
    if (!codec_supports(entry.name)) {
      missing += " " + std::string(entry.name);
      EXPECT_THROW(decode_lossy("x", entry.name), UnsupportedEncoding);
      EXPECT_THROW(decode_escaped("x", entry.name), UnsupportedEncoding);
      EXPECT_THROW(encode_lossy("x", entry.name), UnsupportedEncoding);
      continue;
    }
    for (const Case& c : cases) {
      if (!is_for_entry(c)) continue;
      EXPECT_EQ(decode_strict(c.bytes, c.encoding), c.text);
      EXPECT_EQ(decode_lossy(c.bytes, c.encoding), c.text);
      EXPECT_EQ(decode_escaped(c.bytes, c.encoding), c.text);
      EXPECT_EQ(encode_lossy(c.text, c.encoding), c.bytes);
    }
  }
  if (!missing.empty()) GTEST_SKIP() << "the system has no converter for:" << missing;
}

TEST(TextCodecTest, StrictDecodingRejectsInvalidBytes) {
  struct Case {
    std::string_view encoding;
    std::string bytes;
  };
  const Case cases[] = {
      {"gbk", "\xCC"},                    // cut short
      {"gbk", "\xCC\xEC\xFF"},            // no such byte
      {"utf-8", "caf\xE9"},               // Latin-1, not UTF-8
      {"UTF-8", "\xED\xA0\x80"},          // a surrogate
      {"windows-1252", "\x81"},           // undefined in windows-1252
      {"shift_jis", "\x93"},              // lead byte alone
      {"utf-16le", "\x29\x59\x14"},       // odd length
      {"utf-16le", "\x3D\xD8\x41\x00"s},  // high surrogate, then "A"
      {"utf-16be", "\xDE\x00"},           // low surrogate alone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_strict(c.bytes, c.encoding), std::nullopt)
        << c.encoding << " " << testing::PrintToString(c.bytes);
  }
  EXPECT_THROW(decode_strict("x", "NO-SUCH-ENCODING"), UnsupportedEncoding);
}

TEST(TextCodecTest, LossyDecodingReplacesEachBadByte) {
  struct Case {
    std::string_view encoding;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"UTF-8",
       "a\xFF\xFE"
       "b",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      // Sequences past U+10FFFF, which iconv would let through, are replaced too.
      {"utf-8", "a\xF4\x90\x80\x80z", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
      {"gbk", "\xCC\xEC\xCC", "天\xEF\xBF\xBD"},
      {"gbk", "\xCC\xEC\xFF\xC6\xF8", "天\xEF\xBF\xBD气"},
      {"windows-1252",
       "a\x81"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"utf-16le", "\x29\x59\x00\xDC\x14\x6C"s, "天\xEF\xBF\xBD气"},
      {"utf-16be", "\x59\x29\x6C", "天\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    const std::string text = decode_lossy(c.bytes, c.encoding);
    EXPECT_EQ(text, c.text) << c.encoding << " " << testing::PrintToString(c.bytes);
    EXPECT_TRUE(is_valid_utf8(text));
  }
}

// The gbk and gb18030 labels share the browsers' decoder. Rows: the bytes on
// which glibc's GB18030 differs from it or has differed from it in other
// editions, and what the decoder gives.
// Browsers read the gbk and gb18030 labels with GB18030's four-byte codes.
#define SKIP_WITHOUT_FOUR_BYTE_GB18030()                                                    \
  if (!decode_strict("\x81\x30\x81\x30", "gbk")) {                                          \
    GTEST_SKIP() << "the system's gbk converter has no four-byte GB18030 codes (code page " \
                    "936, where 54936 is missing)";                                         \
  }

TEST(TextCodecTest, Gb18030GroupDecodesAsBrowsersDo) {
  SKIP_WITHOUT_FOUR_BYTE_GB18030();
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
  SKIP_WITHOUT_FOUR_BYTE_GB18030();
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
  std::string missing;
  for (const Case& c : cases) {
    if (!codec_supports(c.encoding)) {
      missing += " " + c.encoding;
      continue;
    }
    EXPECT_EQ(decode_escaped(c.bytes, c.encoding), c.text) << testing::PrintToString(c.bytes);
  }
  if (!missing.empty()) GTEST_SKIP() << "the system has no converter for:" << missing;
}

TEST(TextCodecTest, LossyEncodingMarksUnrepresentableCharacters) {
  struct Case {
    std::string_view encoding;
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"gbk", "天 sky", "\xCC\xEC sky"},
      {"iso-8859-2", "天 sky", "? sky"},
      {"windows-1252", "天气 café", "?? caf\xE9"},
      // One mark for a character outside the Basic Multilingual Plane too.
      {"iso-8859-2", "a\xF0\x9F\x98\x80z", "a?z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_lossy(c.text, c.encoding), c.bytes) << c.encoding << " " << c.text;
  }
}

}  // namespace
}  // namespace tianqi::text_codec
