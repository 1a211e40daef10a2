/*
 * Checks the text format_forecast_file builds: a header, then one line per day with the fields
 * separated by single spaces, each line closed by the given terminator.
 */
#include "forecast/forecast_file.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tianqi {
namespace {

TEST(FormatForecastFileTest, HeaderThenOneLinePerDayEachEndedByTheTerminator) {
  // The second day shows that fields go in unchanged: the outer spaces of " 东 风 " add to the
  // separators, giving two spaces on each side.
  const std::vector<Forecast> days = {
      {"16日（今天）", "多云", "7/-3℃", "西南风", "<3级"},
      {"a b", "c", "/", " 东 风 ", "d"},
  };
  struct Case {
    std::string_view line_end;
    std::string two_days;
    std::string no_day;
  };
  const Case cases[] = {
      {"\n",
       "[天气预报]\n"
       "16日（今天） 多云 7/-3℃ 西南风 <3级\n"
       "a b c /  东 风  d\n",
       "[天气预报]\n"},
      {"\r\n",
       "[天气预报]\r\n"
       "16日（今天） 多云 7/-3℃ 西南风 <3级\r\n"
       "a b c /  东 风  d\r\n",
       "[天气预报]\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_forecast_file(days, c.line_end), c.two_days);
    EXPECT_EQ(format_forecast_file({}, c.line_end), c.no_day);
  }
}

// The file holds the header and seven days at most, whatever it is handed.
TEST(FormatForecastFileTest, AtMostEightLines) {
  for (const std::size_t days : {std::size_t{6}, std::size_t{7}, std::size_t{8}, std::size_t{30}}) {
    const std::vector<Forecast> forecasts(days, {"16日", "晴", "7/-3℃", "北风", "3级"});
    const std::string text = format_forecast_file(forecasts, "\n");
    // Terminators are counted, and the header is one of them: 6 days give 7 lines, 7 give 8, and 8
    // or 30 still give 8.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::min<std::ptrdiff_t>(days + 1, 8))
        << days;
  }
}

}  // namespace
}  // namespace tianqi
