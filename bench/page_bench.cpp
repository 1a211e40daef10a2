// The in-process cost of a run: decoding the fetched bytes, parsing the HTML
// and picking out the day entries, in whole and step by step, on the two
// sample pages and on a page of about 1 MiB; and extraction from the pages a
// hostile server may send (entries nested in one another, up to the body cap).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/chain.h"
#include "forecast/forecast_extraction.h"
#include "html/document.h"
#include "html/scoped_search.h"
#include "html/selector.h"
#include "html/text.h"
#include "support/test_files.h"

namespace {

using tianqi::test::data_file;

std::string_view between(std::string_view page, std::string_view from, std::string_view to) {
  const size_t begin = page.find(from);
  const size_t end = page.find(to, begin);
  if (begin == std::string_view::npos || end == std::string_view::npos) {
    throw std::runtime_error("sample page lacks the block from \"" + std::string(from) +
                             "\" to \"" + std::string(to) + "\"");
  }
  return page.substr(begin, end - begin);
}

// The sample page grown to at least `target` bytes by repeating what a real
// page has plenty of and the program must skip: the style and script blocks
// of the head and the navigation block at the top of the body. The single
// forecast list stays as it is.
std::string large_page(const std::string& sample, size_t target) {
  const std::string_view page = sample;
  const std::string_view head_block = between(page, "<style", "</head>");
  const std::string_view nav_block =
      between(page, "<div class=\"weather_li\">", "<div class=\"con today");
  const size_t head_end = page.find("</head>");
  const size_t nav_end = page.find("<div class=\"con today");
  const size_t copies =
      (target - std::min(target, page.size()) + head_block.size() + nav_block.size() - 1) /
      (head_block.size() + nav_block.size());

  std::string out;
  out.reserve(page.size() + copies * (head_block.size() + nav_block.size()));
  out += page.substr(0, head_end);
  for (size_t i = 0; i < copies; ++i) out += head_block;
  out += page.substr(head_end, nav_end - head_end);
  for (size_t i = 0; i < copies; ++i) out += nav_block;
  out += page.substr(nav_end);
  return out;
}

enum class Page { sample, gbk, large };

const std::string& page_bytes(Page page) {
  static const std::string sample = data_file("sample-7d.html");
  static const std::string gbk = data_file("sample-7d-gbk.html");
  static const std::string large = large_page(sample, 1 << 20);
  switch (page) {
    case Page::sample:
      return sample;
    case Page::gbk:
      return gbk;
    case Page::large:
      break;
  }
  return large;
}

const tianqi::EntryReporter discard = [](std::string_view) {};

// A benchmark that measures a page which yields no forecasts would measure the wrong thing.
bool yields_a_week(benchmark::State& state, const std::string& bytes) {
  const auto forecasts =
      tianqi::extract_forecasts(tianqi::encoding::decode_document(bytes), discard);
  if (forecasts.size() == tianqi::max_forecast_days) return true;
  state.SkipWithError(("page yields " + std::to_string(forecasts.size()) + " day entries").c_str());
  return false;
}

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Page faults are shown because first touches of memory are dear on some
// machines (a virtual machine with shadow paging): they explain a low figure
// better than the instruction count does.
class Counters {
 public:
  Counters() : faults_at_start_(minor_faults()) {}

  // Faults between these two calls (work done with the timing paused) are not counted.
  void pause() { paused_at_ = minor_faults(); }
  void resume() { excluded_ += minor_faults() - paused_at_; }

  void set(benchmark::State& state, size_t bytes) const {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["page_bytes"] = static_cast<double>(bytes);
    state.counters["faults"] =
        benchmark::Counter(static_cast<double>(minor_faults() - faults_at_start_ - excluded_),
                           benchmark::Counter::kAvgIterations);
  }

 private:
  long faults_at_start_;
  long paused_at_ = 0;
  long excluded_ = 0;
};

// A fresh copy of `text` for the code under test to take over; making it is
// not part of the measured work, so neither its time nor its faults count.
std::string untimed_copy(benchmark::State& state, Counters& counters, const std::string& text) {
  state.PauseTiming();
  counters.pause();
  std::string copy = text;
  counters.resume();
  state.ResumeTiming();
  return copy;
}

// What a run does with the body it fetched: bytes in, day entries out. The
// body is handed over, as a run hands it over; making it is the fetch's work,
// left out of the time and of the faults.
void decode_parse_extract(benchmark::State& state, Page page) {
  const std::string& bytes = page_bytes(page);
  if (!yields_a_week(state, bytes)) return;
  Counters counters;
  for (auto _ : state) {
    auto forecasts = tianqi::extract_forecasts(
        tianqi::encoding::decode_document(untimed_copy(state, counters, bytes)), discard);
    benchmark::DoNotOptimize(forecasts.data());
  }
  counters.set(state, bytes.size());
}

void decode(benchmark::State& state, Page page) {
  const std::string& bytes = page_bytes(page);
  const Counters counters;
  for (auto _ : state) {
    std::string text = tianqi::encoding::decode_document(bytes);
    benchmark::DoNotOptimize(text.data());
  }
  counters.set(state, bytes.size());
}

// Bytes per second here count the decoded UTF-8 text, the parser's input,
// which is handed over like the body above.
void parse(benchmark::State& state, Page page) {
  const std::string text = tianqi::encoding::decode_document(page_bytes(page));
  Counters counters;
  for (auto _ : state) {
    auto document = tianqi::html::Document::parse(untimed_copy(state, counters, text));
    benchmark::DoNotOptimize(document.nodes().data());
  }
  counters.set(state, text.size());
}

// Finding the day entries in a parsed document: the part of extraction that
// grows with the page (the fields of the seven entries cost the same on any).
void select_days(benchmark::State& state, Page page) {
  const std::string text = tianqi::encoding::decode_document(page_bytes(page));
  const auto document = tianqi::html::Document::parse(text);
  const auto selector = tianqi::html::Selector::parse("ul.t.clearfix > li.sky");
  const Counters counters;
  for (auto _ : state) {
    auto days = tianqi::html::select_all(document, selector);
    benchmark::DoNotOptimize(days.data());
  }
  counters.set(state, text.size());
}

// The look-ups of the day entries' parts in a parsed document, the two ways
// html::ScopedSearch may take: walking each entry (what it does on ordinary
// pages), or one pass over the page per selector plus one for the text
// before any look-up (what it does for entries that nest). A single pass
// matching all six selectors at once would cost between `select_days` (one
// selector over the page) and the second.
enum class Parts { as_chosen, indexed };

void find_parts(benchmark::State& state, Page page, Parts way) {
  const std::string text = tianqi::encoding::decode_document(page_bytes(page));
  const auto document = tianqi::html::Document::parse(text);
  const auto days = tianqi::html::select_all(document, tianqi::day_entry_selector);
  std::vector<tianqi::html::Selector> selectors;
  for (const auto& part : tianqi::entry_parts) {
    selectors.push_back(tianqi::html::Selector::parse(part.selector));
  }
  const Counters counters;
  for (auto _ : state) {
    size_t found = 0;
    if (way == Parts::as_chosen) {
      const tianqi::html::ScopedSearch search(document, selectors, days);
      for (const auto day : days) {
        for (size_t s = 0; s < selectors.size(); ++s) {
          if (const auto element = search.first_match(s, day)) {
            found += search.text_up_to(*element, 1000).value_or("").size();
          }
        }
      }
    } else {
      std::vector<tianqi::html::MatchIndex> indexes;
      for (const auto& selector : selectors) indexes.emplace_back(document, selector);
      const tianqi::html::TextIndex texts(document);
      for (const auto day : days) {
        for (const auto& index : indexes) {
          if (const auto element = index.first_descendant(day)) {
            found += texts.text_up_to(*element, 1000).value_or("").size();
          }
        }
      }
    }
    benchmark::DoNotOptimize(found);
  }
  counters.set(state, text.size());
}

// Pages a hostile server (or anyone on the plain-HTTP path) may send, built
// here rather than kept in the repository. Each entry holds a date and a
// condition but no temperature, so it is reported and skipped; what differs
// is how the entries nest. The rate compares with the side-by-side page of
// the same entries: extraction should cost about the same per byte however
// they nest, and `report_bytes` (per run) shows what reaches the console.
const std::string kIncompleteEntry =
    "<ul class=\"t clearfix\"><li class=\"sky\"><h1>16日</h1><p class=\"wea\">晴</p>";
const std::string kCompleteParts =
    "<p class=\"wea\">晴</p><p class=\"tem\"><span>7</span>/<i>-3℃</i></p>"
    "<p class=\"win\"><em><span title=\"北风\"></span></em><i>3级</i></p></li></ul>";

// The entries as siblings in one list.
std::string side_by_side(size_t bytes) {
  const std::string entry = "<li class=\"sky\"><h1>16日</h1><p class=\"wea\">晴</p></li>";
  std::string page = "<ul class=\"t clearfix\">";
  while (page.size() < bytes) page += entry;
  return page + "</ul>";
}

// Each entry inside the one before (nothing is closed).
std::string nested(size_t bytes) {
  std::string page;
  page.reserve(bytes + kIncompleteEntry.size());
  while (page.size() < bytes) page += kIncompleteEntry;
  return page;
}

// Complete entries, each inside the "h1" of the one before: every date holds
// the text of all the entries inside it.
std::string nested_in_h1(size_t bytes) {
  const size_t count = bytes / (45 + 5 + kCompleteParts.size());
  std::string page;
  for (size_t k = 1; k <= count; ++k) {
    page += "<ul class=\"t clearfix\"><li class=\"sky\"><h1>" + std::to_string(k) + "日";
  }
  for (size_t k = 1; k <= count; ++k) page += "</h1>" + kCompleteParts;
  return page;
}

void extract_hostile(benchmark::State& state, std::string (*make)(size_t), size_t bytes) {
  const std::string text = make(bytes);
  size_t report_bytes = 0;
  tianqi::extract_forecasts(text, [&](std::string_view line) { report_bytes += line.size() + 1; });
  Counters counters;
  for (auto _ : state) {
    auto forecasts = tianqi::extract_forecasts(untimed_copy(state, counters, text), discard);
    benchmark::DoNotOptimize(forecasts.data());
  }
  counters.set(state, text.size());
  state.counters["report_bytes"] = static_cast<double>(report_bytes);
}

constexpr size_t kNearTheBodyCap = (size_t{15} << 18);  // 3.75 MiB: the request stops at 4 MiB

}  // namespace

BENCHMARK_CAPTURE(decode_parse_extract, sample, Page::sample);
BENCHMARK_CAPTURE(decode_parse_extract, gbk, Page::gbk);
BENCHMARK_CAPTURE(decode_parse_extract, large, Page::large);
BENCHMARK_CAPTURE(decode, sample, Page::sample);
BENCHMARK_CAPTURE(decode, gbk, Page::gbk);
BENCHMARK_CAPTURE(decode, large, Page::large);
BENCHMARK_CAPTURE(parse, sample, Page::sample);
BENCHMARK_CAPTURE(parse, gbk, Page::gbk);
BENCHMARK_CAPTURE(parse, large, Page::large);
BENCHMARK_CAPTURE(select_days, sample, Page::sample);
BENCHMARK_CAPTURE(select_days, large, Page::large);
BENCHMARK_CAPTURE(find_parts, sample_as_chosen, Page::sample, Parts::as_chosen);
BENCHMARK_CAPTURE(find_parts, sample_indexed, Page::sample, Parts::indexed);
BENCHMARK_CAPTURE(find_parts, large_as_chosen, Page::large, Parts::as_chosen);
BENCHMARK_CAPTURE(find_parts, large_indexed, Page::large, Parts::indexed);
BENCHMARK_CAPTURE(extract_hostile, side_by_side_800k, side_by_side, 800'000);
BENCHMARK_CAPTURE(extract_hostile, nested_800k, nested, 800'000);
BENCHMARK_CAPTURE(extract_hostile, nested_in_h1_716k, nested_in_h1, 716'000);
BENCHMARK_CAPTURE(extract_hostile, side_by_side_1m, side_by_side, 1 << 20);
BENCHMARK_CAPTURE(extract_hostile, nested_1m, nested, 1 << 20);
BENCHMARK_CAPTURE(extract_hostile, nested_in_h1_1m, nested_in_h1, 1 << 20);
BENCHMARK_CAPTURE(extract_hostile, side_by_side_63m, side_by_side, kNearTheBodyCap)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(extract_hostile, nested_63m, nested, kNearTheBodyCap)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(extract_hostile, nested_in_h1_63m, nested_in_h1, kNearTheBodyCap)
    ->Unit(benchmark::kMillisecond);
