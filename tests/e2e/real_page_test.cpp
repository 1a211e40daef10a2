// Whole runs against pages that www.weather.com.cn served, kept outside the
// repository (real-pages/ in the shared folder beside the source tree),
// together with EXPECTED.md, which says what each page must yield: the lines
// of 天气.txt, or that none is written, and how many entries are reported as
// read and as skipped. The expectations are read from that file at run time;
// where the folder is absent the test is skipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "forecast_pages.h"
#include "program_output.h"
#include "test_files.h"

namespace tianqi::test {
namespace {

namespace fs = std::filesystem;

// TIANQI_REAL_PAGES_DIR names another folder (a checkout whose shared folder
// lies elsewhere).
fs::path real_pages_dir() {
  const char* dir = std::getenv("TIANQI_REAL_PAGES_DIR");
  return dir != nullptr && *dir != '\0' ? fs::path(dir) : fs::path(REAL_PAGES_DIR);
}

struct RealPage {
  std::string file{};                 // the page's name in the folder; empty: no folder
  std::vector<std::string> lines{};   // what 天气.txt holds; empty: no file is written
  std::optional<int> read_entries{};  // "成功获取" lines, where EXPECTED.md counts them
  std::optional<int> skipped_entries{};
  bool no_forecast = false;  // the run says it got no forecast at all
  std::string problem{};     // what EXPECTED.md lacks for this page, if anything
};

// Names the page in a failure, rather than the bytes of the parameter.
void PrintTo(const RealPage& page, std::ostream* out) { *out << page.file; }

int count_word(const std::string& word) {
  static const char* const kWords[] = {"no", "one", "two", "three", "four", "five", "six", "seven"};
  for (int n = 0; n < 8; ++n) {
    if (word == kWords[n]) return n;
  }
  return std::stoi(word);
}

// One section per page: "## NAME.html ...", prose, and a ``` block holding
// the file's lines.
std::vector<RealPage> parse_expected(const std::string& text) {
  static const std::regex heading(R"(^## (\S+\.html)\b.*)");
  static const std::regex read_count(R"((\d+) × "成功获取)");
  static const std::regex skip_count(R"(\b(no|one|two|three|\d+) (?:skip|processing-error) line)");
  std::vector<RealPage> pages;
  std::string prose;
  bool in_block = false;
  bool block_seen = false;
  const auto finish = [&] {
    if (pages.empty()) return;
    RealPage& page = pages.back();
    std::smatch m;
    if (std::regex_search(prose, m, read_count)) page.read_entries = std::stoi(m[1]);
    if (std::regex_search(prose, m, skip_count)) page.skipped_entries = count_word(m[1]);
    page.no_forecast = prose.find(kNoForecastLine) != std::string::npos;
    if (page.lines.empty() && !page.no_forecast) {
      page.problem =
          "EXPECTED.md gives neither the file's lines nor \"" + std::string(kNoForecastLine) + "\"";
    }
  };
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch m;
    if (!in_block && std::regex_match(line, m, heading)) {
      finish();
      pages.push_back({.file = m[1]});
      prose.clear();
      block_seen = false;
    } else if (line.starts_with("```")) {
      in_block = !in_block;
      if (!in_block) block_seen = true;
    } else if (pages.empty()) {
      continue;
    } else if (in_block) {
      if (!block_seen) pages.back().lines.push_back(line);
    } else {
      prose += line + " ";
    }
  }
  finish();
  return pages;
}

std::vector<RealPage> real_pages() {
  const fs::path expected = real_pages_dir() / "EXPECTED.md";
  if (!fs::exists(expected)) return {RealPage{}};
  std::vector<RealPage> pages = parse_expected(read_bytes(expected));
  if (pages.empty()) pages.push_back({.file = "EXPECTED.md", .problem = "no page in EXPECTED.md"});
  return pages;
}

std::string case_name(const RealPage& page) {
  if (page.file.empty()) return "folder_absent";
  std::string name = page.file.substr(0, page.file.rfind(".html"));
  std::replace_if(
      name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
  return name;
}

// A day line of the file as the run reports it: its fields (which hold no
// spaces on these pages) separated by ", ".
std::string read_line(std::string day) {
  for (std::size_t at = day.find(' '); at != std::string::npos; at = day.find(' ', at + 2)) {
    day.replace(at, 1, ", ");
  }
  return "成功获取: " + day;
}

class RealPageTest : public E2eTest, public ::testing::WithParamInterface<RealPage> {};

TEST_P(RealPageTest, YieldsWhatExpectedSays) {
  const RealPage& page = GetParam();
  if (page.file.empty()) {
    GTEST_SKIP() << "no real pages here: " << (real_pages_dir() / "EXPECTED.md").string()
                 << " is absent (set TIANQI_REAL_PAGES_DIR to the folder that holds them)";
  }
  ASSERT_TRUE(page.problem.empty()) << page.file << ": " << page.problem;
  serve_page(read_bytes(real_pages_dir() / page.file));
  write_default_config();

  const RunResult r = run();

  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> out = split_lines(r.out);
  std::vector<std::string> read;
  int skipped = 0;
  for (const std::string& line : out) {
    if (line.starts_with("成功获取: ")) read.push_back(line);
    if (is_processing_error(line) || line == kIncompleteLine) ++skipped;
  }
  if (page.read_entries) {
    EXPECT_EQ(static_cast<int>(read.size()), *page.read_entries) << r.out;
  }
  if (page.skipped_entries) {
    EXPECT_EQ(skipped, *page.skipped_entries) << r.out;
  }
  if (page.no_forecast) {
    EXPECT_TRUE(read.empty()) << r.out;
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), kNoForecastLine);
  }
  if (page.lines.empty()) {
    EXPECT_EQ(listing(), std::vector<std::string>{kConfigFileName});
    return;
  }
  ASSERT_TRUE(fs::exists(path(kForecastFileName))) << r.out;
  EXPECT_EQ(read_file(kForecastFileName), file_text(page.lines));
  std::vector<std::string> expected_read;
  for (std::size_t i = 1; i < page.lines.size(); ++i) {
    expected_read.push_back(read_line(page.lines[i]));
  }
  EXPECT_EQ(read, expected_read);
}

INSTANTIATE_TEST_SUITE_P(Pages, RealPageTest, ::testing::ValuesIn(real_pages()),
                         [](const auto& info) { return case_name(info.param); });

}  // namespace
}  // namespace tianqi::test
