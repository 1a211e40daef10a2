/*
 * Builds the whole text in memory before the replace call, whose returned strings go to the caller
 * unchanged.
 */
#include "forecast_file.h"

#include "platform/file_replace.h"

namespace tianqi {

std::string format_forecast_file(const std::vector<Forecast>& forecasts,
                                 std::string_view line_end) {
  std::string text = "[天气预报]";
  text += line_end;
  // Sets no limit of its own: each forecast passed in becomes a line, and an empty vector leaves
  // the header alone.
  for (const Forecast& day : forecasts) {
    for (const std::string* field :
         {&day.date, &day.condition, &day.temperature, &day.wind_direction, &day.wind_level}) {
      // The pointer identifies the date field, so two fields with equal text are still separated.
      if (field != &day.date) text += ' ';
      text += *field;
    }
    text += line_end;
  }
  return text;
}

std::vector<std::string> write_forecast_file(const std::string& path,
                                             const std::vector<Forecast>& forecasts,
                                             std::string_view line_end) {
  return platform::replace_file(path, format_forecast_file(forecasts, line_end));
}

}  // namespace tianqi
