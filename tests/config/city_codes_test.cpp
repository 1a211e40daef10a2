#include "config/city_codes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_files.h"

namespace tianqi {
namespace {

using Pairs = std::multimap<std::string, std::string>;  // city name -> code

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Whether text[at, at + 3) is one character of the CJK block U+4E00 to U+9FFF.
bool is_cjk_at(std::string_view text, size_t at) {
  if (at + 3 > text.size()) return false;
  const auto lead = static_cast<unsigned char>(text[at]);
  const auto second = static_cast<unsigned char>(text[at + 1]);
  const auto third = static_cast<unsigned char>(text[at + 2]);
  return lead >= 0xE4 && lead <= 0xE9 && second >= 0x80 && second <= 0xBF && third >= 0x80 &&
         third <= 0xBF;
}

// Every "<Chinese name><spaces><nine digits>" a line holds, as the READMEs'
// tables of codes write them.
Pairs line_pairs(std::string_view text) {
  Pairs pairs;
  for (size_t i = 0; i + 9 <= text.size(); ++i) {
    if (i > 0 && is_ascii_digit(text[i - 1])) continue;
    size_t end = i;
    while (end < text.size() && is_ascii_digit(text[end])) ++end;
    if (end - i != 9) {
      i = end;
      continue;
    }
    size_t name_end = i;
    while (name_end > 0 && text[name_end - 1] == ' ') --name_end;
    if (name_end == i) continue;
    size_t name_start = name_end;
    while (name_start >= 3 && is_cjk_at(text, name_start - 3)) name_start -= 3;
    if (name_start == name_end) continue;
    pairs.emplace(std::string(text.substr(name_start, name_end - name_start)),
                  std::string(text.substr(i, 9)));
    i = end;
  }
  return pairs;
}

// The pairs of a text's table lines: those with two pairs or more, so that
// prose that names a code after a Chinese word ("写在 101010100") is no row.
Pairs code_pairs(std::string_view text) {
  Pairs pairs;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const Pairs found = line_pairs(text.substr(0, end));
    if (found.size() >= 2) pairs.insert(found.begin(), found.end());
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return pairs;
}

std::string source_file(const std::string& name) {
  return test::read_bytes(std::filesystem::path(TEST_DATA_DIR) / ".." / ".." / name);
}

TEST(CityCodesTest, ReadsTheTablesPairs) {
  EXPECT_EQ(code_pairs("北京 101010100   上海  101020100\n呼和浩特 101080101 澳门 101330101"),
            (Pairs{{"北京", "101010100"},
                   {"上海", "101020100"},
                   {"呼和浩特", "101080101"},
                   {"澳门", "101330101"}}));
  // Not a pair: no space, a tenth digit, no Chinese name, a shorter number.
  EXPECT_EQ(line_pairs("北京101010100 北京 1010101001 code = 101010100 北京 10101010"), Pairs{});
  // A line of prose with one code is no table row.
  EXPECT_EQ(code_pairs("把这串数字写在 101010100 的位置上\n"), Pairs{});
}

// README.txt (each of its halves) and README.md hold the table the hints
// answer from, and no code of their own.
TEST(CityCodesTest, ReadmesHoldTheTable) {
  const std::string readme_txt = source_file("packaging/README-windows.txt");
  const size_t english = readme_txt.find("\nTIANQI FOR WINDOWS\n");
  ASSERT_NE(english, std::string::npos);
  const struct {
    const char* name;
    std::string text;
  } readmes[] = {
      {"README.txt, Chinese", readme_txt.substr(0, english)},
      {"README.txt, English", readme_txt.substr(english)},
      {"README.md", source_file("README.md")},
  };
  Pairs table;
  for (const CityCode& city : capital_city_codes()) {
    table.emplace(std::string(city.name), std::string(city.code));
  }
  ASSERT_EQ(table.size(), 34u);
  for (const auto& readme : readmes) {
    const Pairs found = code_pairs(readme.text);
    for (const auto& [name, code] : table) {
      const auto [first, last] = found.equal_range(name);
      bool listed = false;
      for (auto it = first; it != last; ++it) listed = listed || it->second == code;
      EXPECT_TRUE(listed) << readme.name << " lacks " << name << " " << code;
    }
    for (const auto& [name, code] : found) {
      const auto it = table.find(name);
      EXPECT_TRUE(it != table.end() && it->second == code)
          << readme.name << " gives " << name << " " << code << ", which the table lacks";
    }
  }
}

TEST(CityCodesTest, NamesUsersWrite) {
  const struct {
    const char* written;
    std::optional<std::string_view> code;
  } cases[] = {
      {"北京", "101010100"},
      {"北京市", "101010100"},
      {"广州市", "101280101"},
      {"呼和浩特", "101080101"},
      {"香港", "101320101"},
      {"shanghai", "101020100"},
      {"Shanghai", "101020100"},
      {"SHANGHAI", "101020100"},
      {"huhehaote", "101080101"},
      {"Hohhot", "101080101"},
      {"Xi'an", "101110101"},
      {"Hong Kong", "101320101"},
      {"aomen", "101330101"},
      {"taibei", "101340101"},
      {"urumqi", "101130101"},
      // Not a capital, or not a name.
      {"苏州", std::nullopt},
      {"市", std::nullopt},
      {"北京北京", std::nullopt},
      {"beijin", std::nullopt},
      {"bei", std::nullopt},
      {"", std::nullopt},
      {"101010100", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<CityCode> city = capital_named(c.written);
    EXPECT_EQ(city ? std::optional(city->code) : std::nullopt, c.code) << c.written;
  }
}

TEST(CityCodesTest, EachCityOnceWithItsOwnCode) {
  std::map<std::string_view, int> names, codes;
  for (const CityCode& city : capital_city_codes()) {
    ++names[city.name];
    ++codes[city.code];
    EXPECT_EQ(city.code.size(), 9u) << city.name;
    // Each spelling leads back to the city.
    std::string_view rest = city.spellings;
    while (!rest.empty()) {
      const size_t space = rest.find(' ');
      const std::string_view spelling = rest.substr(0, space);
      const std::optional<CityCode> found = capital_named(spelling);
      EXPECT_TRUE(found && found->name == city.name) << spelling;
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
  }
  for (const auto& [name, count] : names) EXPECT_EQ(count, 1) << name;
  for (const auto& [code, count] : codes) EXPECT_EQ(count, 1) << code;
}

}  // namespace
}  // namespace tianqi
