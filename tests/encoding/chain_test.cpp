#include "encoding/chain.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "encoding/codec.h"
#include "encoding/labels.h"
#include "platform/encoding_detection.h"
#include "support/charsets.h"
#include "support/test_files.h"

namespace tianqi::encoding {
namespace {

using test::data_file;

std::string replace_once(std::string text, std::string_view from, std::string_view to) {
  const auto pos = text.find(from);
  if (pos == std::string::npos) throw std::runtime_error("test data lacks " + std::string(from));
  return text.replace(pos, from.size(), to);
}

using test::codec_supports;

std::string gbk(std::string_view utf8) { return encode_lossy(utf8, Encoding::gbk); }

// Long enough for statistical detection to be sure of itself.
const std::string kChineseParagraph =
    "今天白天多云转晴，最高气温二十三度，偏北风三到四级；夜间晴，最低气温十二度。"
    "明天晴转多云，气温回升，午后有短时阵雨的可能，出行请携带雨具。"
    "后天受冷空气影响，全市大部地区将出现明显降温，并伴有五到六级西北大风，"
    "请市民朋友注意防寒保暖，及时增添衣物，外出时远离广告牌和临时搭建物。"
    "本周末天气以晴好为主，空气质量良好，适宜户外活动和晾晒衣物。";

// Each case: bytes of a page made of mark-up and a payload in some encoding, and the text it
// must decode to.
struct DecodeCase {
  std::string name;
  std::string bytes;
  std::string text;
};

void expect_decodes(const DecodeCase& c) { EXPECT_EQ(decode_document(c.bytes), c.text) << c.name; }

TEST(DecodeDocumentTest, ByteOrderMarkNamesTheEncoding) {
  const std::string page = "<meta charset=latin1><p>天气 Ω</p>";
  const DecodeCase cases[] = {
      // Read as the declared windows-1252, the bytes would decode cleanly into other characters.
      {"UTF-8", "\xEF\xBB\xBF" + page, page},
      {"UTF-16LE", "\xFF\xFE" + encode_lossy(page, Encoding::utf_16le), page},
      {"UTF-16BE", "\xFE\xFF" + encode_lossy(page, Encoding::utf_16be), page},
      {"only the first mark is removed", "\xEF\xBB\xBF\xEF\xBB\xBFok", "\xEF\xBB\xBFok"},
  };
  for (const auto& c : cases) expect_decodes(c);
}

TEST(DecodeDocumentTest, Gb18030MarkIsReadAsACharacterOfTheDeclaredEncoding) {
  if (!codec_supports(Encoding::gb18030)) GTEST_SKIP() << "the system has no GB18030 converter";
  expect_decodes({"GB18030 mark", "\x84\x31\x95\x33<meta charset=gb18030>" + gbk("天气"),
                  "<meta charset=gb18030>天气"});
}

TEST(DecodeDocumentTest, UnsupportedDeclaredEncodingIsPassedOver) {
  // A declared encoding the system cannot convert counts as one that failed.
  if (codec_supports(Encoding::iso_8859_16))
    GTEST_SKIP() << "the system converts every declared encoding";
  expect_decodes(
      {"iso-8859-16 declared", "<meta charset=iso-8859-16>天气", "<meta charset=iso-8859-16>天气"});
}

TEST(DecodeDocumentTest, DeclaredCharsetChoosesTheDecoder) {
  // Short payloads that several encodings decode without error, so only the declaration can pick
  // the right one.
  const DecodeCase cases[] = {
      {"meta charset", "<meta charset=\"gb2312\">" + gbk("天气"), "<meta charset=\"gb2312\">天气"},
      {"http-equiv",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">" + gbk("天气"),
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">天气"},
      {"XML declaration", "<?xml version=\"1.0\" encoding=\"GB2312\"?><p>" + gbk("天气"),
       "<?xml version=\"1.0\" encoding=\"GB2312\"?><p>天气"},
      // The single byte 0x80 is the euro sign of GBK pages.
      {"gbk holding a euro sign", "<meta charset=gbk>" + gbk("天气") + "\x80" + gbk("九元"),
       "<meta charset=gbk>天气€九元"},
      {"gb2312 holding a euro sign",
       "<meta charset=gb2312><p>\x80"
       "5</p>",
       "<meta charset=gb2312><p>€5</p>"},
      // 镕 and 喆 are GBK characters outside GB2312.
      {"gb2312 label holding GBK", "<meta charset=gb2312>\xE9\x46\x86\xB4",
       "<meta charset=gb2312>镕喆"},
      {"big5", "<meta charset=big5>" + encode_lossy("天氣", Encoding::big5),
       "<meta charset=big5>天氣"},
      {"koi8-r", "<meta charset=koi8-r>" + encode_lossy("Погода", Encoding::koi8_r),
       "<meta charset=koi8-r>Погода"},
      {"utf-8", "<meta charset=utf-8>天气", "<meta charset=utf-8>天气"},
      // Valid UTF-8, yet the declaration wins.
      {"UTF-8 bytes declared latin1", "<meta charset=latin1>\xC3\xA9",
       "<meta charset=latin1>\xC3\x83\xC2\xA9"},
      // Read as UTF-16 these even-length bytes would decode into other characters.
      {"utf-16 in meta means utf-8", "<meta charset=utf-16> 天气", "<meta charset=utf-16> 天气"},
      {"x-user-defined", "<meta charset=x-user-defined>\xC0\xE9",
       "<meta charset=x-user-defined>Àé"},
  };
  for (const auto& c : cases) expect_decodes(c);
}

TEST(DecodeDocumentTest, DeclarationWrongForTheBytesFallsThrough) {
  const DecodeCase cases[] = {
      {"Latin declared as utf-8", "<meta charset=utf-8>caf\xE9", "<meta charset=utf-8>café"},
      {"UTF-8 declared as iso-8859-6", "<meta charset=iso-8859-6>天气",
       "<meta charset=iso-8859-6>天气"},
  };
  for (const auto& c : cases) expect_decodes(c);
}

TEST(DecodeDocumentTest, UnknownLabelIsSkipped) {
  const DecodeCase cases[] = {
      {"next declaration used", "<meta charset=\"no-such\"><meta charset=gb2312>" + gbk("天气"),
       "<meta charset=\"no-such\"><meta charset=gb2312>天气"},
      {"falls back to UTF-8", "<meta charset=\"no-such\">天气", "<meta charset=\"no-such\">天气"},
  };
  for (const auto& c : cases) expect_decodes(c);
}

TEST(DecodeDocumentTest, UndeclaredGbkIsDetected) {
  if (!encoding_for_detected_name(platform::detected_encoding_name(gbk(kChineseParagraph)))) {
    GTEST_SKIP() << "the system's statistical encoding detection gives no answer";
  }
  const std::string meta_gbk =
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />";
  const std::string meta_utf8 =
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />";
  const std::string undeclared_gbk = replace_once(data_file("sample-7d-gbk.html"), meta_gbk, "");
  const std::string expected = replace_once(data_file("sample-7d.html"), meta_utf8, "");
  EXPECT_EQ(decode_document(undeclared_gbk), expected);

  EXPECT_EQ(decode_document("<p>" + gbk(kChineseParagraph)), "<p>" + kChineseParagraph);
  expect_decodes({"GBK declared as utf-8", "<meta charset=utf-8><p>" + gbk(kChineseParagraph),
                  "<meta charset=utf-8><p>" + kChineseParagraph});
}

TEST(DecodeDocumentTest, SamplePagesDecodeToTheSameText) {
  const std::string utf8_page = data_file("sample-7d.html");
  const std::string from_utf8 = decode_document(utf8_page);
  const std::string from_gbk = decode_document(data_file("sample-7d-gbk.html"));
  EXPECT_EQ(from_utf8, utf8_page);
  EXPECT_EQ(replace_once(from_gbk, "charset=gb2312", "charset=utf-8"), from_utf8);
}

TEST(DecodeDocumentTest, HandedOverUtf8BodyBecomesTheTextWithoutACopy) {
  const std::string page = data_file("sample-7d.html");
  const std::string bodies[] = {page, "\xEF\xBB\xBF" + page};
  for (const std::string& body : bodies) {
    std::string handed_over = body;
    const char* buffer = handed_over.data();
    const std::string text = decode_document(std::move(handed_over));
    EXPECT_EQ(text, page);
    EXPECT_EQ(static_cast<const void*>(text.data()), static_cast<const void*>(buffer));
  }
}

TEST(DecodeDocumentTest, UndecodableBytesBecomeReplacementCharacters) {
  // 0x81 is invalid in UTF-8 and undefined in windows-1252, so no candidate decodes cleanly.
  const DecodeCase cases[] = {
      {"declared UTF-8", "<meta charset=utf-8><p>天气\x81预报</p>",
       "<meta charset=utf-8><p>天气\xEF\xBF\xBD预报</p>"},
      {"UTF-8 mark", "\xEF\xBB\xBF<p>天气\x81\x81预报</p>",
       "<p>天气\xEF\xBF\xBD\xEF\xBF\xBD预报</p>"},
      // A stray byte in a GBK page spoils one character, not the whole page.
      {"declared GBK", "<meta charset=gbk><p>" + gbk(kChineseParagraph) + "\x81",
       "<meta charset=gbk><p>" + kChineseParagraph + "\xEF\xBF\xBD"},
      // One replacement read as gbk (茅, then a lone 0x81) and one read as UTF-8 (é, then 0x81):
      // the declared encoding, earlier in the chain, wins the tie.
      // windows-1252 would replace only the 0x81 here, yet it turns text into Latin letters
      // and is no candidate of the lossy decode.
      {"declared GBK beside windows-1252", "<meta charset=gbk>\xFF\xFF\x81",
       "<meta charset=gbk>\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"declared GBK tied with UTF-8", "<meta charset=\"gbk\">\xC3\xA9\x81",
       "<meta charset=\"gbk\">茅\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) expect_decodes(c);
}

TEST(DecodeDocumentTest, EmptyBodyGivesEmptyText) {
  EXPECT_EQ(decode_document(""), "");
  EXPECT_EQ(decode_document("\xEF\xBB\xBF"), "");
}

}  // namespace
}  // namespace tianqi::encoding
