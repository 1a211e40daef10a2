#include "hints.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tianqi::hints {
namespace {

TEST(HintsTest, SectionThatDiffersOnlyInCase) {
  using Names = std::vector<std::string>;
  const struct {
    Names sections;
    std::optional<std::string> found;
  } cases[] = {
      {{"Locity"}, "Locity"},
      {{"other", "LOCITY"}, "LOCITY"},
      {{"locity"}, std::nullopt},  // the right one: nothing to say
      {{"locity2", "loc ity", "l0city"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(section_in_other_case(c.sections, "locity"), c.found)
        << testing::PrintToString(c.sections);
  }
  EXPECT_NE(section_names_are_case_sensitive("Locity", "locity").find("[Locity]"),
            std::string::npos);
}

TEST(HintsTest, FullWidthDelimiters) {
  const struct {
    std::string line;
    bool full_width;
  } cases[] = {
      {"code\xEF\xBC\x9D"
       "101010100",
       true},                                 // ＝
      {"code \xEF\xBC\x9A 101010100", true},  // ：
      {"\"code\xEF\xBC\x9D"
       "1\"; line 3",
       true},  // as quoted in a diagnostic
      {"code = 101010100", false},
      {"code\xEF\xBC\x9C"
       "1",
       false},                              // ＜ shares the first two bytes
      {"\xE5\x8C\x97\xE4\xBA\xAC", false},  // 北京
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_full_width_delimiter(c.line), c.full_width) << c.line;
  }
}

TEST(HintsTest, CodesOfTheCityCodeForm) {
  const struct {
    std::string code;
    bool city_code;
  } cases[] = {
      {"101010100", true},
      {"0", true},
      {"", false},
      {"\"101010100\"", false},
      {"'101010100'", false},
      {"101010100 ", false},
      {"\xE5\x8C\x97\xE4\xBA\xAC", false},  // 北京
      {"beijing", false},
      {"\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x91", false},  // full-width digits
      {"-1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(looks_like_city_code(c.code), c.city_code) << c.code;
  }
}

TEST(HintsTest, NotepadNamesTheEncodingToSaveIn) {
  EXPECT_NE(notepad_unicode("ANSI").find("\xE2\x80\x9C"
                                         "ANSI\xE2\x80\x9D"),
            std::string::npos);
  EXPECT_NE(notepad_unicode("UTF-8").find("\xE2\x80\x9C"
                                          "UTF-8\xE2\x80\x9D"),
            std::string::npos);
  EXPECT_NE(notepad_unicode("ANSI").find("Unicode"), std::string::npos);
}

}  // namespace
}  // namespace tianqi::hints
