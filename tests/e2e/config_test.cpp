// Every outcome of reading "opconfig.ini", seen from outside: the messages,
// the exit status, and whether the page is requested at all.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "forecast_pages.h"
#include "hints.h"
#include "program_output.h"
#include "program_runner.h"

namespace tianqi::test {
namespace {

using Lines = std::vector<std::string>;

const std::string kRead = "Successfully read from opconfig.ini";
const std::string kNotRead =
    "Failed to read from opconfig.ini. Please check the file exists in the current directory.";
const std::string kNoSection = "[locity] section not found in the ini file.";
const std::string kNoOption = "code option not found in the [locity] section.";

std::string url_line(const std::string& code) {
  return std::string("Constructed URL: http://") + kSiteHost + page_path(code);
}

// One row per outcome the run tells apart; the dialect itself is the
// configuration reader's unit table.
struct ConfigCase {
  const char* name;
  std::optional<std::string> config;  // nullopt: there is no opconfig.ini
  Lines out_after_cwd;                // stdout after "Current working directory: ..."
  bool diagnostic = false;            // one "tianqi: " line on stderr, else stderr empty
  int status = 1;
  std::optional<std::string> requested_path = std::nullopt;  // the one request made, if any
};

const ConfigCase kConfigCases[] = {
    {.name = "missing_file_is_not_read", .config = std::nullopt, .out_after_cwd = {kNotRead}},
    // Standard error holds the hint that section names are case-sensitive (hint_test).
    {.name = "section_in_other_case_is_missing",
     .config = "[Locity]\ncode = 1\n",
     .out_after_cwd = {kRead, kNoSection},
     .diagnostic = true},
    // Standard error holds the hint to add the line (hint_test).
    {.name = "option_missing_from_section",
     .config = "[locity]\ncity = 101010100\n",
     .out_after_cwd = {kRead, kNoOption},
     .diagnostic = true},
    {.name = "parse_failure_prints_no_read_report",
     .config = "code = 1\n[locity]\ncode = 1\n",
     .out_after_cwd = {},
     .diagnostic = true},
    // The diagnostic quotes a value of two lines and still is one line.
    {.name = "interpolation_failure_after_the_read_report",
     .config = "[locity]\ncode = 10%\n  second line\n",
     .out_after_cwd = {kRead},
     .diagnostic = true},
    // Codes that are found; the page served has no entries.
    {.name = "interpolated_code_from_defaults_is_requested",
     .config = "[DEFAULT]\nbase = 1010\n[locity]\nCode : %(BASE)s10100\n",
     .out_after_cwd = {kRead, url_line("101010100"), kNoForecastLine},
     .status = 0,
     .requested_path = page_path("101010100")},
    // Standard error holds the hint of what a code is (hint_test).
    {.name = "empty_code_is_requested",
     .config = "[locity]\ncode =\n",
     .out_after_cwd = {kRead, url_line(""), kNoForecastLine},
     .diagnostic = true,
     .status = 0,
     .requested_path = page_path("")},
};

class ConfigTest : public E2eTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigTest, MessagesStatusAndRequest) {
  const ConfigCase& c = GetParam();
  if (c.config) write_config(*c.config);
  if (c.requested_path) site_.serve(*c.requested_path, Response::page(forecast_page({})));

  const RunResult r = run();

  Lines expected{"Current working directory: " + shown_directory()};
  expected.insert(expected.end(), c.out_after_cwd.begin(), c.out_after_cwd.end());
  EXPECT_EQ(r.out, join_lines(expected));
  if (c.diagnostic) {
    EXPECT_TRUE(is_one_diagnostic(r.err));
  } else {
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(r.exit_status, c.status);
  const auto requests = site_.requests();
  if (c.requested_path) {
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, *c.requested_path);
  } else {
    EXPECT_TRUE(requests.empty()) << requests.front().request_line;
  }
  EXPECT_FALSE(std::filesystem::exists(path(kForecastFileName)));
}

INSTANTIATE_TEST_SUITE_P(Configurations, ConfigTest, ::testing::ValuesIn(kConfigCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Option "site" of [locity] names the forecast website's host in place of the
// built-in one, read as "code" is; a value that is no host stops the run
// before any request, and the old forecast stays.
struct SiteCase {
  const char* name;
  std::string config;
  std::optional<std::string> host = std::nullopt;  // shown and requested; nullopt: refused
  std::string refused_at = "";                     // where the diagnostic says the value is
};

const SiteCase kSiteCases[] = {
    {.name = "host_name",
     .config = "[locity]\ncode = 101010100\nsite = forecast.tianqi-check.net\n",
     .host = "forecast.tianqi-check.net"},
    {.name = "host_and_port",
     .config = "[locity]\nsite = forecast.tianqi-check.net:8080\ncode = 101010100\n",
     .host = "forecast.tianqi-check.net:8080"},
    {.name = "ipv4_address",
     .config = "[locity]\ncode = 101010100\nsite = 192.0.2.7:8080\n",
     .host = "192.0.2.7:8080"},
    {.name = "ipv6_address",
     .config = "[locity]\ncode = 101010100\nsite = [2001:db8::7]:8080\n",
     .host = "[2001:db8::7]:8080"},
    {.name = "interpolated_from_defaults_in_any_case",
     .config = "[DEFAULT]\ndomain = tianqi-check.net\n[locity]\ncode = 101010100\n"
               "Site: forecast.%(DOMAIN)s\n",
     .host = "forecast.tianqi-check.net"},
    {.name = "absent_is_the_built_in_host",
     .config = "[other]\nsite = forecast.tianqi-check.net\n[locity]\ncode = 101010100\n",
     .host = kSiteHost},
    {.name = "address_with_scheme_and_path",
     .config = "[locity]\ncode = 101010100\nsite = http://x.test/path\n",
     .refused_at = "opconfig.ini, line 3"},
    {.name = "user_information",
     .config = "[locity]\n\nsite = alice@x.test\ncode = 101010100\n",
     .refused_at = "opconfig.ini, line 3"},
    {.name = "space",
     .config = "[locity]\ncode = 1\nsite = x .test\n",
     .refused_at = "opconfig.ini, line 3"},
    {.name = "empty",
     .config = "[locity]\nsite =\ncode = 1\n",
     .refused_at = "opconfig.ini, line 2"},
    {.name = "path_from_defaults",
     .config = "[DEFAULT]\nsite = x.test/weather\n[locity]\ncode = 1\n",
     .refused_at = "opconfig.ini, line 2"},
    // Numbers that systems read as different addresses (libcurl's octal
    // 010 is 8), none of them what the address line would show.
    {.name = "ipv4_with_a_leading_zero",
     .config = "[locity]\ncode = 101010100\nsite = 010.0.0.1\n",
     .refused_at = "opconfig.ini, line 3"},
    {.name = "ipv4_in_hexadecimal_and_two_parts",
     .config = "[locity]\ncode = 101010100\nsite = 0x7f.1\n",
     .refused_at = "opconfig.ini, line 3"},
    {.name = "ipv4_as_one_number",
     .config = "[locity]\ncode = 101010100\nsite = 4294967295\n",
     .refused_at = "opconfig.ini, line 3"},
    {.name = "longer_than_dns_allows",
     .config = "[locity]\ncode = 101010100\nsite = " + std::string(300, 'a') + "\n",
     .refused_at = "opconfig.ini, line 3"},
};

class SiteTest : public E2eTest, public ::testing::WithParamInterface<SiteCase> {};

TEST_P(SiteTest, ShownRequestedOrRefused) {
  const SiteCase& c = GetParam();
  write_config(c.config);
  write_file(kForecastFileName, "old forecast\n");
  site_.serve(page_path(kCode), Response::page(forecast_page({})));

  const RunResult r = run();

  const auto requests = site_.requests();
  if (c.host) {
    const std::string url = "http://" + *c.host + page_path(kCode);
    EXPECT_EQ(r.out, join_lines({"Current working directory: " + shown_directory(), kRead,
                                 "Constructed URL: " + url, kNoForecastLine}));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0);
    ASSERT_EQ(requests.size(), 1u);
    // Through the proxy, the whole address; Wine's WinHTTP names the default
    // port, which is the same address.
    const std::string with_default_port = "http://" + *c.host + ":80" + page_path(kCode);
    EXPECT_TRUE(requests[0].target == url || requests[0].target == with_default_port)
        << requests[0].target;
  } else {
    EXPECT_EQ(r.out, join_lines({"Current working directory: " + shown_directory(), kRead}));
    const Lines err = split_lines(r.err);
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_EQ(err[1], hint_line(hints::site_is_the_host_alone()));
    EXPECT_TRUE(is_one_diagnostic(err[0] + "\n"));
    EXPECT_TRUE(r.err.starts_with("tianqi: " + c.refused_at + ": option \"site\"")) << r.err;
    EXPECT_NE(r.err.find("host name"), std::string::npos) << r.err;
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(requests.empty()) << requests.front().request_line;
  }
  EXPECT_EQ(read_file(kForecastFileName), "old forecast\n");
}

INSTANTIATE_TEST_SUITE_P(Settings, SiteTest, ::testing::ValuesIn(kSiteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file with Chinese comments saved by a GBK editor, read as a cron job
// reads it: without any locale variable.
TEST_F(E2eTest, ConfigurationInAnotherEncodingSaysWhatToDo) {
  SKIP_FOR_WINDOWS_PROGRAM("POSIX locale variables");
  write_config("# \xB1\xB1\xBE\xA9\xCA\xD0\n[locity]\ncode = 101010100\n");  // 北京市

  const RunResult r = run({.env = {"LC_ALL="}});

  EXPECT_EQ(r.out, join_lines({"Current working directory: " + dir_.string()}));
  EXPECT_EQ(r.err,
            "tianqi: opconfig.ini, line 1: bytes that are not valid UTF-8, the codeset of the "
            "default C locale (LC_ALL, LC_CTYPE and LANG are unset): \"# "
            "\\xB1\\xB1\\xBE\\xA9\\xCA\\xD0\"; save the file as UTF-8 text, or run tianqi under a "
            "locale whose codeset is the file's encoding (such as LC_ALL=zh_CN.GB18030 for a GBK "
            "or GB18030 file)\n" +
                hint_line(hints::locale_invalid_bytes("UTF-8", "LC_ALL=zh_CN.GB18030")) + "\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(site_.requests().empty());
}

// The Windows program reads the file in the ANSI code page (936 here) and
// speaks of it as Notepad does: a lead byte that ends its line is no GBK.
TEST_F(E2eTest, WindowsConfigurationInAnotherEncodingSaysHowToSaveIt) {
  if (!program_under_test().windows) {
    GTEST_SKIP()
        << "a POSIX program names locales (see ConfigurationInAnotherEncodingSaysWhatToDo)";
  }
  write_config("[locity]\nnote = 7\x81\ncode = 101010100\n");

  const RunResult r = run();

  EXPECT_EQ(r.out, join_lines({"Current working directory: " + shown_directory()}));
  EXPECT_EQ(
      r.err,
      "tianqi: opconfig.ini, line 2: bytes that are not valid \"ANSI\" text (code page 936 on "
      "this system): \"note = 7\\x81\"; in Notepad, choose File > Save as and save the file "
      "with Encoding \"ANSI\"; a file saved as \"UTF-8\" is read only where Windows is set to "
      "use Unicode UTF-8 for programs that are not Unicode\n" +
          hint_line(hints::notepad_invalid_bytes("ANSI")) + "\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(site_.requests().empty());
}

// The contract's message stays; one more line says what is in the way.
TEST_F(E2eTest, ConfigurationThatIsADirectoryIsNotRead) {
  std::filesystem::create_directory(path(kConfigFileName));
  write_file(std::string(kConfigFileName) + "/x", "[locity]\ncode = 1\n");

  const RunResult r = run();

  EXPECT_EQ(r.out, join_lines({"Current working directory: " + shown_directory(), kNotRead}));
  EXPECT_EQ(r.err, "tianqi: opconfig.ini is a directory, not a file\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(site_.requests().empty());
}

// "opconfig.ini" that is not a regular file, or that the user may not read,
// is not read; nothing waits on it or reads it without end, and standard
// error says why.
struct SpecialConfigCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
  std::string cause;
};

const SpecialConfigCase kSpecialConfigs[] = {
    {"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
     "opconfig.ini is a FIFO, not a regular file"},
    {"link_to_endless_device",
     [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
     "opconfig.ini is a device, not a regular file"},
    {"link_to_empty_device",
     [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/null", p); },
     "opconfig.ini is a device, not a regular file"},
    // Mode 600 of another user reads the same to this one.
    {"file_without_read_permission",
     [](const std::filesystem::path& p) {
       std::ofstream(p) << "[locity]\ncode = 1\n";
       ASSERT_EQ(chmod(p.c_str(), 0), 0);
     },
     "opconfig.ini cannot be opened: Permission denied"},
};

class SpecialConfigTest : public E2eTest,
                          public ::testing::WithParamInterface<SpecialConfigCase> {};

TEST_P(SpecialConfigTest, IsNotRead) {
  SKIP_FOR_WINDOWS_PROGRAM("FIFOs, device files or permission bits");
  if (GetParam().name == std::string("file_without_read_permission") && geteuid() == 0) {
    GTEST_SKIP() << "root reads files whatever their mode";
  }
  GetParam().make(path(kConfigFileName));

  const RunResult r = run({.time_limit = std::chrono::seconds(10)});

  EXPECT_EQ(r.out, join_lines({"Current working directory: " + dir_.string(), kNotRead}));
  EXPECT_EQ(r.err, "tianqi: " + GetParam().cause + "\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(site_.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialConfigTest, ::testing::ValuesIn(kSpecialConfigs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tianqi::test
