#include "hints.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/test_files.h"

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

// A code that is not the number gets the code where the program knows it:
// a capital's, written in Chinese or in Latin letters, or the number written
// in full-width digits; else where to find it.
TEST(HintsTest, CodeThatIsNotTheNumber) {
  const struct {
    std::string code;
    std::string hint;
  } cases[] = {
      {"北京", "北京 在中国天气网的城市代码是 101010100：把 code = 北京 改为 code = 101010100。"},
      {"上海", code_of_city("上海", "上海", "101020100")},
      {"广州市", code_of_city("广州", "广州市", "101280101")},
      {"shanghai", code_of_city("上海", "shanghai", "101020100")},
      {"BEIJING", code_of_city("北京", "BEIJING", "101010100")},
      {"huhehaote", code_of_city("呼和浩特", "huhehaote", "101080101")},
      {"\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x90"
       "\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x90",  // １０１０２０１００
       write_half_width_digits("\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x92"
                               "\xEF\xBC\x90\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x90",
                               "101020100")},
      {"1010\xEF\xBC\x91", write_half_width_digits("1010\xEF\xBC\x91", "10101")},
      {"苏州", code_is_the_number_in_the_address()},
      {"\"101010100\"", code_is_the_number_in_the_address()},
      {"", code_is_the_number_in_the_address()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(city_code_for(c.code), c.hint) << c.code;
  }
  EXPECT_NE(write_half_width_digits("\xEF\xBC\x91", "1").find("Shift+空格"), std::string::npos);
}

TEST(HintsTest, HalfWidthCodes) {
  const struct {
    std::string code;
    std::optional<std::string> half_width;
  } cases[] = {
      {"\xEF\xBC\x90\xEF\xBC\x99", "09"},  // ０９
      {"1\xEF\xBC\x92", "12"},
      {"101010100", std::nullopt},  // nothing to change
      {"\xEF\xBC\x91 ", std::nullopt},
      {"\xEF\xBC\x9A", std::nullopt},          // ： shares the first two bytes
      {"\xEF\xBC\x91\xEF\xBC", std::nullopt},  // cut short
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(half_width_code(c.code), c.half_width) << c.code;
  }
}

// Which hints a run that got no forecast gives: the same for a failed
// request and for an answer without entries, the code's last.
TEST(HintsTest, RunWithoutForecast) {
  using http::FailureKind;
  const http::Status not_found{404, "Not Found"};
  const http::Status proxy_login{407, "Proxy Authentication Required", "", true};
  const http::Status site_login{407, "Proxy Authentication Required", "", false};
  const http::Status empty_page{200, "OK"};
  const std::string shanghai = city_code_for("上海");
  const struct {
    const char* name;
    NoForecast run;
    std::vector<std::string> hints;
  } cases[] = {
      {"number, empty page", {"101010100", true, std::nullopt, empty_page}, {}},
      {"number, 404", {"101010100", true, std::nullopt, not_found}, {}},
      {"name, empty page", {"上海", true, std::nullopt, empty_page}, {shanghai}},
      {"name, 404", {"上海", true, std::nullopt, not_found}, {shanghai}},
      {"name, other failure", {"上海", true, FailureKind::other}, {shanghai}},
      {"number, other failure", {"101010100", true, FailureKind::other}, {}},
      {"unreachable", {"101010100", true, FailureKind::unreachable}, {check_network_and_proxy()}},
      {"proxy unreachable",
       {"101010100", true, FailureKind::proxy_unreachable},
       {check_the_proxy()}},
      {"timed out", {"101010100", true, FailureKind::timed_out}, {try_again_later()}},
      {"timed out, name", {"上海", true, FailureKind::timed_out}, {try_again_later(), shanghai}},
      {"proxy wants a login",
       {"101010100", true, std::nullopt, proxy_login},
       {give_the_proxy_a_login()}},
      // A 407 from inside a tunnel is the site's: no login of ours answers it.
      {"site wants a proxy login", {"101010100", true, std::nullopt, site_login}, {}},
      // A build with no site of its own, and no "site": that first.
      {"no site, proxy unreachable",
       {"101010100", false, FailureKind::proxy_unreachable},
       {set_the_site()}},
      {"no site, name",
       {"shanghai", false, FailureKind::other},
       {set_the_site(), city_code_for("shanghai")}},
      {"no site, answered", {"101010100", false, std::nullopt, not_found}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(for_no_forecast(c.run), c.hints) << c.name;
  }
}

// Whether a text holds a character of the CJK block U+4E00 to U+9FFF.
bool holds_chinese(std::string_view text) {
  for (size_t i = 0; i + 3 <= text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xE4 && lead <= 0xE9 && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) & 0xC0) == 0x80) {
      return true;
    }
  }
  return false;
}

// Every hint the program gives is Chinese and ends alike; its key is a
// phrase of it that no other hint shares.
TEST(HintsTest, EveryHintIsChinese) {
  const std::vector<CatalogueEntry> hints = catalogue();
  ASSERT_FALSE(hints.empty());
  std::set<std::string_view> keys;
  for (const CatalogueEntry& hint : hints) {
    EXPECT_TRUE(holds_chinese(hint.text)) << hint.text;
    EXPECT_TRUE(hint.text.ends_with("。")) << hint.text;
    EXPECT_EQ(hint.text.find("。。"), std::string::npos) << hint.text;
    // Windows names it so: 文件资源管理器.
    const size_t explorer = hint.text.find("资源管理器");
    EXPECT_TRUE(explorer == std::string::npos ||
                hint.text.find("文件资源管理器") == explorer - std::string_view("文件").size())
        << hint.text;
    EXPECT_TRUE(hint.windows || hint.posix) << hint.key;
    EXPECT_FALSE(hint.key.empty());
    EXPECT_NE(hint.text.find(hint.key), std::string::npos) << hint.key << " in " << hint.text;
    EXPECT_TRUE(keys.insert(hint.key).second) << hint.key;
    for (const CatalogueEntry& other : hints) {
      if (&other != &hint) {
        EXPECT_EQ(other.text.find(hint.key), std::string::npos) << hint.key;
      }
    }
  }
}

// The entries of README.txt's list of hints: the lines that start with "- "
// after the heading, continued by indented lines, up to the first line that
// is neither.
std::vector<std::string> readme_hint_entries(const std::string& readme) {
  std::vector<std::string> entries;
  size_t at = readme.find("\n程序给出的提示");
  if (at == std::string::npos) return entries;
  at = readme.find('\n', at + 1);
  bool in_list = false;
  while (at != std::string::npos && at + 1 < readme.size()) {
    const size_t end = readme.find('\n', at + 1);
    std::string line = readme.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end;
    if (line.starts_with("- ")) {
      entries.push_back(line.substr(2));
      in_list = true;
    } else if (in_list && line.starts_with("  ")) {
      entries.back() += line.substr(line.find_first_not_of(' '));
    } else if (in_list) {
      break;
    }
  }
  return entries;
}

// README.txt lists every hint the Windows program gives, and no other.
TEST(HintsTest, ReadmeListsTheHints) {
  const std::string readme = test::read_bytes(std::filesystem::path(TEST_DATA_DIR) / ".." / ".." /
                                              "packaging" / "README-windows.txt");
  const std::vector<std::string> entries =
      readme_hint_entries(readme.substr(0, readme.find("\nTIANQI FOR WINDOWS\n")));
  ASSERT_FALSE(entries.empty()) << "README.txt has no list headed 程序给出的提示";
  const std::vector<CatalogueEntry> hints = catalogue();
  for (const CatalogueEntry& hint : hints) {
    if (!hint.windows) continue;
    bool listed = false;
    for (const std::string& entry : entries)
      listed = listed || entry.find(hint.key) != std::string::npos;
    EXPECT_TRUE(listed) << "README.txt does not list the hint " << hint.key;
  }
  for (const std::string& entry : entries) {
    bool known = false;
    for (const CatalogueEntry& hint : hints) {
      known = known || (hint.windows && entry.find(hint.key) != std::string::npos);
    }
    EXPECT_TRUE(known) << "README.txt lists a hint the program does not give: " << entry;
  }
}

}  // namespace
}  // namespace tianqi::hints
