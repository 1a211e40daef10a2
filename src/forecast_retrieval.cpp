#include "forecast_retrieval.h"

#include <stdexcept>
#include <utility>

#include "encoding/chain.h"
#include "html/document.h"
#include "html/selector.h"
#include "html/text.h"
#include "platform/console.h"
#include "platform/http_client.h"
#include "white_space.h"

namespace tianqi {
namespace {

// A part of a day entry that the page does not have.
class MissingPart : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct PageSelectors {
  html::Selector days = html::Selector::parse("ul.t.clearfix > li.sky");
  html::Selector date = html::Selector::parse("h1");
  html::Selector condition = html::Selector::parse("p.wea");
  html::Selector temperature_high = html::Selector::parse("p.tem span");
  html::Selector temperature_low = html::Selector::parse("p.tem i");
  html::Selector wind_direction = html::Selector::parse("p.win em span");
  html::Selector wind_level = html::Selector::parse("p.win i");
};

const PageSelectors& page_selectors() {
  static const PageSelectors selectors;
  return selectors;
}

html::ElementRef require(html::ElementRef day, const html::Selector& selector, const char* text) {
  if (auto found = html::select_first(day, selector)) return *found;
  throw MissingPart(std::string("no element matches \"") + text + "\"");
}

// A record is one line of the report and of the file, so a field never holds
// a line break: pretty-printed mark-up ("<h1>9日\n    （今天）</h1>") gives
// "9日 （今天）".
std::string field(std::string text) { return white_space::fold_line_breaks(std::move(text)); }

Forecast read_day(html::ElementRef day) {
  const PageSelectors& select = page_selectors();
  Forecast forecast;
  forecast.date = field(html::element_text(require(day, select.date, "h1")));
  forecast.condition = field(html::element_text(require(day, select.condition, "p.wea")));
  const auto high = require(day, select.temperature_high, "p.tem span");
  const auto low = require(day, select.temperature_low, "p.tem i");
  forecast.temperature = field(html::element_text(high) + "/" + html::element_text(low));
  const auto title = require(day, select.wind_direction, "p.win em span").attribute("title");
  if (!title) throw MissingPart("\"p.win em span\" has no \"title\" attribute");
  forecast.wind_direction = field(std::string(*title));
  forecast.wind_level = field(html::element_text(require(day, select.wind_level, "p.win i")));
  return forecast;
}

}  // namespace

std::vector<Forecast> extract_forecasts(std::string page, const EntryReporter& report) {
  const html::Document document = html::Document::parse(std::move(page));
  std::vector<Forecast> forecasts;
  for (const html::ElementRef day : html::select_all(document, page_selectors().days)) {
    Forecast forecast;
    try {
      forecast = read_day(day);
    } catch (const MissingPart& error) {
      report(std::string("处理过程中出现错误: ") + error.what() + ". 跳过此条目...");
      continue;
    }
    if (forecast.date.empty() || forecast.condition.empty() || forecast.wind_direction.empty() ||
        forecast.wind_level.empty()) {
      report("未能找到所有必要信息，跳过此条目...");
      continue;
    }
    report("成功获取: " + forecast.date + ", " + forecast.condition + ", " + forecast.temperature +
           ", " + forecast.wind_direction + ", " + forecast.wind_level);
    // Every entry is still reported; only the first seven are kept.
    if (forecasts.size() < max_forecast_days) forecasts.push_back(std::move(forecast));
  }
  return forecasts;
}

std::vector<Forecast> get_weather_forecast(const std::string& url) {
  http::Status status;
  return get_weather_forecast(url, status);
}

std::vector<Forecast> get_weather_forecast(const std::string& url, http::Status& status) {
  http::Response response = http::get(url);
  status = std::move(response.status);
  // A UTF-8 body becomes the text itself, and the text the tree's; other
  // bytes go before the tree is built, so a large page is not held three
  // times over at the peak.
  std::string page = encoding::decode_document(std::move(response.body));
  return extract_forecasts(std::move(page), console::print_line);
}

}  // namespace tianqi
