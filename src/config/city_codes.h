#pragma once

// The codes 中国天气网 (www.weather.com.cn) gives the capitals of China's
// provincial-level divisions, and the names users write for them in place of
// the code: the Chinese name with or without 市, or its spelling in Latin
// letters in any case.

#include <optional>
#include <span>
#include <string_view>

namespace tianqi {

struct CityCode {
  std::string_view name;       // 北京
  std::string_view code;       // 101010100
  std::string_view spellings;  // the city's pinyin first, then other common spellings
};

// The 34 capitals, in the order of their codes.
std::span<const CityCode> capital_city_codes();

// The capital `written` names, or nullopt. White space, apostrophes and
// hyphens between Latin letters do not count ("Xi'an", "Hong Kong").
std::optional<CityCode> capital_named(std::string_view written);

}  // namespace tianqi
