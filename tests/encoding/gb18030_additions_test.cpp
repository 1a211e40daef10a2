#include "encoding/gb18030_additions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tianqi::encoding {
namespace {

// Each row: bytes, and what the walk makes of them with a converter that
// writes each run it is given as "[run]" and fails on a run holding 0xFF;
// nullopt where the walk fails.
TEST(Gb18030AdditionsTest, AdditionsSplitTheRunsAtWholeSequences) {
  struct Case {
    std::string bytes;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"", "[]"},
      {"plain ASCII", "[plain ASCII]"},
      // Two-byte codes stay in the run, also with 0x80 as their trail byte.
      {"\xCC\xEC\x81\x80", "[\xCC\xEC\x81\x80]"},
      // The euro sign of code page 936: alone, between runs, repeated.
      {"\x80", "[]\u20AC[]"},
      {"a\x80z\x80\x80", "[a]\u20AC[z]\u20AC[]\u20AC[]"},
      // After a four-byte code; and after a lead byte that starts no sequence, which the
      // converter is left to reject.
      {"\x81\x30\x81\x30\x80", "[\x81\x30\x81\x30]\u20AC[]"},
      {"\x81\x30\x80", "[\x81\x30]\u20AC[]"},
      // The four-byte codes of the 18 characters GB18030-2022 moved to two-byte codes ...
      {"x\x84\x31\x82\x39\x82\x35\x91\x30y", "[x]\uFE13[]\u9FB7[y]"},
      {"\x84\x31\x82\x36\x84\x31\x83\x35", "[]\uFE10[]\uFE19[]"},
      {"\x82\x35\x90\x37\x82\x35\x91\x34", "[]\u9FB4[]\u9FBB[]"},
      // ... and their neighbours, ordinary four-byte codes.
      {"\x84\x31\x82\x35\x82\x35\x90\x36\x84\x31\x83\x36",
       "[\x84\x31\x82\x35\x82\x35\x90\x36"
       "\x84\x31\x83\x36]"},
      // A four-byte code cut short is not one.
      {"\x84\x31\x82", "[\x84\x31\x82]"},
      // A failing run ends the walk, before an addition or at the end.
      {"\xFF\x80", std::nullopt},
      {"\x80\xFF", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string out;
    const bool decoded = decode_gb18030_with_additions(c.bytes, out, [&out](std::string_view run) {
      if (run.find('\xFF') != std::string_view::npos) return false;
      out += "[" + std::string(run) + "]";
      return true;
    });
    EXPECT_EQ(decoded ? std::optional(out) : std::nullopt, c.out)
        << testing::PrintToString(c.bytes);
  }
}

// Each row: bytes, and the character browsers read them as when they start
// with a four-byte code; a converter without the four-byte codes relies on
// these. The rows with a character but an addition's also hold the other
// way.
TEST(Gb18030AdditionsTest, FourByteCodesStandForTheirCharacters) {
  struct Case {
    std::string bytes;
    std::optional<char32_t> character;
  };
  const Case cases[] = {
      {"\x81\x30\x81\x30", U'\u0080'},  // the first code
      {"\x81\x30\x84\x36", U'\u00A5'},  // the first of a later range
      {"\x81\x37\xA2\x37", U'\u2600'},  // ☀, inside a range
      {"\x81\x39\xEE\x39", U'\u3400'},  // 㐀
      {"\x82\x35\x90\x37", U'\u9FB4'},  // moved to two-byte codes by GB18030-2022
      {"\x84\x31\x82\x36", U'\uFE10'},
      {"\x81\x35\xF4\x37", U'\uE7C7'},  // the code outside the ranges
      {"\x84\x31\xA4\x39", U'\uFFFF'},  // the last below U+10000
      {"\x90\x30\x81\x30", U'\U00010000'},
      {"\x95\x32\x82\x36", U'\U00020000'},  // 𠀀
      {"\xE3\x32\x9A\x35", U'\U0010FFFF'},
      // The code is read, whatever follows it.
      {"\x81\x37\xA2\x37\xC7\xE7", U'\u2600'},
      // Codes that stand for no character.
      {"\x84\x31\xA5\x30", std::nullopt},
      {"\x8F\x39\xFE\x39", std::nullopt},
      {"\xE3\x32\x9A\x36", std::nullopt},
      {"\xFE\x39\xFE\x39", std::nullopt},
      // No four-byte code: two bytes, one cut short, no lead byte.
      {"\xC7\xE7", std::nullopt},
      {"\x81\x37\xA2", std::nullopt},
      {"\x30\x81\x30\x81", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gb18030_four_byte_character(c.bytes), c.character) << testing::PrintToString(c.bytes);
    // The additions' characters are written with their two-byte codes.
    if (c.character && !find_gb18030_addition(c.bytes.substr(0, 4))) {
      EXPECT_EQ(gb18030_four_byte_code(*c.character), c.bytes.substr(0, 4))
          << testing::PrintToString(c.bytes);
    }
  }
}

// Characters with a shorter code, or none, have no four-byte code.
TEST(Gb18030AdditionsTest, OnlyCharactersWithoutAShorterCodeHaveAFourByteCode) {
  const char32_t characters[] = {
      U'A',      U'\u6674',  // 晴, a two-byte code
      U'\u1E3F',             // A8 BC since GB18030-2005, which gave its four-byte code to U+E7C7
      U'\u20AC',             // A2 E3
      U'\u4E00', U'\u9FB4',  // FE 59 since GB18030-2022
      U'\uFE10', 0xD800,    0x110000,
  };
  for (const char32_t character : characters) {
    EXPECT_EQ(gb18030_four_byte_code(character), "") << static_cast<unsigned long>(character);
  }
}

}  // namespace
}  // namespace tianqi::encoding
