#include "encoding/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "encoding/encodings.h"
#include "support/charsets.h"
#include "text/utf8.h"

namespace tianqi::encoding {
namespace {

using namespace std::string_literals;  // byte strings that hold NUL

using test::charset_name;
using test::codec_supports;

// Locale codesets, as a POSIX locale and Windows name them.
const Codeset kUtf8Codeset{"UTF-8", 65001};
const Codeset kGb18030Codeset{"GB18030", 54936};

// Every encoding of the page decoder's list, with text and its bytes: a
// wrong converter behind a name shows as wrong bytes. An encoding the system
// lacks is refused by every conversion alike, so that the page decoder can
// pass it over.
TEST(CodecTest, EveryPageEncodingConvertsBothWaysOrIsRefused) {
  struct Case {
    Encoding encoding;
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {Encoding::utf_8, "天气", "\xE5\xA4\xA9\xE6\xB0\x94"},
      {Encoding::gbk, "天气", "\xCC\xEC\xC6\xF8"},
      // 镕 and 喆 are GBK characters outside GB2312.
      {Encoding::gbk, "镕喆", "\xE9\x46\x86\xB4"},
      {Encoding::gb18030, "天气\xF0\xA0\x80\x80", "\xCC\xEC\xC6\xF8\x95\x32\x82\x36"},  // U+20000
      {Encoding::big5, "天氣", "\xA4\xD1\xAE\xF0"},
      {Encoding::shift_jis, "天気", "\x93\x56\x8B\x43"},
      {Encoding::euc_jp, "天気", "\xC5\xB7\xB5\xA4"},
      {Encoding::iso_2022_jp, "天気", "\x1B$BE75$\x1B(B"},
      {Encoding::euc_kr, "날씨", "\xB3\xAF\xBE\xBE"},
      {Encoding::windows_1252, "café €", "caf\xE9 \x80"},
      {Encoding::windows_1251, "Погода", "\xCF\xEE\xE3\xEE\xE4\xE0"},
      {Encoding::windows_1250, "Łódź", "\xA3\xF3\x64\x9F"},
      {Encoding::windows_1253, "Άνεμος", "\xA2\xED\xE5\xEC\xEF\xF2"},
      {Encoding::windows_1254, "Hava ğş", "Hava \xF0\xFE"},
      {Encoding::windows_1255, "מזג ₪", "\xEE\xE6\xE2 \xA4"},
      {Encoding::windows_1256, "طقس", "\xD8\xDE\xD3"},
      {Encoding::windows_1257, "Ąčę €", "\xC0\xE8\xE6 \x80"},
      {Encoding::windows_1258, "ươ", "\xFD\xF5"},
      {Encoding::windows_874, "ฝน", "\xBD\xB9"},
      {Encoding::koi8_r, "Погода", "\xF0\xCF\xC7\xCF\xC4\xC1"},
      {Encoding::koi8_u, "Ґ", "\xBD"},
      {Encoding::ibm866, "Погода", "\x8F\xAE\xA3\xAE\xA4\xA0"},
      {Encoding::x_mac_cyrillic, "Погода", "\x8F\xEE\xE3\xEE\xE4\xE0"},
      {Encoding::macintosh, "café", "caf\x8E"},
      {Encoding::iso_8859_2, "Łódź", "\xA3\xF3\x64\xBC"},
      {Encoding::iso_8859_3, "Ħaġar ŭ", "\xA1\x61\xF5\x61\x72 \xFD"},
      {Encoding::iso_8859_4, "Ķīļ Ŗ", "\xD3\xEF\xB6 \xA3"},
      {Encoding::iso_8859_5, "Погода", "\xBF\xDE\xD3\xDE\xD4\xD0"},
      {Encoding::iso_8859_6, "طقس", "\xD7\xE2\xD3"},
      {Encoding::iso_8859_7, "καιρός", "\xEA\xE1\xE9\xF1\xFC\xF2"},
      {Encoding::iso_8859_8, "מזג", "\xEE\xE6\xE2"},
      {Encoding::iso_8859_10, "Ŋĸŧ", "\xAF\xFF\xBB"},
      {Encoding::iso_8859_13, "Ąčę ”", "\xC0\xE8\xE6 \xA1"},
      {Encoding::iso_8859_14, "Ŵŷ", "\xD0\xFE"},
      {Encoding::iso_8859_15, "€", "\xA4"},
      {Encoding::iso_8859_16, "Șț€", "\xAA\xFE\xA4"},
      {Encoding::utf_16le, "天气", "\x29\x59\x14\x6C"},
      {Encoding::utf_16be, "天气", "\x59\x29\x6C\x14"},
      {Encoding::utf_16le, "\xF0\x9F\x98\x80", "\x3D\xD8\x00\xDE"s},  // U+1F600, a surrogate pair
  };
  std::string missing;
  for (const NamedEncoding& entry : kEncodings) {
    SCOPED_TRACE(entry.name);
    const auto is_for_entry = [&](const Case& c) { return c.encoding == entry.encoding; };
    EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases), is_for_entry)) << "no case";
    if (!codec_supports(entry.encoding)) {
      missing += " " + std::string(entry.name);
      EXPECT_THROW(decode_lossy("x", entry.encoding), UnsupportedEncoding);
      EXPECT_THROW(decode_escaped("x", entry.encoding), UnsupportedEncoding);
      EXPECT_THROW(encode_lossy("x", entry.encoding), UnsupportedEncoding);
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

TEST(CodecTest, StrictDecodingRejectsInvalidBytes) {
  struct Case {
    Charset encoding;
    std::string bytes;
  };
  const Case cases[] = {
      {Encoding::gbk, "\xCC"},                    // cut short
      {Encoding::gbk, "\xCC\xEC\xFF"},            // no such byte
      {Encoding::utf_8, "caf\xE9"},               // Latin-1, not UTF-8
      {kUtf8Codeset, "\xED\xA0\x80"},             // a surrogate
      {Encoding::windows_1252, "\x81"},           // undefined in windows-1252
      {Encoding::shift_jis, "\x93"},              // lead byte alone
      {Encoding::utf_16le, "\x29\x59\x14"},       // odd length
      {Encoding::utf_16le, "\x3D\xD8\x41\x00"s},  // high surrogate, then "A"
      {Encoding::utf_16be, "\xDE\x00"},           // low surrogate alone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_strict(c.bytes, c.encoding), std::nullopt)
        << charset_name(c.encoding) << " " << testing::PrintToString(c.bytes);
  }
  EXPECT_THROW(decode_strict("x", Codeset{"NO-SUCH-ENCODING"}), UnsupportedEncoding);
}

// `count` copies of `text`.
std::string repeated(std::string_view text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

TEST(CodecTest, LossyDecodingReplacesEachBadByte) {
  // Long runs of two-byte characters, one byte off any power of two, around bad bytes: a
  // converter that reads in stretches must neither split a character nor pass a bad byte over.
  const std::string long_gbk =
      "a" + repeated("\xCC\xEC", 150) + "\xFF" + repeated("\xC6\xF8", 200) + "\xFF\xFF\xCC";
  const std::string long_text =
      "a" + repeated("天", 150) + "\uFFFD" + repeated("气", 200) + "\uFFFD\uFFFD\uFFFD";
  struct Case {
    Charset encoding;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {kUtf8Codeset,
       "a\xFF\xFE"
       "b",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      // Sequences past U+10FFFF, which iconv would let through, are replaced too.
      {Encoding::utf_8, "a\xF4\x90\x80\x80z", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
      {Encoding::gbk, "\xCC\xEC\xCC", "天\xEF\xBF\xBD"},
      {Encoding::gbk, "\xCC\xEC\xFF\xC6\xF8", "天\xEF\xBF\xBD气"},
      {Encoding::windows_1252,
       "a\x81"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {Encoding::utf_16le, "\x29\x59\x00\xDC\x14\x6C"s, "天\xEF\xBF\xBD气"},
      {Encoding::utf_16be, "\x59\x29\x6C", "天\xEF\xBF\xBD"},
      {Encoding::gbk, long_gbk, long_text},
  };
  for (const auto& c : cases) {
    const std::string text = decode_lossy(c.bytes, c.encoding);
    EXPECT_EQ(text, c.text) << charset_name(c.encoding) << " " << testing::PrintToString(c.bytes);
    EXPECT_TRUE(is_valid_utf8(text));
  }
}

// The gbk and gb18030 labels share the browsers' decoder. Rows: the bytes on
// which glibc's GB18030 differs from it or has differed from it in other
// editions, and what the decoder gives.
// The rows below hold where the system's converter has GB18030's own two-byte
// codes as GB18030-2005 has them (glibc); Windows' GBK code page, which Wine
// takes where GB18030's is missing, and GB18030's, of the 2000 edition, read
// some of them otherwise.
#define SKIP_WITHOUT_GB18030_TWO_BYTE_CODES()                                                    \
  if (decode_strict("\xA6\xD9", Encoding::gb18030) != "\uFE10") {                                \
    GTEST_SKIP() << "the system's converter reads GB18030's two-byte codes otherwise (Windows' " \
                    "code page 936 or 54936)";                                                   \
  }

// Whichever converter a system has for GB18030, the gbk and gb18030 labels
// read its four-byte codes, and gb18030 text is written with them.
TEST(CodecTest, Gb18030GroupReadsFourByteCodesOnEverySystem) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      // 晴, then ☀, 𠀀 and 㐀, which only four-byte codes hold.
      {"\xC7\xE7\x81\x37\xA2\x37\x95\x32\x82\x36\x81\x39\xEE\x39", "晴☀𠀀㐀"},
      {"a\x81\x30\x81\x30z", "a\u0080z"},
      {"\x84\x31\xA4\x39\x90\x30\x81\x30", "\uFFFF\U00010000"},
      {"\xE3\x32\x9A\x35", "\U0010FFFF"},
      // Between two-byte codes, and as a long run.
      {"\xCC\xEC" + repeated("\x81\x37\xA2\x37", 100) + "\xC6\xF8",
       "天" + repeated("☀", 100) + "气"},
  };
  for (const Encoding encoding : {Encoding::gbk, Encoding::gb18030}) {
    for (const Case& c : cases) {
      EXPECT_EQ(decode_strict(c.bytes, encoding), c.text)
          << name(encoding) << " " << testing::PrintToString(c.bytes);
      EXPECT_EQ(decode_lossy(c.bytes, encoding), c.text) << name(encoding);
    }
    // Beside an addition, the euro sign that GB18030 writes as A2 E3.
    EXPECT_EQ(decode_strict("\x80\x95\x32\x82\x36\x80", encoding), "\u20AC𠀀\u20AC")
        << name(encoding);
    // Codes that stand for no character are replaced, lead byte first.
    EXPECT_EQ(decode_strict("\x84\x31\xA5\x30", encoding), std::nullopt) << name(encoding);
    EXPECT_EQ(decode_lossy("\xE3\x32\x9A\x36\xC7\xE7", encoding),
              "\uFFFD"
              "2\uFFFD"
              "6晴")
        << name(encoding);
  }
  for (const Case& c : cases) {
    EXPECT_EQ(encode_lossy(c.text, Encoding::gb18030), c.bytes) << c.text;
  }
}

TEST(CodecTest, Gb18030GroupDecodesAsBrowsersDo) {
  SKIP_WITHOUT_GB18030_TWO_BYTE_CODES();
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
  for (const Encoding encoding : {Encoding::gbk, Encoding::gb18030}) {
    for (const Case& c : cases) {
      EXPECT_EQ(decode_strict(c.bytes, encoding), c.text)
          << name(encoding) << " " << testing::PrintToString(c.bytes);
      if (c.text) {
        EXPECT_EQ(decode_lossy(c.bytes, encoding), *c.text) << name(encoding);
      }
    }
  }
}

TEST(CodecTest, Gb18030GroupReplacesOnlyWhatBrowsersReject) {
  for (const Encoding encoding : {Encoding::gbk, Encoding::gb18030}) {
    EXPECT_EQ(decode_lossy("\x80\xFF\x80", encoding), "\u20AC\uFFFD\u20AC");
    // A broken four-byte code: the lead is replaced, the rest read again.
    EXPECT_EQ(decode_lossy("\x81\x30\x80", encoding),
              "\uFFFD"
              "0\u20AC");
    EXPECT_EQ(decode_lossy("\xCC\xEC\x81", encoding), "天\uFFFD");
  }
}

TEST(CodecTest, EscapedDecodingShowsEachBadByte) {
  struct Case {
    std::string bytes;
    Charset encoding;
    std::string text;
  };
  const Case cases[] = {
      {"# \xB1\xB1\xBE\xA9", kUtf8Codeset, "# \\xB1\\xB1\\xBE\\xA9"},
      {"a\xF4\x90\x80\x80z", kUtf8Codeset, "a\\xF4\\x90\\x80\\x80z"},
      {"caf\xC3\xA9 \xE5\xA4", kUtf8Codeset, "caf\u00E9 \\xE5\\xA4"},
      {"\xCC\xEC\xFF\x0A", Encoding::gbk, "天\\xFF\n"},
      // A locale's own GB18030 codeset keeps the system's reading of 0x80.
      {"\x80\xCC\xEC", kGb18030Codeset, "\\x80天"},
      {"", kUtf8Codeset, ""},
  };
  std::string missing;
  for (const Case& c : cases) {
    if (!codec_supports(c.encoding)) {
      missing += " " + charset_name(c.encoding);
      continue;
    }
    EXPECT_EQ(decode_escaped(c.bytes, c.encoding), c.text) << testing::PrintToString(c.bytes);
  }
  if (!missing.empty()) GTEST_SKIP() << "the system has no converter for:" << missing;
}

TEST(CodecTest, LossyEncodingMarksUnrepresentableCharacters) {
  struct Case {
    Encoding encoding;
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {Encoding::gbk, "天 sky", "\xCC\xEC sky"},
      {Encoding::iso_8859_2, "天 sky", "? sky"},
      {Encoding::windows_1252, "天气 café", "?? caf\xE9"},
      // One mark for a character outside the Basic Multilingual Plane too.
      {Encoding::iso_8859_2, "a\xF0\x9F\x98\x80z", "a?z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_lossy(c.text, c.encoding), c.bytes) << name(c.encoding) << " " << c.text;
  }
}

}  // namespace
}  // namespace tianqi::encoding
