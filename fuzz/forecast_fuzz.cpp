// Page bytes through decoding and the extraction of day entries, as a run
// takes them, with the report lines collected instead of printed. Checks what
// the forecast file and the console rely on: one line per record.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/chain.h"
#include "forecast/forecast_extraction.h"
#include "fuzz_check.h"
#include "text/utf8.h"
#include "text/white_space.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string page = tianqi::encoding::decode_document(std::string(bytes));

  size_t successes = 0;
  std::vector<std::string> report;
  const std::vector<tianqi::Forecast> forecasts =
      tianqi::extract_forecasts(std::move(page), [&](std::string_view line) {
        REQUIRE(tianqi::is_valid_utf8(line));
        REQUIRE(!tianqi::white_space::has_line_break(line));
        if (line.starts_with("成功获取: ")) ++successes;
        report.emplace_back(line);
      });

  REQUIRE(forecasts.size() == std::min(successes, tianqi::max_forecast_days));
  for (size_t i = 0; i < forecasts.size(); ++i) {
    const tianqi::Forecast& day = forecasts[i];
    REQUIRE(!day.date.empty() && !day.condition.empty() && !day.wind_direction.empty() &&
            !day.wind_level.empty());
    REQUIRE(day.temperature.find('/') != std::string::npos);
    for (const std::string* field :
         {&day.date, &day.condition, &day.temperature, &day.wind_direction, &day.wind_level}) {
      REQUIRE(!tianqi::white_space::has_line_break(*field));
    }
  }
  return 0;
}
