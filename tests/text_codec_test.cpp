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

TEST(TextCodecTest, LossyEncodingMarksUnrepresentableCharacters) {
  EXPECT_EQ(encode_lossy("\xE5\xA4\xA9 sky", "gbk"), "\xCC\xEC sky");
  EXPECT_EQ(encode_lossy("\xE5\xA4\xA9 sky", "iso-8859-2"), "? sky");
}

}  // namespace
}  // namespace tianqi::text_codec
