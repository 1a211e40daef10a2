#pragma once

// Picking the day entries out of a forecast page: where each part of an
// entry lies, and the records and report lines made from them.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "forecast.h"

namespace tianqi {

// The most days a run keeps.
inline constexpr size_t max_forecast_days = 7;

// The day entries of a page.
inline constexpr std::string_view day_entry_selector = "ul.t.clearfix > li.sky";

// A part of a day entry and the selector that finds it under the entry. A
// part is the text of the element found, or its `attribute` when one is
// named. The parts of one `step` are all looked up before any is read, and
// the steps run in order, so the first part an entry lacks is the one named.
struct EntryPart {
  enum Field { date, condition, temperature_high, temperature_low, wind_direction, wind_level };
  Field field;
  std::string_view selector;
  int step;
  std::string_view attribute = {};
};

inline constexpr EntryPart entry_parts[] = {
    {EntryPart::date, "h1", 1},
    {EntryPart::condition, "p.wea", 2},
    {EntryPart::temperature_high, "p.tem span", 3},
    {EntryPart::temperature_low, "p.tem i", 3},
    {EntryPart::wind_direction, "p.win em span", 4, "title"},
    {EntryPart::wind_level, "p.win i", 5},
};

// Receives the report line of each day entry as it is processed.
using EntryReporter = std::function<void(std::string_view)>;

// Extracts the day entries of a decoded page (UTF-8), reporting each, and
// returns the first seven complete ones in page order. The page's tree keeps
// the text, so a caller done with it hands it over.
std::vector<Forecast> extract_forecasts(std::string page, const EntryReporter& report);

}  // namespace tianqi
