/*
 * Feeds pages to extract_forecasts and checks the forecasts it returns against the lines it
 * reports. The helper extract collects both, Day and page build input from a complete entry, and
 * each table changes one part of it. An entry with a missing element is reported with the selector
 * that found nothing, one with an empty required text with a general message, and both are skipped
 * without stopping the walk.
 */
#include "forecast_retrieval.h"

#include <gtest/gtest.h>
#include <fstream>
#include <sstream>

#include "encoding/chain.h"

namespace tianqi {
namespace {

// Kept forecasts and report lines are held apart because skipped entries, and those past the
// seventh, appear only in the report.
struct Extraction {
  std::vector<Forecast> forecasts;
  std::vector<std::string> report;
};

Extraction extract(std::string page) {
  Extraction result;
  // The page is moved in, as it is not needed again here. Each reported view is copied into a
  // string, so the lines stay valid after the call.
  result.forecasts = extract_forecasts(
      std::move(page), [&](std::string_view line) { result.report.emplace_back(line); });
  return result;
}

// One complete day entry; its parts can be swapped for broken ones.
struct Day {
  // These four defaults and the constant success describe the same day, so they have to change
  // together.
  std::string h1 = "<h1>16日</h1>";
  std::string wea = "<p class=\"wea\">晴</p>";
  std::string tem = "<p class=\"tem\"><span>7</span>/<i>-3℃</i></p>";
  std::string win = "<p class=\"win\"><em><span title=\"北风\"></span></em><i>3级</i></p>";

  // A part set to an empty string leaves no element behind, whereas a part with empty tags stays
  // present but has no text. The two lead to different messages.
  std::string html() const { return "<li class=\"sky\">" + h1 + wea + tem + win + "</li>"; }
};

std::string page(const std::vector<Day>& days) {
  std::string html = "<html><body><ul class=\"t clearfix\">";
  for (const Day& day : days) html += day.html();
  return html + "</ul></body></html>";
}

const std::string success = "成功获取: 16日, 晴, 7/-3℃, 北风, 3级";
const std::string incomplete = "未能找到所有必要信息，跳过此条目...";

TEST(ExtractForecastsTest, SamplePageGivesItsSevenDays) {
  // Opened in binary mode, so that decode_document gets the file's bytes untouched.
  std::ifstream in(std::string(TEST_DATA_DIR) + "/sample-7d.html", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const Extraction result = extract(encoding::decode_document(bytes.str()));
  // The expected days are written out in full, so a wrong field shows up in the comparison with
  // its day.
  const std::vector<Forecast> expected = {
      {"16日（今天）", "多云", "7/-3℃", "西南风", "<3级"},
      {"17日（明天）", "晴转多云", "9/-2℃", "北风", "3-4级转<3级"},
      {"18日（后天）", "阴", "5/-4℃", "东北风", "<3级"},
      {"19日（周六）", "小雪", "1/-6℃", "北风", "4-5级转3-4级"},
      {"20日（周日）", "晴", "2/-8℃", "西北风", "3-4级"},
      {"21日（周一）", "晴转阴", "4/-5℃", "南风", "<3级"},
      {"22日（周二）", "雨夹雪转小雪", "3/-2℃", "东风", "<3级"},
  };
  EXPECT_EQ(result.forecasts, expected);
  // Must be fatal, since the lines below index the report up to 6.
  ASSERT_EQ(result.report.size(), 7u);
  EXPECT_EQ(result.report[0], "成功获取: 16日（今天）, 多云, 7/-3℃, 西南风, <3级");
  EXPECT_EQ(result.report[6], "成功获取: 22日（周二）, 雨夹雪转小雪, 3/-2℃, 东风, <3级");
}

TEST(ExtractForecastsTest, EveryEntryIsReportedButOnlySevenAreKept) {
  std::vector<Day> days(12);
  // Numbers the dates from 1日 to 12日, which shows that the seven kept are the first ones in page
  // order.
  for (size_t i = 0; i < days.size(); ++i) days[i].h1 = "<h1>" + std::to_string(i + 1) + "日</h1>";
  const Extraction result = extract(page(days));
  ASSERT_EQ(result.report.size(), 12u);
  EXPECT_EQ(result.report[11], "成功获取: 12日, 晴, 7/-3℃, 北风, 3级");
  ASSERT_EQ(result.forecasts.size(), 7u);
  EXPECT_EQ(result.forecasts.front().date, "1日");
  EXPECT_EQ(result.forecasts.back().date, "7日");
}

// Each broken entry is followed by a good one, which must still be taken.
TEST(ExtractForecastsTest, BrokenEntriesAreReportedAndSkipped) {
  struct Case {
    const char* name;
    Day broken;
    std::string message;
  };
  // Starts from a complete day each time, so the changes of one row cannot reach another.
  const auto with = [](auto change) {
    Day day;
    change(day);
    return day;
  };
  const std::string error = "处理过程中出现错误: ";
  // Where two parts are missing, the message names the one checked first: with neither date nor
  // condition it is "h1". A date made only of white space, including the wide space U+3000, is
  // trimmed to nothing and counts as incomplete.
  const Case cases[] = {
      {"no h1", with([](Day& d) { d.h1 = ""; }),
       error + "no element matches \"h1\". 跳过此条目..."},
      {"no p.wea", with([](Day& d) { d.wea = "<p class=\"weather\">晴</p>"; }),
       error + "no element matches \"p.wea\". 跳过此条目..."},
      {"first missing part is reported", with([](Day& d) { d.h1 = d.wea = ""; }),
       error + "no element matches \"h1\". 跳过此条目..."},
      {"tem holds i but no span", with([](Day& d) { d.tem = "<p class=\"tem\">7/<i>-3℃</i></p>"; }),
       error + "no element matches \"p.tem span\". 跳过此条目..."},
      {"tem holds span but no i",
       with([](Day& d) { d.tem = "<p class=\"tem\"><span>7</span></p>"; }),
       error + "no element matches \"p.tem i\". 跳过此条目..."},
      {"no wind span", with([](Day& d) { d.win = "<p class=\"win\"><i>3级</i></p>"; }),
       error + "no element matches \"p.win em span\". 跳过此条目..."},
      {"wind span without title",
       with([](Day& d) { d.win = "<p class=\"win\"><em><span></span></em><i>3级</i></p>"; }),
       error + "\"p.win em span\" has no \"title\" attribute. 跳过此条目..."},
      {"no wind level",
       with([](Day& d) { d.win = "<p class=\"win\"><em><span title=\"北风\"></span></em></p>"; }),
       error + "no element matches \"p.win i\". 跳过此条目..."},
      {"h1 of white space", with([](Day& d) { d.h1 = "<h1> \t\u3000</h1>"; }), incomplete},
      {"empty condition", with([](Day& d) { d.wea = "<p class=\"wea\"></p>"; }), incomplete},
      {"empty title", with([](Day& d) {
         // An empty title is incomplete information, while a span with no title at all gets the
         // message about the missing attribute.
         d.win = "<p class=\"win\"><em><span title=\"\"></span></em><i>3级</i></p>";
       }),
       incomplete},
      {"empty wind level", with([](Day& d) {
         d.win = "<p class=\"win\"><em><span title=\"北风\"></span></em><i></i></p>";
       }),
       incomplete},
  };
  for (const Case& c : cases) {
    // The unchanged day after the broken one shows that the walk goes on.
    const Extraction result = extract(page({c.broken, Day()}));
    EXPECT_EQ(result.report, (std::vector<std::string>{c.message, success})) << c.name;
    EXPECT_EQ(result.forecasts.size(), 1u) << c.name;
  }
}

TEST(ExtractForecastsTest, FieldsAreTakenAsWritten) {
  struct Case {
    const char* name;
    Day day;
    Forecast expected;
  };
  const auto with = [](auto change) {
    Day day;
    change(day);
    return day;
  };
  // Each row expects the date, condition, high/low, wind direction and wind level in that order.
  // The high and low come from the span and the i, with the slash added by the extraction, so two
  // empty elements still give "/" and the entry passes.
  const Case cases[] = {
      {"title keeps its spaces",
       with([](Day& d) {
         // Unlike element text, the title is not trimmed at its ends.
         d.win = "<p class=\"win\"><em><span title=\" 北 风 \"></span></em><i>3级</i></p>";
       }),
       {"16日", "晴", "7/-3℃", " 北 风 ", "3级"}},
      {"first of two wind spans",
       with([](Day& d) {
         // With two matching spans the first in page order supplies the wind direction.
         d.win =
             "<p class=\"win\"><em><span title=\"北风\"></span><span title=\"南风\"></span></em>"
             "<i>3级</i></p>";
       }),
       {"16日", "晴", "7/-3℃", "北风", "3级"}},
      {"empty temperature parts still pass",
       with([](Day& d) { d.tem = "<p class=\"tem\"><span></span><i></i></p>"; }),
       {"16日", "晴", "/", "北风", "3级"}},
      {"text of nested elements joins",
       with([](Day& d) { d.h1 = "<h1>a<b> b </b></h1>"; }),
       {"ab", "晴", "7/-3℃", "北风", "3级"}},
      {"spaces inside a field stay",
       with([](Day& d) { d.wea = "<p class=\"wea\">晴 转 阴</p>"; }),
       {"16日", "晴 转 阴", "7/-3℃", "北风", "3级"}},
      // No field holds a line break: a run of white space with one becomes a space.
      {"date over two lines",
       with([](Day& d) { d.h1 = "<h1>9日\n    （今天）</h1>"; }),
       {"9日 （今天）", "晴", "7/-3℃", "北风", "3级"}},
      {"condition with CR LF",
       with([](Day& d) { d.wea = "<p class=\"wea\">小雨\r\n转阴</p>"; }),
       {"16日", "小雨 转阴", "7/-3℃", "北风", "3级"}},
      {"temperature parts with breaks",
       with([](Day& d) { d.tem = "<p class=\"tem\"><span>7\v\f 8</span>/<i>-3\u2029℃</i></p>"; }),
       {"16日", "晴", "7 8/-3 ℃", "北风", "3级"}},
      {"title over two lines keeps its outer spaces",
       with([](Day& d) {
         // Each run of white space that holds a line break shrinks to one space, so " 北\r\n  风\n"
         // becomes " 北 风 " with both outer spaces.
         d.win = "<p class=\"win\"><em><span title=\" 北\r\n  风\n\"></span></em><i>3级</i></p>";
       }),
       {"16日", "晴", "7/-3℃", " 北 风 ", "3级"}},
      {"wind level with a next-line character",
       with([](Day& d) {
         // Unicode's next-line character and line separator are treated as line breaks too: "3级",
         // U+0085, "转", U+2028, "4级" gives "3级 转 4级".
         d.win =
             "<p class=\"win\"><em><span "
             "title=\"北风\"></span></em><i>3级\u0085转\u20284级</i></p>";
       }),
       {"16日", "晴", "7/-3℃", "北风", "3级 转 4级"}},
      {"white space without a break stays",
       with([](Day& d) { d.wea = "<p class=\"wea\">晴\t\u3000转 阴</p>"; }),
       {"16日", "晴\t\u3000转 阴", "7/-3℃", "北风", "3级"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extract(page({c.day})).forecasts, std::vector<Forecast>{c.expected}) << c.name;
  }
}

TEST(ExtractForecastsTest, OnlyDirectChildrenOfTheForecastListAreEntries) {
  const std::string day = Day().html();
  // Near misses of the pattern: a single class, a wrapping div, an ol, and "skyline", which has to
  // be told apart from "sky" as a whole word. An empty page gives neither a forecast nor a report
  // line.
  const std::string pages[] = {
      "<ul class=\"t\">" + day + "</ul>",
      "<ul class=\"clearfix\">" + day + "</ul>",
      "<ul class=\"t clearfix\"><div>" + day + "</div></ul>",
      "<ol class=\"t clearfix\">" + day + "</ol>",
      "<ul class=\"t clearfix\"><li class=\"skyline\">" + Day().h1 + "</li></ul>",
      "<html><body><h1>Not found</h1></body></html>",
      "",
  };
  for (const std::string& html : pages) {
    const Extraction result = extract(html);
    EXPECT_TRUE(result.forecasts.empty()) << html;
    EXPECT_TRUE(result.report.empty()) << html;
  }
  // The counterpart that must match: both classes are present, in reverse order and next to a
  // third.
  EXPECT_EQ(extract("<ul class=\"lifeindex clearfix t\">" + day + "</ul>").report,
            std::vector<std::string>{success});
}

}  // namespace
}  // namespace tianqi
