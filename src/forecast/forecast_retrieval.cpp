#include "forecast/forecast_retrieval.h"

#include <utility>

#include "console/console.h"
#include "encoding/chain.h"
#include "http/fetch.h"

namespace tianqi {

ForecastRetrieval get_weather_forecast(const std::string& url) {
  http::Response response = http::fetch(url);
  ForecastRetrieval retrieval;
  retrieval.status = std::move(response.status);
  // A UTF-8 body becomes the text itself, and the text the tree's; other
  // bytes go before the tree is built, so a large page is not held three
  // times over at the peak.
  std::string page = encoding::decode_document(std::move(response.body));
  retrieval.forecasts = extract_forecasts(std::move(page), console::print_line);
  return retrieval;
}

}  // namespace tianqi
