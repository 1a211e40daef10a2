/*
 * Finds a city's code in a fixed table from the name a user wrote, either in Chinese or in Latin
 * letters. The input is prepared in two ways, once without the city suffix and once as a folded
 * spelling, and the rows are tried in order until either form matches. The table is constant, so
 * nothing needs setting up before a look-up.
 */
#include "config/city_codes.h"

#include <string>

#include "text/ascii.h"

namespace tianqi {
namespace {

// Each code as five public lists of the site's codes agree on it.
constexpr CityCode kCapitals[] = {
    {"北京", "101010100", "beijing peking"},
    {"上海", "101020100", "shanghai"},
    {"天津", "101030100", "tianjin"},
    {"重庆", "101040100", "chongqing"},
    {"哈尔滨", "101050101", "haerbin harbin"},
    {"长春", "101060101", "changchun"},
    {"沈阳", "101070101", "shenyang"},
    {"呼和浩特", "101080101", "huhehaote hohhot"},
    {"石家庄", "101090101", "shijiazhuang"},
    {"太原", "101100101", "taiyuan"},
    {"西安", "101110101", "xian"},
    {"济南", "101120101", "jinan"},
    {"乌鲁木齐", "101130101", "wulumuqi urumqi"},
    {"拉萨", "101140101", "lasa lhasa"},
    {"西宁", "101150101", "xining"},
    {"兰州", "101160101", "lanzhou"},
    {"银川", "101170101", "yinchuan"},
    {"郑州", "101180101", "zhengzhou"},
    {"南京", "101190101", "nanjing"},
    {"武汉", "101200101", "wuhan"},
    {"杭州", "101210101", "hangzhou"},
    {"合肥", "101220101", "hefei"},
    {"福州", "101230101", "fuzhou"},
    {"南昌", "101240101", "nanchang"},
    {"长沙", "101250101", "changsha"},
    {"贵阳", "101260101", "guiyang"},
    {"成都", "101270101", "chengdu"},
    {"广州", "101280101", "guangzhou canton"},
    {"昆明", "101290101", "kunming"},
    {"南宁", "101300101", "nanning"},
    {"海口", "101310101", "haikou"},
    {"香港", "101320101", "xianggang hongkong"},
    {"澳门", "101330101", "aomen macau macao"},
    {"台北", "101340101", "taibei taipei"},
};

constexpr std::string_view kCitySuffix = "市";

// Latin letters folded to lower case, without what separates syllables.
std::string spelling_key(std::string_view written) {
  // "Xi'an" becomes "xian" and "Hong Kong" becomes "hongkong". Spellings in the table must be
  // written in this folded form, or no key can equal them.
  std::string key;
  for (const char c : written) {
    if (c == ' ' || c == '\t' || c == '\'' || c == '-') continue;
    key += ascii::to_lower(c);
  }
  return key;
}

bool has_spelling(const CityCode& city, std::string_view key) {
  // Spaces divide the spellings and only a whole word matches. For "beijing peking" and the key
  // "peking", the first word differs, the rest starts after the space, and the last word is
  // compared with no space left to find.
  std::string_view rest = city.spellings;
  while (!rest.empty()) {
    const size_t space = rest.find(' ');
    if (rest.substr(0, space) == key) return true;
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  return false;
}

}  // namespace

// The span refers to static storage, so it stays valid for the whole run.
std::span<const CityCode> capital_city_codes() { return kCapitals; }

std::optional<CityCode> capital_named(std::string_view written) {
  std::string_view name = written;
  // "北京市" is compared as "北京"; a name without the suffix is compared as written.
  if (name.ends_with(kCitySuffix)) name.remove_suffix(kCitySuffix.size());
  const std::string key = spelling_key(written);
  for (const CityCode& city : kCapitals) {
    if (city.name == name || (!key.empty() && has_spelling(city, key))) return city;
  }
  return std::nullopt;
}

}  // namespace tianqi
