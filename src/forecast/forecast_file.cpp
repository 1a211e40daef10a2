/*
 * Formats the forecasts into one string in memory, then passes that string on with the replace
 * steps made for the same path.
 */
#include "forecast/forecast_file.h"

#include <algorithm>
#include <span>

#include "forecast/forecast_extraction.h"

namespace tianqi {

std::string format_forecast_file(const std::vector<Forecast>& forecasts,
                                 std::string_view line_end) {
  std::string text = "[天气预报]";
  text += line_end;
  // Nine forecasts give min(9, 7) = 7 day lines and three give 3; first() must not be asked for
  // more elements than the span holds.
  const auto days = std::min(forecasts.size(), max_forecast_days);
  for (const Forecast& day : std::span(forecasts).first(days)) {
    for (const std::string* field :
         {&day.date, &day.condition, &day.temperature, &day.wind_direction, &day.wind_level}) {
      // Compares addresses, not contents, so an empty field still gets its separator.
      if (field != &day.date) text += ' ';
      text += *field;
    }
    text += line_end;
  }
  return text;
}

void write_forecast_file(const std::string& path, const std::vector<Forecast>& forecasts,
                         std::string_view line_end, const file_replace::NoteSink& tell) {
  file_replace::replace_file(path, format_forecast_file(forecasts, line_end),
                             *platform::make_replace_steps(path), tell);
}

}  // namespace tianqi
