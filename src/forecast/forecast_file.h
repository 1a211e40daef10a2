#pragma once

// The forecast text file: a header line, then one line per day.

#include <string>
#include <string_view>
#include <vector>

#include "file_replace/replace_sequence.h"
#include "forecast/forecast.h"

namespace tianqi {

inline constexpr char forecast_file_name[] = "天气.txt";

// The file's bytes: UTF-8 without byte-order mark, fields joined by single
// spaces and written unescaped, every line ended by `line_end` (the system's
// own terminator in a run). At most eight lines: the header and the first
// max_forecast_days days.
std::string format_forecast_file(const std::vector<Forecast>& forecasts, std::string_view line_end);

// Replaces `path` with the formatted forecasts; the old file survives any
// failure. What the run should also say on standard error (a file a stopped
// run left half written, put back; a copy beside it not used) is told to
// `tell` as it happens.
void write_forecast_file(const std::string& path, const std::vector<Forecast>& forecasts,
                         std::string_view line_end, const file_replace::NoteSink& tell = {});

}  // namespace tianqi
