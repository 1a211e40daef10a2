/*
 * Runs extract_forecasts on a sample page and on small pages built here, and checks both of its
 * results: the forecasts it returns and the lines it hands to its callback. The helper extract
 * gathers the two into one Extraction, so a test can compare them side by side. Day supplies a
 * complete entry, page wraps entries in the list the extraction looks for, and a test changes one
 * part to see its effect. Later tests cover field clean-up, the 1000-character cap, and entries
 * nested inside one another.
 */
#include "forecast/forecast_extraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "encoding/chain.h"
#include "forecast/forecast_file.h"
#include "support/day_entries.h"
#include "support/test_files.h"

namespace tianqi {
namespace {

// Pairs what is kept with what is reported, since the two may differ in length: twelve good
// entries give twelve lines but seven forecasts.
struct Extraction {
  std::vector<Forecast> forecasts;
  std::vector<std::string> report;
};

Extraction extract(std::string page) {
  Extraction result;
  // The callback receives a string_view, so emplace_back copies each line into a string that
  // outlives the call.
  result.forecasts = extract_forecasts(
      std::move(page), [&](std::string_view line) { result.report.emplace_back(line); });
  return result;
}

// One complete day entry; its parts can be swapped for broken ones.
struct Day {
  // The defaults form an entry that passes every check and yields exactly the line in success. A
  // changed default must be matched there and in the expected rows below.
  std::string h1 = "<h1>16日</h1>";
  std::string wea = "<p class=\"wea\">晴</p>";
  std::string tem = "<p class=\"tem\"><span>7</span>/<i>-3℃</i></p>";
  std::string win = "<p class=\"win\"><em><span title=\"北风\"></span></em><i>3级</i></p>";

  // The parts are joined in the order date, condition, temperature, wind. An empty string drops
  // its part altogether, which is how the tests make an element missing rather than empty.
  std::string html() const { return "<li class=\"sky\">" + h1 + wea + tem + win + "</li>"; }
};

// Both classes on the ul and its direct li children are needed for the entries to be found, as
// OnlyDirectChildrenOfTheForecastListAreEntries shows.
std::string page(const std::vector<Day>& days) {
  std::string html = "<html><body><ul class=\"t clearfix\">";
  for (const Day& day : days) html += day.html();
  return html + "</ul></body></html>";
}

// The report line of an unchanged Day, with its fields separated by a comma and a space.
const std::string success = "成功获取: 16日, 晴, 7/-3℃, 北风, 3级";

std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}
// Reported when the elements are all there but a required text is empty. A missing element gives a
// different message that names the part.
const std::string incomplete = "未能找到所有必要信息，跳过此条目...";

using test::data_file;

// The golden file holds the sample page's days as the forecast file has them.
TEST(ExtractForecastsTest, SamplePageGivesItsSevenDays) {
  // The raw bytes go through decode_document first, because the extraction is given decoded text
  // in every other test as well.
  const Extraction result = extract(encoding::decode_document(data_file("sample-7d.html")));
  const std::string golden = data_file("sample-7d-forecast.txt");
  // Stops here when there is no golden text, since the expected report below is built from it.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(format_forecast_file(result.forecasts, "\n"), golden);
  // The sample's fields hold no spaces, so its report lines are the file's
  // day lines with the fields separated by ", ".
  std::vector<std::string> expected_report;
  std::istringstream lines(golden);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    // The search resumes two places on, past the comma and the space just put in. Resuming one
    // place on would find that same space again and never end: "a b" becomes "a, b" and the search
    // goes on at "b".
    for (std::size_t at = line.find(' '); at != std::string::npos; at = line.find(' ', at + 2)) {
      line.replace(at, 1, ", ");
    }
    expected_report.push_back("成功获取: " + line);
  }
  EXPECT_EQ(expected_report.size(), 7u);
  EXPECT_EQ(result.report, expected_report);
}

TEST(ExtractForecastsTest, EveryEntryIsReportedButOnlySevenAreKept) {
  std::vector<Day> days(12);
  // Dates run from 1日 to 12日, so the checks can tell which seven were kept: the first seven, in
  // page order, and not the last.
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
  // Takes any callable that edits a Day and returns the edited copy, so a row states only what is
  // broken and the rest stays valid.
  const auto with = [](auto change) {
    Day day;
    change(day);
    return day;
  };
  const std::string error = "处理过程中出现错误: ";
  const std::string over_cap = "超过 1000 个字符. 跳过此条目...";
  // One character past the cap. Together with the rows of exactly 1000 characters in
  // FieldsAreTakenAsWritten it fixes the limit from both sides.
  const std::string chars_1001(1001, 'x');
  // Parts are checked in the order date, condition, high, low, wind direction, wind level, and the
  // first bad one ends the entry. The cap is on characters of joined text: 1001 times 晴 is 3003
  // bytes and fails for its 1001 characters, while 500 nodes of "ab" plus "c" make 500 * 2 + 1 =
  // 1001, though no single node is long.
  const Case cases[] = {
      {"no h1", with([](Day& d) { d.h1 = ""; }), error + "这一天没有日期（h1）. 跳过此条目..."},
      {"no p.wea", with([](Day& d) { d.wea = "<p class=\"weather\">晴</p>"; }),
       error + "这一天没有天气（p.wea）. 跳过此条目..."},
      {"first missing part is reported", with([](Day& d) { d.h1 = d.wea = ""; }),
       error + "这一天没有日期（h1）. 跳过此条目..."},
      {"tem holds i but no span", with([](Day& d) { d.tem = "<p class=\"tem\">7/<i>-3℃</i></p>"; }),
       error + "这一天没有最高气温（p.tem span）；傍晚以后网站不再给出今天的最高气温，属正常情况. "
               "跳过此条目..."},
      {"tem holds span but no i",
       with([](Day& d) { d.tem = "<p class=\"tem\"><span>7</span></p>"; }),
       error + "这一天没有最低气温（p.tem i）. 跳过此条目..."},
      {"no wind span", with([](Day& d) { d.win = "<p class=\"win\"><i>3级</i></p>"; }),
       error + "这一天没有风向（p.win em span）. 跳过此条目..."},
      {"wind span without title",
       with([](Day& d) { d.win = "<p class=\"win\"><em><span></span></em><i>3级</i></p>"; }),
       error + "这一天没有风向（p.win em span 的 title 属性）. 跳过此条目..."},
      {"no wind level",
       with([](Day& d) { d.win = "<p class=\"win\"><em><span title=\"北风\"></span></em></p>"; }),
       error + "这一天没有风力（p.win i）. 跳过此条目..."},
      // A field is capped, so that text nested entries share is not
      // printed again for every entry around it.
      {"h1 over the cap", with([&](Day& d) { d.h1 = "<h1>" + chars_1001 + "</h1>"; }),
       error + "这一天的日期（h1）" + over_cap},
      {"cap counts characters, not bytes",
       with([&](Day& d) { d.wea = "<p class=\"wea\">" + repeat("晴", 1001) + "</p>"; }),
       error + "这一天的天气（p.wea）" + over_cap},
      {"cap counts the joined text nodes",
       with([&](Day& d) { d.h1 = "<h1>" + repeat("<b>ab</b>", 500) + "c</h1>"; }),
       error + "这一天的日期（h1）" + over_cap},
      {"long low temperature", with([&](Day& d) {
         d.tem = "<p class=\"tem\"><span>7</span><i>" + chars_1001 + "</i></p>";
       }),
       error + "这一天的最低气温（p.tem i）" + over_cap},
      {"long title", with([&](Day& d) {
         d.win =
             "<p class=\"win\"><em><span title=\"" + chars_1001 + "\"></span></em><i>3级</i></p>";
       }),
       error + "这一天的风向（p.win em span 的 title 属性）" + over_cap},
      {"long wind level", with([&](Day& d) {
         d.win =
             "<p class=\"win\"><em><span title=\"北风\"></span></em><i>" + chars_1001 + "</i></p>";
       }),
       error + "这一天的风力（p.win i）" + over_cap},
      {"a long part before a missing one is reported first", with([&](Day& d) {
         // The date is too long and the condition is missing. The date comes first in the order of
         // checks, so only its message appears.
         d.h1 = "<h1>" + chars_1001 + "</h1>";
         d.wea = "";
       }),
       error + "这一天的日期（h1）" + over_cap},
      {"a missing part before a long one is reported first",
       with([&](Day& d) { d.tem = "<p class=\"tem\"><i>" + chars_1001 + "</i></p>"; }),
       error + "这一天没有最高气温（p.tem span）；傍晚以后网站不再给出今天的最高气温，属正常情况. "
               "跳过此条目..."},
      {"h1 of white space", with([](Day& d) { d.h1 = "<h1> \t\u3000</h1>"; }), incomplete},
      {"empty condition", with([](Day& d) { d.wea = "<p class=\"wea\"></p>"; }), incomplete},
      {"empty title", with([](Day& d) {
         // The title exists but is empty, so this counts as incomplete information. Without the
         // attribute the entry would get the error that names the title.
         d.win = "<p class=\"win\"><em><span title=\"\"></span></em><i>3级</i></p>";
       }),
       incomplete},
      {"empty wind level", with([](Day& d) {
         // The i element is present with no text, which is again incomplete rather than an error
         // about a missing part.
         d.win = "<p class=\"win\"><em><span title=\"北风\"></span></em><i></i></p>";
       }),
       incomplete},
  };
  for (const Case& c : cases) {
    // The good day comes second, so a failure that ended the walk would lose its line and its
    // forecast.
    const Extraction result = extract(page({c.broken, Day()}));
    EXPECT_EQ(result.report, (std::vector<std::string>{c.message, success})) << c.name;
    EXPECT_EQ(result.forecasts.size(), 1u) << c.name;
  }
}

// The entry cases the end-to-end tests run whole: each between two good
// entries, reported as the run prints it, and kept as the file has it.
TEST(ExtractForecastsTest, EntryCasesBetweenGoodEntries) {
  // Two distinct days surround each case, so a lost, doubled or reordered neighbour shows in the
  // comparison.
  const std::vector<test::Day> days = test::numbered_days(2);
  for (const test::EntryCase& c : test::kEntryCases) {
    const Extraction result =
        extract(test::forecast_page({days[0].entry(), c.entry, days[1].entry()}));
    EXPECT_EQ(result.report,
              (std::vector<std::string>{days[0].success_line(), c.report, days[1].success_line()}))
        << c.name;
    // Builds the whole expected file. An empty file_line in the case means the entry is reported
    // but adds no line to the file.
    std::string file = "[天气预报]\n" + days[0].file_line() + "\n";
    if (!c.file_line.empty()) file += c.file_line + "\n";
    file += days[1].file_line() + "\n";
    EXPECT_EQ(format_forecast_file(result.forecasts, "\n"), file) << c.name;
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
  // The expected fields are date, condition, high/low, wind direction and wind level. The slash is
  // put in by the extraction: the row with empty span and i has no slash in its page and still
  // gives "/". Element text is trimmed node by node before joining, so "a" and " b " give "ab",
  // while a title keeps its outer spaces.
  const Case cases[] = {
      {"title keeps its spaces",
       with([](Day& d) {
         d.win = "<p class=\"win\"><em><span title=\" 北 风 \"></span></em><i>3级</i></p>";
       }),
       {"16日", "晴", "7/-3℃", " 北 风 ", "3级"}},
      {"first of two wind spans",
       with([](Day& d) {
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
         // The leading space stays, CR LF with the two spaces after it becomes one space, and the
         // final line feed becomes one too, which gives " 北 风 ".
         d.win = "<p class=\"win\"><em><span title=\" 北\r\n  风\n\"></span></em><i>3级</i></p>";
       }),
       {"16日", "晴", "7/-3℃", " 北 风 ", "3级"}},
      {"wind level with a next-line character",
       with([](Day& d) {
         // U+0085 and U+2028 count as line breaks just as a line feed does, so each turns into a
         // plain space.
         d.win =
             "<p class=\"win\"><em><span "
             "title=\"北风\"></span></em><i>3级\u0085转\u20284级</i></p>";
       }),
       {"16日", "晴", "7/-3℃", "北风", "3级 转 4级"}},
      {"a field of exactly 1000 characters is taken",
       with([](Day& d) { d.wea = "<p class=\"wea\">" + repeat("晴", 1000) + "</p>"; }),
       {"16日", repeat("晴", 1000), "7/-3℃", "北风", "3级"}},
      {"a title of exactly 1000 characters is taken",
       with([](Day& d) {
         // Titles are attribute values rather than element text, so their limit gets a row of its
         // own.
         d.win = "<p class=\"win\"><em><span title=\"" + repeat("风", 1000) +
                 "\"></span></em><i>3级</i></p>";
       }),
       {"16日", "晴", "7/-3℃", repeat("风", 1000), "3级"}},
      // A control character would drive the terminal that shows the report
      // or the file: each becomes U+FFFD, in every field.
      {"window title sequence in the date",
       with([](Day& d) { d.h1 = "<h1>16日&#27;]0;owned&#7;</h1>"; }),
       {"16日\uFFFD]0;owned\uFFFD", "晴", "7/-3℃", "北风", "3级"}},
      {"hidden text in the condition, written raw",
       with([](Day& d) { d.wea = "<p class=\"wea\">\x1B[8m晴\x1B[0m</p>"; }),
       {"16日", "\uFFFD[8m晴\uFFFD[0m", "7/-3℃", "北风", "3级"}},
      {"clipboard write in the title",
       with([](Day& d) {
         // The references are decoded to ESC and BEL before the clean-up, so replacing only raw
         // control characters would miss them. The printable rest of the sequence stays as
         // harmless text.
         d.win =
             "<p class=\"win\"><em><span title=\"&#x1b;]52;c;ZXZpbA==&#x7;北风\"></span>"
             "</em><i>3级</i></p>";
       }),
       {"16日", "晴", "7/-3℃", "\uFFFD]52;c;ZXZpbA==\uFFFD北风", "3级"}},
      {"SOH, DEL and information separators in the temperature",
       with([](Day& d) {
         // The literal is split after \x01 because a hex escape takes every hex digit that follows
         // it: joined, it would read as \x017.
         d.tem =
             "<p class=\"tem\"><span>\x01"
             "7\x7F</span><i>\x1C-3℃</i></p>";
       }),
       {"16日", "晴",
        "\uFFFD"
        "7\uFFFD/\uFFFD-3℃",
        "北风", "3级"}},
      {"C1 controls, raw and as a reference HTML leaves alone",
       with([](Day& d) {
         // The HTML rules map most references from 0x80 to 0x9F to windows-1252 characters, but
         // have no mapping for 0x81. It stays a control character and is replaced, whereas &#x9b;
         // in a later row becomes U+203A and is kept.
         d.win = "<p class=\"win\"><em><span title=\"北风\"></span></em><i>3\u009B级&#x81;</i></p>";
       }),
       {"16日", "晴", "7/-3℃", "北风", "3\uFFFD级\uFFFD"}},
      // Bidirectional controls reorder what a line shows ("7/-3" as "3-/7").
      {"bidirectional override and isolate in the date, as references",
       with([](Day& d) { d.h1 = "<h1>16日&#x202E;&#x2066;</h1>"; }),
       {"16日\uFFFD\uFFFD", "晴", "7/-3℃", "北风", "3级"}},
      {"bidirectional embedding and pop in the condition, raw",
       with([](Day& d) { d.wea = "<p class=\"wea\">\u202B晴\u202C</p>"; }),
       {"16日", "\uFFFD晴\uFFFD", "7/-3℃", "北风", "3级"}},
      {"references 0x80-0x9F still mean windows-1252",
       with([](Day& d) { d.h1 = "<h1>&#x9b;16日&#128;&#x9F;</h1>"; }),
       {"\u203A16日\u20AC\u0178", "晴", "7/-3℃", "北风", "3级"}},
      {"white space without a break stays",
       with([](Day& d) { d.wea = "<p class=\"wea\">晴\t\u3000转 阴</p>"; }),
       {"16日", "晴\t\u3000转 阴", "7/-3℃", "北风", "3级"}},
  };
  for (const Case& c : cases) {
    // Comparing with a vector of one element also checks that exactly one forecast came out.
    EXPECT_EQ(extract(page({c.day})).forecasts, std::vector<Forecast>{c.expected}) << c.name;
  }
}

TEST(ExtractForecastsTest, OnlyDirectChildrenOfTheForecastListAreEntries) {
  const std::string day = Day().html();
  // Each page misses the pattern in one way: one class of the two, a div between list and entry,
  // an ol, or a class that merely begins with "sky". The skyline entry holds only a date, so
  // taking it for an entry would show up as an error line in the report.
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
  // The classes may stand in another order and among others, and the list needs no html or body
  // around it.
  EXPECT_EQ(extract("<ul class=\"lifeindex clearfix t\">" + day + "</ul>").report,
            std::vector<std::string>{success});
}

// An entry takes only parts that lie inside it, however the entries around
// it nest: the node just past an entry's subtree belongs to the entry around.
TEST(ExtractForecastsTest, NestedEntriesTakeOnlyTheirOwnParts) {
  // Leaves the ul and li open, so a row can nest further entries before rest or lacking_wea closes
  // them.
  const std::string start = "<ul class=\"t clearfix\"><li class=\"sky\">";
  const std::string rest = Day().wea + Day().tem + Day().win + "</li></ul>";
  const std::string lacking_wea = Day().tem + Day().win + "</li></ul>";
  const std::string no_wea = "处理过程中出现错误: 这一天没有天气（p.wea）. 跳过此条目...";
  // One set of other fields serves every row, because all the entries carry the same condition,
  // temperature and wind. Only the date differs.
  const auto success_with_date = [](const std::string& date) {
    return "成功获取: " + date + ", 晴, 7/-3℃, 北风, 3级";
  };
  struct Case {
    const char* name;
    std::string page;
    std::vector<std::string> report;
  };
  // The text of a nested entry becomes part of the date around it. In the first row entry 4 has
  // the text "4日7/-3℃3级", so entry 3 reads "3日4日7/-3℃3级". The wind direction never shows up in a
  // date, since it is an attribute. In the second row the outer entry has no condition of its own
  // and takes 晴 from the entry inside it.
  const Case cases[] = {
      // Each entry inside the "h1" of the one before; the innermost has no
      // "p.wea", and the one just after its subtree is the next entry out's.
      {"innermost of four nested in h1 lacks p.wea",
       start + "<h1>1日" + start + "<h1>2日" + start + "<h1>3日" + start + "<h1>4日</h1>" +
           lacking_wea + "</h1>" + rest + "</h1>" + rest + "</h1>" + rest,
       {success_with_date("1日2日3日4日7/-3℃3级晴7/-3℃3级晴7/-3℃3级"),
        success_with_date("2日3日4日7/-3℃3级晴7/-3℃3级"), success_with_date("3日4日7/-3℃3级"),
        no_wea}},
      {"outermost of two nested in h1 lacks p.wea",
       start + "<h1>1日" + start + "<h1>2日</h1>" + rest + "</h1>" + lacking_wea,
       {success_with_date("1日2日晴7/-3℃3级"), success_with_date("2日")}},
      {"first of two side by side lacks p.wea",
       "<ul class=\"t clearfix\"><li class=\"sky\"><h1>1日</h1>" + Day().tem + Day().win +
           "</li><li class=\"sky\"><h1>2日</h1>" + Day().wea + Day().tem + Day().win + "</li></ul>",
       {no_wea, success_with_date("2日")}},
  };
  for (const Case& c : cases) {
    const Extraction result = extract(c.page);
    EXPECT_EQ(result.report, c.report) << c.name;
    // Each row has at most three successes, so the limit of seven kept forecasts cannot make the
    // two counts differ.
    EXPECT_EQ(result.forecasts.size(),
              static_cast<std::size_t>(std::count_if(
                  c.report.begin(), c.report.end(),
                  [](const std::string& line) { return line.starts_with("成功获取"); })))
        << c.name;
  }
}

// Entries inside entries share their parts: each entry takes the first match
// below it, which may lie in an entry nested deeper. What the walk reports
// follows from that, and the report stays smaller than the page even when
// every entry's date holds the text of all the entries inside it.
TEST(ExtractForecastsTest, NestedEntriesAreReportedWithinBoundedOutput) {
  const std::string entry_start = "<ul class=\"t clearfix\"><li class=\"sky\">";
  const std::string rest_of_day = Day().wea + Day().tem + Day().win + "</li></ul>";
  constexpr int kEntries = 4000;

  // Incomplete entries, each inside the one before: none, nor any entry
  // nested in it, has a "p.wea".
  std::string incomplete;
  // No li or ul is closed, so every new entry lands inside the one before and the nesting goes
  // 4000 deep.
  for (int i = 0; i < kEntries; ++i) incomplete += entry_start + "<h1>1日</h1>";
  const std::vector<std::string> no_condition(
      kEntries, "处理过程中出现错误: 这一天没有天气（p.wea）. 跳过此条目...");
  EXPECT_EQ(extract(incomplete).report, no_condition);

  // Complete entries, each inside the "h1" of the one before: entry k's date
  // is "k日", then the text of entry k + 1 (its date, then "晴7/-3℃3级");
  // its other parts are the innermost entry's.
  std::string nested_in_h1;
  for (int k = 1; k <= kEntries; ++k)
    nested_in_h1 += entry_start + "<h1>" + std::to_string(k) + "日";
  // The first closing piece belongs to entry 4000 and the last to entry 1, so the innermost
  // entry's condition, temperature and wind come first in the page.
  for (int k = 1; k <= kEntries; ++k) nested_in_h1 += "</h1>" + rest_of_day;
  std::vector<std::string> expected(kEntries);
  std::string date;
  std::size_t characters = 0;
  // Works from the inside out because the date of entry k contains that of entry k + 1.
  for (int k = kEntries; k >= 1; --k) {
    const std::string own = std::to_string(k) + "日";
    date = own + (date.empty() ? "" : date + "晴7/-3℃3级");
    // Counts characters by hand, as size() would give bytes: the digits, one for 日, and eight for
    // "晴7/-3℃3级". Entry 4000 has 5 and each one further out adds 13, so entry 3924 reaches 5 + 76
    // * 13 = 993 and is the last to fit. Entry 3923 would have 1006.
    characters += std::to_string(k).size() + 1 + (k == kEntries ? 0 : 8);
    expected[k - 1] = characters <= 1000
                          ? "成功获取: " + date + ", 晴, 7/-3℃, 北风, 3级"
                          : "处理过程中出现错误: 这一天的日期（h1）超过 1000 个字符. 跳过此条目...";
    // Keeps the string from growing for entries that are too long anyway. The count is not reset,
    // so every entry further out stays above the cap.
    if (characters > 1000) date.clear();
  }
  const Extraction result = extract(nested_in_h1);
  EXPECT_EQ(result.report, expected);
  std::size_t printed = 0;
  // The extra one stands for the line break after each printed line.
  for (const std::string& line : result.report) printed += line.size() + 1;
  // Without the cap the dates would grow with the square of the depth, to roughly 100 million
  // characters for 4000 entries.
  EXPECT_LT(printed, nested_in_h1.size());
  ASSERT_EQ(result.forecasts.size(), 7u);
  const Forecast& first = result.forecasts.front();
  // The outer entries all fail, so the first forecast kept must belong to the first success line
  // in page order, that of entry 3924.
  EXPECT_EQ(*std::find_if(expected.begin(), expected.end(),
                          [](const std::string& line) { return line.starts_with("成功"); }),
            "成功获取: " + first.date + ", 晴, 7/-3℃, 北风, 3级");
}

}  // namespace
}  // namespace tianqi
