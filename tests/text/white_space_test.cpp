/*
 * Tests for finding, trimming and folding white space in UTF-8, under the two sets Set::unicode
 * and Set::python. One table of characters drives a parameterized test of leading_length,
 * trailing_length, trim and has_line_break, so a row states a character's class once for all four.
 * The tests after it cover what a single character cannot show: runs of several, broken UTF-8, and
 * folding.
 */
#include "text/white_space.h"

#include <gtest/gtest.h>

#include <string>

namespace tianqi::white_space {
namespace {

// In the table the python set is the unicode set plus U+001C to U+001F, and a character that
// breaks a line is in both sets.
struct CharacterCase {
  // Becomes part of the test's name, so it must be unique and hold only ASCII letters, digits and
  // underscores, as GoogleTest demands.
  const char* name;
  std::string character;  // UTF-8
  bool unicode;           // White_Space
  bool python;            // str.isspace()
  // Stays false for U+001C to U+001E, although Python's splitlines breaks there.
  bool line_break;
};

// The last group catches checks that look at too few bytes: U+2085 ends in the byte 85 just as
// U+0085 does, and U+200B directly follows U+200A.
const CharacterCase kCharacters[] = {
    {"tab", "\t", true, true, false},
    {"line_feed", "\n", true, true, true},
    {"vertical_tab", "\v", true, true, true},
    {"form_feed", "\f", true, true, true},
    {"carriage_return", "\r", true, true, true},
    {"space", " ", true, true, false},
    {"next_line", "\u0085", true, true, true},
    {"no_break_space", "\u00A0", true, true, false},
    {"ogham_space_mark", "\u1680", true, true, false},
    {"en_quad", "\u2000", true, true, false},
    {"hair_space", "\u200A", true, true, false},
    {"line_separator", "\u2028", true, true, true},
    {"paragraph_separator", "\u2029", true, true, true},
    {"narrow_no_break_space", "\u202F", true, true, false},
    {"medium_mathematical_space", "\u205F", true, true, false},
    {"ideographic_space", "\u3000", true, true, false},
    // The information separators: white space to Python only.
    {"file_separator", "\x1C", false, true, false},
    {"group_separator", "\x1D", false, true, false},
    {"record_separator", "\x1E", false, true, false},
    {"unit_separator", "\x1F", false, true, false},
    // Neighbours in value or in lead bytes that are not white space.
    {"nul", std::string(1, '\0'), false, false, false},
    {"backspace", "\b", false, false, false},
    {"escape", "\x1B", false, false, false},
    {"exclamation_mark", "!", false, false, false},
    {"delete", "\x7F", false, false, false},
    {"inverted_exclamation_mark", "\u00A1", false, false, false},
    {"c1_control_0x84", "\u0084", false, false, false},
    {"mongolian_vowel_separator", "\u180E", false, false, false},
    {"ogham_letter_beith", "\u1681", false, false, false},
    {"zero_width_space", "\u200B", false, false, false},
    {"left_to_right_mark", "\u200E", false, false, false},
    {"left_double_quotation_mark", "\u201C", false, false, false},
    {"per_mille_sign", "\u2030", false, false, false},
    {"word_joiner", "\u2060", false, false, false},
    {"subscript_five", "\u2085", false, false, false},
    {"ideographic_comma", "\u3001", false, false, false},
    {"byte_order_mark", "\uFEFF", false, false, false},
};

class WhiteSpaceCharacter : public ::testing::TestWithParam<CharacterCase> {};

TEST_P(WhiteSpaceCharacter, IsClassifiedAtEitherEndInEachSet) {
  const CharacterCase& c = GetParam();
  const std::size_t size = c.character.size();
  // Only the first pair names its type; the second takes it from there.
  for (const auto& [set, expected] :
       {std::pair{Set::unicode, c.unicode}, {Set::python, c.python}}) {
    SCOPED_TRACE(set == Set::unicode ? "unicode" : "python");
    // A match covers the whole character, 3 bytes for U+3000, and no match is 0.
    const std::size_t length = expected ? size : 0;
    EXPECT_EQ(leading_length(c.character + "x", set), length);
    EXPECT_EQ(trailing_length("x" + c.character, set), length);
    const std::string framed = c.character + "x" + c.character;
    EXPECT_EQ(trim(framed, set), expected ? "x" : framed);
  }
  // Outside the loop because has_line_break takes no set.
  EXPECT_EQ(has_line_break("a" + c.character + "b"), c.line_break);
}

INSTANTIATE_TEST_SUITE_P(Table, WhiteSpaceCharacter, ::testing::ValuesIn(kCharacters),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WhiteSpace, LeadingRunCountsCharactersAndBytes) {
  // U+3000 has 3 bytes, tab and space 1 each, U+00A0 2: four characters in 7 bytes. The run stops
  // at "a", so the last U+3000 does not count.
  const white_space::Run run = leading_run("\u3000\t \u00A0a\u3000", Set::unicode);
  EXPECT_EQ(run.characters, 4u);
  EXPECT_EQ(run.bytes, 7u);
  // The literal is split because "a" is a hex digit and would join the escape before it.
  EXPECT_EQ(leading_run("\x1F\x1C"
                        "a",
                        Set::python)
                .characters,
            2u);
  EXPECT_EQ(leading_run("\x1F\x1C"
                        "a",
                        Set::unicode)
                .characters,
            0u);
  EXPECT_EQ(leading_run("", Set::unicode).bytes, 0u);
}

// Bytes that are only a piece of a white space character are not white space. C2 starts U+00A0, E3
// 80 starts U+3000, and 85 and A0 can end such characters, yet all stay, while whole spaces around
// them go.
TEST(WhiteSpace, TrimKeepsBrokenUtf8Intact) {
  for (const Set set : {Set::unicode, Set::python}) {
    EXPECT_EQ(trim("\xC2", set), "\xC2");
    EXPECT_EQ(trim("\xE3\x80", set), "\xE3\x80");
    EXPECT_EQ(trim(" \x80\xA0 ", set), "\x80\xA0");
    EXPECT_EQ(trim("\x85\xA0", set), "\x85\xA0");
    EXPECT_EQ(trim("", set), "");
    EXPECT_EQ(trim(" \t\u3000 ", set), "");
  }
}

struct FoldCase {
  std::string text;
  std::string folded;
};

TEST(WhiteSpace, FoldLineBreaksTurnsEachRunWithABreakIntoOneSpace) {
  // Each run is judged by itself: in "a \nb  c" the first holds a break and becomes one space, the
  // second has none and keeps both of its spaces.
  const FoldCase cases[] = {
      {"9日\n    （今天）", "9日 （今天）"},
      {"小雨\r\n转阴", "小雨 转阴"},
      {"a\rb\vc\fd\u0085e\u2028f\u2029g", "a b c d e f g"},
      // The whole run goes, white space on both sides of the break included.
      {"a \u3000\t\n\u00A0 b", "a b"},
      {"a\n\n\r\n b", "a b"},
      // Breaks at the ends fold too; nothing is trimmed.
      {"\na\n", " a "},
      {"  a\n", "  a "},
      // Runs without a break stay exactly as they are.
      {" 西南 风 ", " 西南 风 "},
      {"a\t\u3000\u00A0b", "a\t\u3000\u00A0b"},
      {"a \nb  c", "a b  c"},
      // Neither U+001C-001F nor look-alike characters break a line.
      {"a\x1C\x1D\x1E\x1F"
       "b",
       "a\x1C\x1D\x1E\x1F"
       "b"},
      {"a\u200B\u2030b", "a\u200B\u2030b"},
      {"", ""},
  };
  for (const FoldCase& c : cases) {
    // PrintToString shows line breaks as escapes, so a failing row can be told from its
    // neighbours.
    EXPECT_EQ(fold_line_breaks(c.text), c.folded) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace tianqi::white_space
