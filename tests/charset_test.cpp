#include "charset.h"

#include <gtest/gtest.h>

namespace tianqi::charset {
namespace {

TEST(CharsetTest, Utf8Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii text long enough for the fast path", true},
      {"\xE5\xA4\xA9\xE6\xB0\x94", true},  // 天气
      {"\xF0\x9F\x98\x80", true},          // U+1F600
      {"\xC0\xAF", false},                 // overlong "/"
      {"\xE0\x80\xAF", false},             // overlong, three bytes
      {"\xED\xA0\x80", false},             // surrogate
      {"\xF4\x90\x80\x80", false},         // past U+10FFFF
      {"\xE5\xA4", false},                 // cut short
      {"abcdefgh\xFF", false},
      // Each edge of the table of well-formed sequences.
      {"\xC1\xBF", false},          // overlong U+007F
      {"\xC2\x80", true},           // U+0080
      {"\xE0\x9F\xBF", false},      // overlong U+07FF
      {"\xE0\xA0\x80", true},       // U+0800
      {"\xED\x9F\xBF", true},       // U+D7FF, below the surrogates
      {"\xEE\x80\x80", true},       // U+E000, above them
      {"\xF0\x8F\xBF\xBF", false},  // overlong U+FFFF
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xF5\x80\x80\x80", false},
      // Continuation bytes are checked from the second byte on.
      {"\xE5\xA4\x41", false},
      {"\xE5\x41\xA4", false},
      {"\xF0\x9F\x98\x41", false},
      {"\xF0\x9F\x41\x80", false},
      {"\xC2\x41", false},
      {"\x80", false},  // a continuation byte alone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
  }
}

TEST(CharsetTest, StrictDecodingRejectsInvalidBytes) {
  EXPECT_EQ(decode_strict("\xCC\xEC\xC6\xF8", "GB18030"), "\xE5\xA4\xA9\xE6\xB0\x94");
  EXPECT_EQ(decode_strict("\xCC", "GB18030"), std::nullopt);  // incomplete
  EXPECT_EQ(decode_strict("caf\xE9", "UTF-8"), std::nullopt);
  EXPECT_EQ(decode_strict("caf\xE9", "WINDOWS-1252"), "caf\xC3\xA9");
  EXPECT_THROW(decode_strict("x", "NO-SUCH-ENCODING"), std::runtime_error);
}

TEST(CharsetTest, LossyDecodingReplacesEachBadByte) {
  EXPECT_EQ(decode_lossy("a\xFF\xFE"
                         "b",
                         "UTF-8"),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(decode_lossy("\xCC\xEC\xCC", "GB18030"), "\xE5\xA4\xA9\xEF\xBF\xBD");
  // Sequences past U+10FFFF, which iconv would let through, are replaced too.
  EXPECT_EQ(decode_lossy("a\xF4\x90\x80\x80z", "UTF-8"),
            "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
  EXPECT_TRUE(is_valid_utf8(decode_lossy("a\xF7\xB1\xB1\xB7z\xE5\xA4", "UTF-8")));
}

TEST(CharsetTest, LossyEncodingMarksUnrepresentableCharacters) {
  EXPECT_EQ(encode_lossy("\xE5\xA4\xA9 sky", "GB18030"), "\xCC\xEC sky");
  EXPECT_EQ(encode_lossy("\xE5\xA4\xA9 sky", "ISO-8859-1"), "? sky");
}

}  // namespace
}  // namespace tianqi::charset
