#pragma once

// Fetching a city's forecast page and extracting its day entries.

#include <string>
#include <vector>

#include "forecast/forecast.h"
#include "forecast/forecast_extraction.h"
#include "http/http.h"

namespace tianqi {

struct ForecastRetrieval {
  std::vector<Forecast> forecasts;  // the first seven complete day entries
  http::Status status;              // what the site answered with
};

// Fetches `url` and extracts its day entries, reporting each on the console.
// A failed request throws.
ForecastRetrieval get_weather_forecast(const std::string& url);

}  // namespace tianqi
