#pragma once

// Picking the day entries out of a forecast page: where each part of an
// entry lies, and the records and report lines made from them.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "forecast/forecast.h"

namespace tianqi {

// The most days a run keeps.
inline constexpr size_t max_forecast_days = 7;

// The day entries of a page.
inline constexpr std::string_view day_entry_selector = "ul.t.clearfix > li.sky";

// A part of a day entry, its name in the user's words, and the selector that
// finds it under the entry. A part is the text of the element found, or its
// `attribute` when one is named. The parts of one `step` are all looked up
// before any is read, and the steps run in order, so the first part an entry
// lacks is the one named. `when_missing` says why a part may be missing for a
// reason that is no fault.
struct EntryPart {
  enum Field { date, condition, temperature_high, temperature_low, wind_direction, wind_level };
  Field field;
  std::string_view name;
  std::string_view selector;
  int step;
  std::string_view attribute = {};
  std::string_view when_missing = {};
};

inline constexpr EntryPart entry_parts[] = {
    {EntryPart::date, "日期", "h1", 1},
    {EntryPart::condition, "天气", "p.wea", 2},
    // After about 18:00 the site drops today's high: the evening page's first entry lacks it.
    {EntryPart::temperature_high,
     "最高气温",
     "p.tem span",
     3,
     {},
     "傍晚以后网站不再给出今天的最高气温，属正常情况"},
    {EntryPart::temperature_low, "最低气温", "p.tem i", 3},
    {EntryPart::wind_direction, "风向", "p.win em span", 4, "title"},
    {EntryPart::wind_level, "风力", "p.win i", 5},
};

// Receives the report line of each day entry as it is processed.
using EntryReporter = std::function<void(std::string_view)>;

// Extracts the day entries of a decoded page (UTF-8), reporting each, and
// returns the first seven complete ones in page order. The page's tree keeps
// the text, so a caller done with it hands it over.
std::vector<Forecast> extract_forecasts(std::string page, const EntryReporter& report);

}  // namespace tianqi
