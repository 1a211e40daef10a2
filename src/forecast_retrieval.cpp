#include "forecast_retrieval.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "control_characters.h"
#include "encoding/chain.h"
#include "html/document.h"
#include "html/selector.h"
#include "html/text.h"
#include "platform/console.h"
#include "platform/http_client.h"
#include "utf8.h"
#include "white_space.h"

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

// One page's day entries and the look-ups their fields need. Entries side by
// side are read by walking each one's subtree, which together is the page at
// most. Entries nested in one another would make those walks cover the
// deeper entries again for each entry around them, so when the walks would
// cost more than the page's size, each field selector is matched once over
// the whole page and the text of the elements is read through an index.
class PageReader {
 public:
  explicit PageReader(const html::Document& document)
      : days_(html::select_all(document, page_selectors().days)) {
    if (walks_exceed(document.nodes().size())) indexes_.emplace(document);
  }

  const std::vector<html::ElementRef>& days() const { return days_; }

  // The steps run in field order, so the first part missing is the one named.
  Forecast read_day(html::ElementRef day) const {
    const PageSelectors& select = page_selectors();
    Forecast forecast;
    forecast.date = text(require(day, select.date, &Indexes::date, "h1"), "h1");
    forecast.condition =
        text(require(day, select.condition, &Indexes::condition, "p.wea"), "p.wea");
    const auto high =
        require(day, select.temperature_high, &Indexes::temperature_high, "p.tem span");
    const auto low = require(day, select.temperature_low, &Indexes::temperature_low, "p.tem i");
    forecast.temperature = text(high, "p.tem span") + "/" + text(low, "p.tem i");
    const auto title =
        require(day, select.wind_direction, &Indexes::wind_direction, "p.win em span")
            .attribute("title");
    if (!title) throw UnusablePart("\"p.win em span\" has no \"title\" attribute");
    if (too_long(*title)) {
      throw UnusablePart("the \"title\" of \"p.win em span\" is longer than " +
                         std::to_string(kMaxFieldCharacters) + " characters");
    }
    forecast.wind_direction = field(std::string(*title));
    forecast.wind_level =
        text(require(day, select.wind_level, &Indexes::wind_level, "p.win i"), "p.win i");
    return forecast;
  }

 private:
  struct Indexes {
    explicit Indexes(const html::Document& document)
        : date(document, page_selectors().date),
          condition(document, page_selectors().condition),
          temperature_high(document, page_selectors().temperature_high),
          temperature_low(document, page_selectors().temperature_low),
          wind_direction(document, page_selectors().wind_direction),
          wind_level(document, page_selectors().wind_level),
          texts(document) {}

    html::MatchIndex date;
    html::MatchIndex condition;
    html::MatchIndex temperature_high;
    html::MatchIndex temperature_low;
    html::MatchIndex wind_direction;
    html::MatchIndex wind_level;
    html::TextIndex texts;
  };

  // Whether walking every entry (its ancestors, to match the selectors'
  // outer steps, and its subtree) would visit more nodes than `budget`.
  // Stops counting there, so the check itself stays within the budget.
  bool walks_exceed(std::size_t budget) const {
    std::size_t visits = 0;
    for (const html::ElementRef day : days_) {
      const auto& nodes = day.document().nodes();
      visits += nodes[day.index()].end - day.index();
      for (std::uint32_t i = day.index(); i != 0 && visits <= budget; i = nodes[i].parent) ++visits;
      if (visits > budget) return true;
    }
    return false;
  }

  html::ElementRef require(html::ElementRef day, const html::Selector& selector,
                           html::MatchIndex Indexes::*index, const char* text) const {
    const std::optional<html::ElementRef> found =
        indexes_ ? ((*indexes_).*index).first_descendant(day) : html::select_first(day, selector);
    if (found) return *found;
    throw UnusablePart(std::string("no element matches \"") + text + "\"");
  }

  std::string text(html::ElementRef element, const char* selector) const {
    std::optional<std::string> text = indexes_
                                          ? indexes_->texts.text_up_to(element, kMaxFieldCharacters)
                                          : html::element_text_up_to(element, kMaxFieldCharacters);
    if (text) return field(std::move(*text));
    throw UnusablePart(std::string("the text of \"") + selector + "\" is longer than " +
                       std::to_string(kMaxFieldCharacters) + " characters");
  }

  static bool too_long(std::string_view text) {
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
  std::optional<Indexes> indexes_;  // only for entries that nest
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
