#pragma once

// The fake forecast site's pages: where a city's page lies and pages built
// with the structure of the real site.

#include <string>
#include <string_view>
#include <vector>

namespace tianqi::test {

inline constexpr const char* kSiteHost = FORECAST_SITE_HOST;
inline constexpr const char* kCode = "101010100";

std::string page_path(std::string_view code);  // "/weather/CODE.shtml"

// One day of a forecast page.
struct Day {
  std::string date;
  std::string condition;
  std::string high;
  std::string low;
  std::string wind_direction;
  std::string wind_level;

  std::string entry() const;         // an "li.sky" element
  std::string success_line() const;  // "成功获取: ..."
  std::string file_line() const;     // the line in the forecast file
};
std::vector<Day> numbered_days(int count);  // distinct complete days
std::string forecast_page(const std::vector<std::string>& entries);
std::string html_escape(std::string_view text);

}  // namespace tianqi::test
