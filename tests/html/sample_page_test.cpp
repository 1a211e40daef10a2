// The whole document layer against the sample forecast pages.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "encoding/chain.h"
#include "html/document.h"
#include "html/selector.h"
#include "html/text.h"

namespace tianqi::html {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The five fields of a day entry, as the retrieval reads them, joined with " | ".
std::string day_fields(ElementRef day) {
  auto text = [&](const char* selector) {
    const std::optional<ElementRef> e = select_first(day, selector);
    return e ? element_text(*e) : std::string("<none>");
  };
  const std::optional<ElementRef> wind = select_first(day, "p.win em span");
  const std::optional<std::string_view> title = wind ? wind->attribute("title") : std::nullopt;
  return text("h1") + " | " + text("p.wea") + " | " + text("p.tem span") + "/" + text("p.tem i") +
         " | " + std::string(title.value_or("<none>")) + " | " + text("p.win i");
}

const std::vector<std::string> kExpectedDays = {
    "16日（今天） | 多云 | 7/-3℃ | 西南风 | <3级",
    "17日（明天） | 晴转多云 | 9/-2℃ | 北风 | 3-4级转<3级",
    "18日（后天） | 阴 | 5/-4℃ | 东北风 | <3级",
    "19日（周六） | 小雪 | 1/-6℃ | 北风 | 4-5级转3-4级",
    "20日（周日） | 晴 | 2/-8℃ | 西北风 | 3-4级",
    "21日（周一） | 晴转阴 | 4/-5℃ | 南风 | <3级",
    "22日（周二） | 雨夹雪转小雪 | 3/-2℃ | 东风 | <3级",
};

std::vector<std::string> days_of(const Document& doc) {
  std::vector<std::string> days;
  for (const ElementRef day : select_all(doc, "ul.t.clearfix > li.sky")) {
    days.push_back(day_fields(day));
  }
  return days;
}

TEST(SamplePage, Utf8PageGivesTheSevenDays) {
  const Document doc = Document::parse(read_file(TEST_DATA_DIR "/sample-7d.html"));
  EXPECT_EQ(days_of(doc), kExpectedDays);
  // The rest of the page is read too: references, the title, script text kept out.
  const std::vector<ElementRef> crumbs = select_all(doc, "div.crumbs span");
  ASSERT_FALSE(crumbs.empty());
  EXPECT_EQ(element_text(crumbs[0]), ">");
  EXPECT_EQ(element_text(*select_first(doc.root(), "title")).substr(0, 3), "【");
  EXPECT_EQ(element_text(*select_first(doc.root(), "head")).find("var "), std::string::npos);
}

TEST(SamplePage, GbkPageDecodedGivesTheSameDays) {
  const std::string text =
      encoding::decode_document(read_file(TEST_DATA_DIR "/sample-7d-gbk.html"));
  EXPECT_EQ(days_of(Document::parse(text)), kExpectedDays);
}

}  // namespace
}  // namespace tianqi::html
