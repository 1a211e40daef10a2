#include "forecast_pages.h"

namespace tianqi::test {

std::string page_path(std::string_view code) { return "/weather/" + std::string(code) + ".shtml"; }

std::string html_escape(std::string_view text) {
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

std::string Day::entry() const {
  return "<li class=\"sky skyid lv2\">\n<h1>" + html_escape(date) +
         "</h1>\n<big class=\"png40 d01\"></big>\n<p title=\"" + html_escape(condition) +
         "\" class=\"wea\">" + html_escape(condition) + "</p>\n<p class=\"tem\">\n<span>" +
         html_escape(high) + "</span>/<i>" + html_escape(low) +
         "</i>\n</p>\n<p class=\"win\">\n<em>\n<span title=\"" + html_escape(wind_direction) +
         "\" class=\"SW\"></span>\n<span title=\"南风\" class=\"S\"></span>\n</em>\n<i>" +
         html_escape(wind_level) + "</i>\n</p>\n<div class=\"slid\"></div>\n</li>\n";
}

std::string Day::success_line() const {
  return "成功获取: " + date + ", " + condition + ", " + high + "/" + low + ", " + wind_direction +
         ", " + wind_level;
}

std::string Day::file_line() const {
  return date + " " + condition + " " + high + "/" + low + " " + wind_direction + " " + wind_level;
}

std::vector<Day> numbered_days(int count) {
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

std::string forecast_page(const std::vector<std::string>& entries) {
  std::string page =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>示例市天气</title>\n</head>\n<body>\n<div id=\"7d\" class=\"c7d\">\n"
      "<ul class=\"t clearfix\">\n";
  for (const std::string& e : entries) page += e;
  page += "</ul>\n</div>\n</body>\n</html>\n";
  return page;
}

}  // namespace tianqi::test
