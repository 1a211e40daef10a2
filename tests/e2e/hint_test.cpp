// The hints for the mistakes users make most: each comes on standard error as
// "tianqi: 提示：..." after the messages the run prints anyway, which stay as
// they are.

#include <optional>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "forecast_pages.h"
#include "hints.h"
#include "loopback_ports.h"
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
const std::string kNoCode = "code option not found in the [locity] section.";

// １０１０２０１００, 上海's code in full-width digits.
const std::string kFullWidthCode =
    "\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x91"
    "\xEF\xBC\x90\xEF\xBC\x90";

// A name no resolver is asked about: a label longer than 63 bytes fails
// before any query is sent.
const std::string kUnresolvable = std::string(64, 'a') + ".invalid";
// A site the program accepts (its labels are DNS's length) that resolves to
// nothing: .invalid is never a name, and the test's network has no resolver.
const std::string kUnresolvableSite = "no-such-site.invalid";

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
  Lines hints = {};                                // each line's hint, in order
  int status = 1;
  bool windows_only = false;
  std::optional<Lines> windows_hints = std::nullopt;  // the Windows program's, where they differ
  bool proxy_refuses = false;          // http_proxy names a port that refuses connections
  bool proxy_wants_login = false;      // the fake site, as the proxy, answers 407
  bool pages_without_entries = false;  // every page the site serves has no day entry
  bool needs_build_without_site = false;
};

const std::string kSite = "\nsite = forecast.tianqi-check.net\n";

const HintCase kHintCases[] = {
    {.name = "config_saved_as_txt",
     .config = std::nullopt,
     .txt_config = "[locity]\ncode = 101010100\n",
     .out_after_cwd = {kNotRead},
     .hints = {hints::config_saved_with_txt_extension()}},
    {.name = "no_config_at_all", .config = std::nullopt, .out_after_cwd = {kNotRead}},
    {.name = "section_in_other_case",
     .config = "[Locity]\ncode = 101010100\n",
     .out_after_cwd = {kRead, kNoSection},
     .hints = {hints::section_names_are_case_sensitive("Locity", "locity")}},
    {.name = "section_missing",
     .config = "[weather]\ncode = 101010100\n",
     .out_after_cwd = {kRead, kNoSection}},
    {.name = "full_width_equals_sign",
     .config = "[locity]\ncode\xEF\xBC\x9D"
               "101010100\n",
     .diagnostic = true,
     .hints = {hints::use_ascii_delimiter()}},
    {.name = "full_width_colon",
     .config = "[locity]\ncode\xEF\xBC\x9A 101010100\n",
     .diagnostic = true,
     .hints = {hints::use_ascii_delimiter()}},
    {.name = "code_in_quotes_not_found",
     .config = "[locity]\ncode = \"101010100\"\n",
     .out_after_cwd = {kNoForecastLine},
     .code = "\"101010100\"",
     .diagnostic = true,
     .hints = {hints::city_code_for("\"101010100\"")},
     .status = 0},
    {.name = "city_name_not_found",
     .config = "[locity]\ncode = \xE5\x8C\x97\xE4\xBA\xAC\n",  // 北京
     .out_after_cwd = {kNoForecastLine},
     .code = "\xE5\x8C\x97\xE4\xBA\xAC",
     .diagnostic = true,
     .hints = {"北京 在中国天气网的城市代码是 101010100：把 code = 北京 改为 code = 101010100。"},
     .status = 0},
    // A name the program knows gets its code, however the site answers.
    {.name = "city_name_with_shi_not_found",
     .config = "[locity]\ncode = 广州市\n",
     .out_after_cwd = {kNoForecastLine},
     .code = "广州市",
     .diagnostic = true,
     .hints = {hints::code_of_city("广州", "广州市", "101280101")},
     .status = 0},
    {.name = "city_name_on_a_page_without_entries",
     .config = "[locity]\ncode = 上海\n",
     .out_after_cwd = {kNoForecastLine},
     .code = "上海",
     .hints = {hints::code_of_city("上海", "上海", "101020100")},
     .status = 0,
     .pages_without_entries = true},
    {.name = "city_in_pinyin_not_found",
     .config = "[locity]\ncode = shanghai\n",
     .out_after_cwd = {kNoForecastLine},
     .code = "shanghai",
     .diagnostic = true,
     .hints = {hints::code_of_city("上海", "shanghai", "101020100")},
     .status = 0},
    {.name = "full_width_code_not_found",
     .config = "[locity]\ncode = " + kFullWidthCode + "\n",
     .out_after_cwd = {kNoForecastLine},
     .code = kFullWidthCode,
     .diagnostic = true,
     .hints = {hints::write_half_width_digits(kFullWidthCode, "101020100")},
     .status = 0},
    {.name = "unknown_name_on_a_page_without_entries",
     .config = "[locity]\ncode = 苏州\n",
     .out_after_cwd = {kNoForecastLine},
     .code = "苏州",
     .hints = {hints::code_is_the_number_in_the_address()},
     .status = 0,
     .pages_without_entries = true},
    // A number the site has a page for, without entries: no mistake of form.
    {.name = "number_on_a_page_without_entries",
     .config = "[locity]\ncode = 101010100\n",
     .out_after_cwd = {kNoForecastLine},
     .code = "101010100",
     .status = 0,
     .pages_without_entries = true},
    {.name = "code_missing",
     .config = "[locity]\nsite = forecast.tianqi-check.net\n",
     .out_after_cwd = {kRead, kNoCode},
     .hints = {hints::add_the_code_line()}},
    {.name = "site_that_is_an_address",
     .config = "[locity]\ncode = 101010100\nsite = http://www.weather.com.cn/\n",
     .out_after_cwd = {kRead},
     .diagnostic = true,
     .hints = {hints::site_is_the_host_alone()}},
    {.name = "config_saved_with_byte_order_mark",
     .config = std::nullopt,
     .config_bytes = "\xEF\xBB\xBF[locity]\ncode = 101010100\n",
     .diagnostic = true,
     .hints = {hints::remove_byte_order_mark("UTF-8")},
     .windows_hints = Lines{hints::notepad_byte_order_mark("ANSI")}},
    {.name = "proxy_that_refuses",
     .config = "[locity]\ncode = 101010100" + kSite,
     .out_after_cwd = {kRead,
                       "Constructed URL: http://forecast.tianqi-check.net" + page_path(kCode)},
     .diagnostic = true,
     .hints = {hints::check_the_proxy()},
     .proxy_refuses = true},
    {.name = "proxy_that_wants_a_login",
     .config = "[locity]\ncode = 101010100" + kSite,
     .out_after_cwd = {kRead,
                       "Constructed URL: http://forecast.tianqi-check.net" + page_path(kCode),
                       kNoForecastLine},
     .diagnostic = true,
     .hints = {hints::give_the_proxy_a_login()},
     .status = 0,
     .proxy_wants_login = true},
    // Without a site of its own the build needs "site", whatever else failed.
    {.name = "build_without_site",
     .config = "[locity]\ncode = 101010100\n",
     .code = "101010100",
     .diagnostic = true,
     .hints = {hints::set_the_site()},
     .proxy_refuses = true,
     .needs_build_without_site = true},
    {.name = "build_without_site_and_a_city_name",
     .config = "[locity]\ncode = shanghai\n",
     .code = "shanghai",
     .diagnostic = true,
     .hints = {hints::set_the_site(), hints::code_of_city("上海", "shanghai", "101020100")},
     .proxy_refuses = true,
     .needs_build_without_site = true},
    // A number the site does not know is a city the site dropped, not a mistake of form.
    {.name = "number_not_found",
     .config = "[locity]\ncode = 999\n",
     .out_after_cwd = {kNoForecastLine},
     .code = "999",
     .diagnostic = true,
     .status = 0},
    {.name = "site_that_does_not_resolve",
     .config = "[locity]\ncode = 101010100\nsite = " + kUnresolvableSite + "\n",
     .http_proxy = "",
     .out_after_cwd = {kRead, "Constructed URL: http://" + kUnresolvableSite + page_path(kCode)},
     .diagnostic = true,
     .hints = {hints::check_network_and_proxy()}},
    {.name = "proxy_that_does_not_resolve",
     .config = "[locity]\ncode = 101010100" + kSite,
     .http_proxy = "http://" + kUnresolvable + ":3128",
     .out_after_cwd = {kRead,
                       "Constructed URL: http://forecast.tianqi-check.net" + page_path(kCode)},
     .diagnostic = true,
     .hints = {hints::check_network_and_proxy()}},
    // Notepad's "Unicode": UTF-16 little-endian with its byte-order mark.
    {.name = "config_saved_as_notepad_unicode",
     .config = std::nullopt,
     .config_bytes = "\xFF\xFE[\0l\0o\0c\0i\0t\0y\0]\0\r\0\n\0"s,
     .diagnostic = true,
     .hints = {hints::notepad_unicode("ANSI")},
     .windows_only = true},
};

class HintTest : public E2eTest, public ::testing::WithParamInterface<HintCase> {};

TEST_P(HintTest, FollowsTheMessages) {
  const HintCase& c = GetParam();
  if (c.windows_only && !program_under_test().windows) {
    GTEST_SKIP() << "Notepad's names are the Windows program's words";
  }
  if (c.needs_build_without_site && !kBuildHasNoSite) {
    GTEST_SKIP() << "this build has a forecast site of its own (" << kSiteHost << ")";
  }
  if (c.config) write_config(*c.config);
  if (c.config_bytes) write_file(kConfigFileName, *c.config_bytes);
  if (c.txt_config) write_file(std::string(kConfigFileName) + ".txt", *c.txt_config);
  if (c.pages_without_entries) site_.serve_default(Response::page(forecast_page({})));
  if (c.proxy_wants_login) site_.require_proxy_login("alice", "s3cr3t");
  const ClosedPort closed;

  const RunResult r = run({.http_proxy = c.proxy_refuses ? closed.url() : c.http_proxy,
                           .time_limit = std::chrono::seconds(60)});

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
  const Lines& expected_hints =
      program_under_test().windows && c.windows_hints ? *c.windows_hints : c.hints;
  for (const std::string& hint : expected_hints) expected_err.push_back(hint_line(hint));
  // A name with its code: the last line names the code to write.
  if (c.code && !hints::looks_like_city_code(*c.code)) {
    EXPECT_EQ(expected_err.back(), hint_line(hints::city_code_for(*c.code)));
  }
  EXPECT_EQ(err, expected_err);
  EXPECT_EQ(r.exit_status, c.status);
  if (!c.code && !c.proxy_wants_login) {
    EXPECT_TRUE(site_.requests().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Mistakes, HintTest, ::testing::ValuesIn(kHintCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tianqi::test
