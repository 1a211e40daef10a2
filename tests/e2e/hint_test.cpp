// The hints for the mistakes users make most: each comes on standard error as
// "tianqi: 提示：..." after the messages the run prints anyway, which stay as
// they are.

#include <optional>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "forecast_pages.h"
#include "hint.h"
#include "hints.h"
#include "program_output.h"
#include "program_runner.h"

namespace tianqi::test {
namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;

const std::string kRead = "Successfully read from opconfig.ini";
const std::string kNotRead =
    "Failed to read from opconfig.ini. Please check the file exists in the current directory.";
const std::string kNoSection = "[locity] section not found in the ini file.";

// A name no resolver is asked about: a label longer than 63 bytes fails
// before any query is sent.
const std::string kUnresolvable = std::string(64, 'a') + ".invalid";

struct HintCase {
  const char* name;
  std::optional<std::string> config;                       // text saved in the system's encoding
  std::optional<std::string> config_bytes = std::nullopt;  // or these bytes
  std::optional<std::string> txt_config = std::nullopt;    // opconfig.ini.txt's text
  std::optional<std::string> http_proxy = std::nullopt;    // unset: the fake site
  Lines out_after_cwd = {};  // stdout after "Current working directory: ..."; the
                             // request's lines where `code` is set
  std::optional<std::string> code = std::nullopt;  // the run gets as far as the request
  bool diagnostic = false;                         // a "tianqi: " line before the hint
  std::string hint = "";                           // empty: no hint
  int status = 1;
  bool windows_only = false;
};

const std::string kSite = "\nsite = forecast.tianqi-check.net\n";

const HintCase kHintCases[] = {
    {.name = "config_saved_as_txt",
     .config = std::nullopt,
     .txt_config = "[locity]\ncode = 101010100\n",
     .out_after_cwd = {kNotRead},
     .hint = hints::config_saved_with_txt_extension()},
    {.name = "no_config_at_all", .config = std::nullopt, .out_after_cwd = {kNotRead}},
    {.name = "section_in_other_case",
     .config = "[Locity]\ncode = 101010100\n",
     .out_after_cwd = {kRead, kNoSection},
     .hint = hints::section_names_are_case_sensitive("Locity", "locity")},
    {.name = "section_missing",
     .config = "[weather]\ncode = 101010100\n",
     .out_after_cwd = {kRead, kNoSection}},
    {.name = "full_width_equals_sign",
     .config = "[locity]\ncode\xEF\xBC\x9D"
               "101010100\n",
     .diagnostic = true,
     .hint = hints::use_ascii_delimiter()},
    {.name = "full_width_colon",
     .config = "[locity]\ncode\xEF\xBC\x9A 101010100\n",
     .diagnostic = true,
     .hint = hints::use_ascii_delimiter()},
    {.name = "code_in_quotes_not_found",
     .config = "[locity]\ncode = \"101010100\"\n",
     .out_after_cwd = {kNoForecastLine},
     .code = "\"101010100\"",
     .diagnostic = true,
     .hint = hints::code_is_the_number_in_the_address(),
     .status = 0},
    {.name = "city_name_not_found",
     .config = "[locity]\ncode = \xE5\x8C\x97\xE4\xBA\xAC\n",  // 北京
     .out_after_cwd = {kNoForecastLine},
     .code = "\xE5\x8C\x97\xE4\xBA\xAC",
     .diagnostic = true,
     .hint = hints::code_is_the_number_in_the_address(),
     .status = 0},
    // A number the site does not know is a city the site dropped, not a mistake of form.
    {.name = "number_not_found",
     .config = "[locity]\ncode = 999\n",
     .out_after_cwd = {kNoForecastLine},
     .code = "999",
     .diagnostic = true,
     .status = 0},
    {.name = "site_that_does_not_resolve",
     .config = "[locity]\ncode = 101010100\nsite = " + kUnresolvable + "\n",
     .http_proxy = "",
     .out_after_cwd = {kRead, "Constructed URL: http://" + kUnresolvable + page_path(kCode)},
     .diagnostic = true,
     .hint = hints::check_network_and_proxy()},
    {.name = "proxy_that_does_not_resolve",
     .config = "[locity]\ncode = 101010100" + kSite,
     .http_proxy = "http://" + kUnresolvable + ":3128",
     .out_after_cwd = {kRead,
                       "Constructed URL: http://forecast.tianqi-check.net" + page_path(kCode)},
     .diagnostic = true,
     .hint = hints::check_network_and_proxy()},
    // Notepad's "Unicode": UTF-16 little-endian with its byte-order mark.
    {.name = "config_saved_as_notepad_unicode",
     .config = std::nullopt,
     .config_bytes = "\xFF\xFE[\0l\0o\0c\0i\0t\0y\0]\0\r\0\n\0"s,
     .diagnostic = true,
     .hint = hints::notepad_unicode("ANSI"),
     .windows_only = true},
};

class HintTest : public E2eTest, public ::testing::WithParamInterface<HintCase> {};

TEST_P(HintTest, FollowsTheMessages) {
  const HintCase& c = GetParam();
  if (c.windows_only && !program_under_test().windows) {
    GTEST_SKIP() << "Notepad's names are the Windows program's words";
  }
  if (c.config) write_config(*c.config);
  if (c.config_bytes) write_file(kConfigFileName, *c.config_bytes);
  if (c.txt_config) write_file(std::string(kConfigFileName) + ".txt", *c.txt_config);

  const RunResult r = run({.http_proxy = c.http_proxy, .time_limit = std::chrono::seconds(60)});

  Lines expected =
      c.code ? preamble(*c.code) : Lines{"Current working directory: " + shown_directory()};
  expected.insert(expected.end(), c.out_after_cwd.begin(), c.out_after_cwd.end());
  EXPECT_EQ(r.out, join_lines(expected));
  const Lines err = split_lines(r.err);
  Lines expected_err;
  if (c.diagnostic) {
    ASSERT_FALSE(err.empty()) << r.err;
    EXPECT_TRUE(err[0].starts_with("tianqi: ")) << r.err;
    EXPECT_FALSE(err[0].starts_with(hint_line(""))) << r.err;
    expected_err.push_back(err[0]);
  }
  if (!c.hint.empty()) expected_err.push_back(hint_line(c.hint));
  EXPECT_EQ(err, expected_err);
  EXPECT_EQ(r.exit_status, c.status);
  if (!c.code) {
    EXPECT_TRUE(site_.requests().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Mistakes, HintTest, ::testing::ValuesIn(kHintCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tianqi::test
