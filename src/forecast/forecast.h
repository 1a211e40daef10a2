#pragma once

#include <string>

namespace tianqi {

// One day's forecast as read from the page; all fields are UTF-8, at most
// about a thousand characters, and none holds a line break or a control
// character other than tab.
struct Forecast {
  std::string date;            // 日期
  std::string condition;       // 天气状况
  std::string temperature;     // 温度: "high/low", always holding one "/"
  std::string wind_direction;  // 风向
  std::string wind_level;      // 风力等级

  bool operator==(const Forecast&) const = default;
};

}  // namespace tianqi
