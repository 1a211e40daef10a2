#pragma once

// Fetching a city's forecast page and picking the day entries out of it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "forecast.h"
#include "http/http.h"

namespace tianqi {

// The most days a run keeps.
inline constexpr size_t max_forecast_days = 7;

// Receives the report line of each day entry as it is processed.
using EntryReporter = std::function<void(std::string_view)>;

// Extracts the day entries of a decoded page (UTF-8), reporting each, and
// returns the first seven complete ones in page order. The page's tree keeps
// the text, so a caller done with it hands it over.
std::vector<Forecast> extract_forecasts(std::string page, const EntryReporter& report);

// Fetches `url` and extracts its day entries, reporting each on the console.
// A failed request throws.
std::vector<Forecast> get_weather_forecast(const std::string& url);
// The same, also giving the status the site answered with.
std::vector<Forecast> get_weather_forecast(const std::string& url, http::Status& status);

}  // namespace tianqi
