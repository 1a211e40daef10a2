#include "forecast/forecast_extraction.h"

#include <cstddef>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "html/document.h"
#include "html/scoped_search.h"
#include "html/selector.h"
#include "text/control_characters.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace tianqi {
namespace {

// A part of a day entry that the page does not have, or has in a form no
// field takes: the entry is abandoned.
class UnusablePart : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A real field holds a few dozen characters. Text nested entries share
// would otherwise be printed once for every entry around it.
constexpr std::size_t kMaxFieldCharacters = 1000;

std::vector<html::Selector> part_selectors() {
  std::vector<html::Selector> selectors;
  for (const EntryPart& part : entry_parts)
    selectors.push_back(html::Selector::parse(part.selector));
  return selectors;
}

// What the report says of a part, in the user's words: "最高气温（p.tem span）".
std::string named(const EntryPart& part, std::string_view detail = {}) {
  return std::string(part.name) + "（" + std::string(part.selector) + std::string(detail) + "）";
}

std::string missing(const EntryPart& part, std::string_view detail = {}) {
  std::string message = "这一天没有" + named(part, detail);
  if (!part.when_missing.empty()) message += "；" + std::string(part.when_missing);
  return message;
}

std::string too_long(const EntryPart& part, std::string_view detail = {}) {
  return "这一天的" + named(part, detail) + "超过 " + std::to_string(kMaxFieldCharacters) +
         " 个字符";
}

// One page's day entries and the look-ups their fields need.
class PageReader {
 public:
  explicit PageReader(const html::Document& document)
      : days_(html::select_all(document, day_selector())),
        search_(document, part_selectors(), days_) {}

  const std::vector<html::ElementRef>& days() const { return days_; }

  Forecast read_day(html::ElementRef day) const {
    constexpr std::size_t kParts = std::size(entry_parts);
    std::string values[kParts];  // by field
    for (std::size_t first = 0; first < kParts;) {
      std::size_t end = first;
      std::optional<html::ElementRef> found[kParts];
      for (; end < kParts && entry_parts[end].step == entry_parts[first].step; ++end) {
        found[end] = search_.first_match(end, day);
        if (!found[end]) {
          throw UnusablePart(missing(entry_parts[end]));
        }
      }
      for (; first < end; ++first) {
        values[entry_parts[first].field] = value(entry_parts[first], *found[first]);
      }
    }
    return {std::move(values[EntryPart::date]), std::move(values[EntryPart::condition]),
            values[EntryPart::temperature_high] + "/" + values[EntryPart::temperature_low],
            std::move(values[EntryPart::wind_direction]), std::move(values[EntryPart::wind_level])};
  }

 private:
  static const html::Selector& day_selector() {
    static const html::Selector selector = html::Selector::parse(day_entry_selector);
    return selector;
  }

  std::string value(const EntryPart& part, html::ElementRef element) const {
    if (!part.attribute.empty()) {
      const std::optional<std::string_view> value = element.attribute(part.attribute);
      const std::string attribute = " 的 " + std::string(part.attribute) + " 属性";
      if (!value) throw UnusablePart(missing(part, attribute));
      if (over_cap(*value)) throw UnusablePart(too_long(part, attribute));
      return field(std::string(*value));
    }
    std::optional<std::string> text = search_.text_up_to(element, kMaxFieldCharacters);
    if (text) return field(std::move(*text));
    throw UnusablePart(too_long(part));
  }

  static bool over_cap(std::string_view text) {
    std::size_t characters = 0;
    for (const char c : text) {
      if (starts_utf8_character(c) && ++characters > kMaxFieldCharacters) {
        return true;
      }
    }
    return false;
  }

  // A record is one line of the report and of the file, so a field never
  // holds a line break: pretty-printed mark-up ("<h1>9日\n    （今天）</h1>")
  // gives "9日 （今天）". Nor does it hold a character a terminal would take
  // as a command.
  static std::string field(std::string text) {
    return replace_control_characters(white_space::fold_line_breaks(std::move(text)));
  }

  std::vector<html::ElementRef> days_;
  html::ScopedSearch search_;
};

}  // namespace

std::vector<Forecast> extract_forecasts(std::string page, const EntryReporter& report) {
  const html::Document document = html::Document::parse(std::move(page));
  const PageReader reader(document);
  std::vector<Forecast> forecasts;
  for (const html::ElementRef day : reader.days()) {
    Forecast forecast;
    try {
      forecast = reader.read_day(day);
    } catch (const UnusablePart& error) {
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

}  // namespace tianqi
