#pragma once

// Day entries as the forecast site writes them, the pages that hold them,
// and the entry cases: entries with one piece of mark-up changed, with the
// line a run reports for each and the line it writes to the file. The unit
// tests check the extraction of each case, the end-to-end tests what a run
// prints and writes for it.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tianqi::test {

inline std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One day of a forecast page.
struct Day {
  std::string date;
  std::string condition;
  std::string high;
  std::string low;
  std::string wind_direction;
  std::string wind_level;

  // An "li.sky" element, laid out as the site lays it out.
  std::string entry() const {
    return "<li class=\"sky skyid lv2\">\n<h1>" + html_escape(date) +
           "</h1>\n<big class=\"png40 d01\"></big>\n<p title=\"" + html_escape(condition) +
           "\" class=\"wea\">" + html_escape(condition) + "</p>\n<p class=\"tem\">\n<span>" +
           html_escape(high) + "</span>/<i>" + html_escape(low) +
           "</i>\n</p>\n<p class=\"win\">\n<em>\n<span title=\"" + html_escape(wind_direction) +
           "\" class=\"SW\"></span>\n<span title=\"南风\" class=\"S\"></span>\n</em>\n<i>" +
           html_escape(wind_level) + "</i>\n</p>\n<div class=\"slid\"></div>\n</li>\n";
  }
  // The report line of the entry.
  std::string success_line() const {
    return "成功获取: " + date + ", " + condition + ", " + high + "/" + low + ", " +
           wind_direction + ", " + wind_level;
  }
  // The line in the forecast file.
  std::string file_line() const {
    return date + " " + condition + " " + high + "/" + low + " " + wind_direction + " " +
           wind_level;
  }
};

// Distinct complete days.
inline std::vector<Day> numbered_days(int count) {
  static const char* const conditions[] = {"晴", "多云", "阴", "小雨", "中雪", "雷阵雨"};
  static const char* const directions[] = {"北风", "东北风", "东风", "南风", "西风"};
  std::vector<Day> days;
  for (int i = 1; i <= count; ++i) {
    days.push_back({std::to_string(i) + "日", conditions[i % 6], std::to_string(10 + i),
                    std::to_string(i - 5) + "℃", directions[i % 5],
                    std::to_string(i % 4 + 1) + "级"});
  }
  return days;
}

// A page laid out as the site's, holding `entries` in its forecast list.
inline std::string forecast_page(const std::vector<std::string>& entries) {
  std::string page =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>示例市天气</title>\n</head>\n<body>\n<div id=\"7d\" class=\"c7d\">\n"
      "<ul class=\"t clearfix\">\n";
  for (const std::string& e : entries) page += e;
  page += "</ul>\n</div>\n</body>\n</html>\n";
  return page;
}

// The entry of a complete day with one piece of mark-up replaced.
inline std::string altered(std::string_view from, std::string_view to) {
  const Day day{"9日", "阵雨", "12", "5℃", "东南风", "2级"};
  std::string entry = day.entry();
  const std::size_t at = entry.find(from);
  if (at == std::string::npos) throw std::logic_error("no \"" + std::string(from) + "\" in entry");
  return entry.replace(at, from.size(), to);
}

inline const std::string kIncompleteEntry = "未能找到所有必要信息，跳过此条目...";

// The report line of an entry abandoned because of `what`.
inline std::string abandoned(const std::string& what) {
  return "处理过程中出现错误: " + what + ". 跳过此条目...";
}

struct EntryCase {
  const char* name;
  std::string entry;
  std::string report;          // the line reported for the entry
  std::string file_line = {};  // empty for an entry that is skipped
};

inline const EntryCase kEntryCases[] = {
    {"no_h1", altered("<h1>9日</h1>", ""), abandoned("这一天没有日期（h1）")},
    {"blank_h1", altered("<h1>9日</h1>", "<h1> \t\n </h1>"), kIncompleteEntry},
    {"unicode_blank_h1", altered("<h1>9日</h1>", "<h1>&nbsp;\u3000</h1>"), kIncompleteEntry},
    {"no_condition", altered("<p title=\"阵雨\" class=\"wea\">阵雨</p>", ""),
     abandoned("这一天没有天气（p.wea）")},
    {"empty_condition", altered(">阵雨</p>", "></p>"), kIncompleteEntry},
    {"temperature_without_span", altered("<span>12</span>/", "/"),
     abandoned("这一天没有最高气温（p.tem span）；傍晚以后网站不再给出今天的最高气温，属正常情况")},
    {"temperature_without_i", altered("/<i>5℃</i>", "/"),
     abandoned("这一天没有最低气温（p.tem i）")},
    {"no_wind_em", altered("<em>", "<b>"), abandoned("这一天没有风向（p.win em span）")},
    {"first_wind_span_without_title",
     altered("<span title=\"东南风\" class=\"SW\">", "<span class=\"SW\">"),
     abandoned("这一天没有风向（p.win em span 的 title 属性）")},
    {"empty_wind_title", altered("title=\"东南风\"", "title=\"\""), kIncompleteEntry},
    {"no_wind_level", altered("<i>2级</i>", ""), abandoned("这一天没有风力（p.win i）")},
    {"blank_wind_level", altered("<i>2级</i>", "<i>  </i>"), kIncompleteEntry},
    // Two empty temperature parts still make "/", which is not checked.
    {"empty_temperature", altered("<span>12</span>/<i>5℃</i>", "<span></span>/<i></i>"),
     "成功获取: 9日, 阵雨, /, 东南风, 2级", "9日 阵雨 / 东南风 2级"},
    // A record stays one line: each run of white space holding a line break
    // becomes one space, in every field.
    {"date_over_two_lines", altered("<h1>9日</h1>", "<h1>9日\n    （今天）</h1>"),
     "成功获取: 9日 （今天）, 阵雨, 12/5℃, 东南风, 2级", "9日 （今天） 阵雨 12/5℃ 东南风 2级"},
    {"condition_with_crlf", altered(">阵雨</p>", ">小雨\r\n转阴</p>"),
     "成功获取: 9日, 小雨 转阴, 12/5℃, 东南风, 2级", "9日 小雨 转阴 12/5℃ 东南风 2级"},
    {"temperature_parts_over_lines",
     altered("<span>12</span>/<i>5℃</i>", "<span>1\r2</span>/<i>5\v \f℃</i>"),
     "成功获取: 9日, 阵雨, 1 2/5 ℃, 东南风, 2级", "9日 阵雨 1 2/5 ℃ 东南风 2级"},
    {"title_over_two_lines", altered("title=\"东南风\"", "title=\"\n东南风\n      转南风 \""),
     "成功获取: 9日, 阵雨, 12/5℃,  东南风 转南风 , 2级", "9日 阵雨 12/5℃  东南风 转南风  2级"},
    {"wind_level_unicode_breaks", altered("<i>2级</i>", "<i>2级\u2028转\u0085\u20293级</i>"),
     "成功获取: 9日, 阵雨, 12/5℃, 东南风, 2级 转 3级", "9日 阵雨 12/5℃ 东南风 2级 转 3级"},
    // Hostile pages: a field longer than 1000 characters skips its entry.
    {"date_over_the_field_cap", altered("<h1>9日</h1>", "<h1>" + std::string(1001, '9') + "</h1>"),
     abandoned("这一天的日期（h1）超过 1000 个字符")},
    {"title_over_the_field_cap",
     altered("title=\"东南风\"", "title=\"" + std::string(1001, 'S') + "\""),
     abandoned("这一天的风向（p.win em span 的 title 属性）超过 1000 个字符")},
    {"title_at_the_field_cap",
     altered("title=\"东南风\"", "title=\"" + std::string(1000, 'S') + "\""),
     "成功获取: 9日, 阵雨, 12/5℃, " + std::string(1000, 'S') + ", 2级",
     "9日 阵雨 12/5℃ " + std::string(1000, 'S') + " 2级"},
};

}  // namespace tianqi::test
