#include "text/utf8.h"

#include <gtest/gtest.h>

namespace tianqi {
namespace {

TEST(Utf8Test, Validation) {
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

TEST(Utf8Test, LossyDecodingReplacesEachBadByte) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {"a\xFF\xFE"
       "b",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      // Past U+10FFFF: each of the four bytes starts no valid sequence.
      {"a\xF4\x90\x80\x80z", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
      {"\xE5\xA4\xA9\xE5\xA4", "\xE5\xA4\xA9\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace tianqi
