// Every outcome of reading "opconfig.ini", seen from outside: the messages,
// the exit status, and whether the page is requested at all.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e_fixture.h"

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

// Options that each refer ten times to the next, down to a ten-byte leaf:
// "code" expands to 10^levels leaves.
std::string multiplying_references(int levels) {
  std::string text = "[locity]\n";
  for (int i = 0; i < levels; ++i) {
    text += (i == 0 ? std::string("code") : "a" + std::to_string(i)) + " = ";
    for (int j = 0; j < 10; ++j) text += "%(a" + std::to_string(i + 1) + ")s";
    text += "\n";
  }
  return text + "a" + std::to_string(levels) + " = 0123456789\n";
}

// A well-formed file of `size` bytes, padded with a comment.
std::string config_of_size(std::size_t size) {
  const std::string head = "[locity]\ncode = 1\n";
  return head + "#" + std::string(size - head.size() - 2, 'x') + "\n";
}

struct ConfigCase {
  const char* name;
  std::optional<std::string> config;  // nullopt: there is no opconfig.ini
  Lines out_after_cwd;                // stdout after "Current working directory: ..."
  bool diagnostic;                    // one "tianqi: " line on stderr, else stderr empty
  int status;
  std::optional<std::string> requested_path;  // the one request made, if any
};

const ConfigCase kConfigCases[] = {
    {"missing_file", std::nullopt, {kNotRead}, false, 1, std::nullopt},
    {"missing_section", "[other]\ncode = 101010100\n", {kRead, kNoSection}, false, 1, std::nullopt},
    {"section_name_in_other_case",
     "[Locity]\ncode = 1\n",
     {kRead, kNoSection},
     false,
     1,
     std::nullopt},
    {"section_name_with_spaces",
     "[ locity ]\ncode = 1\n",
     {kRead, kNoSection},
     false,
     1,
     std::nullopt},
    {"only_defaults", "[DEFAULT]\ncode = 1\n", {kRead, kNoSection}, false, 1, std::nullopt},
    {"empty_file", "", {kRead, kNoSection}, false, 1, std::nullopt},
    {"missing_option", "[locity]\ncity = 101010100\n", {kRead, kNoOption}, false, 1, std::nullopt},
    {"option_in_other_section",
     "[locity]\n[other]\ncode = 1\n",
     {kRead, kNoOption},
     false,
     1,
     std::nullopt},
    // Parse failures: a diagnostic, and neither read report.
    {"parse_option_before_section", "code = 1\n[locity]\ncode = 1\n", {}, true, 1, std::nullopt},
    {"parse_byte_order_mark", "\xEF\xBB\xBF[locity]\ncode = 1\n", {}, true, 1, std::nullopt},
    {"parse_repeated_section",
     "[locity]\ncode = 1\n[locity]\nname = x\n",
     {},
     true,
     1,
     std::nullopt},
    {"parse_repeated_option", "[locity]\ncode = 1\ncode = 2\n", {}, true, 1, std::nullopt},
    {"parse_line_without_delimiter", "[locity]\ncode = 1\njust words\n", {}, true, 1, std::nullopt},
    {"parse_invalid_utf8", "[locity]\ncode = 1\nname = \xff\xfe\n", {}, true, 1, std::nullopt},
    // Interpolation failures: read, then a diagnostic.
    {"interpolation_lone_percent", "[locity]\ncode = 10%\n", {kRead}, true, 1, std::nullopt},
    {"interpolation_missing_reference",
     "[locity]\ncode = %(nothing)s\n",
     {kRead},
     true,
     1,
     std::nullopt},
    {"interpolation_too_deep", "[locity]\ncode = %(code)s\n", {kRead}, true, 1, std::nullopt},
    // The diagnostic quotes a value of two lines and still is one line.
    {"interpolation_failure_in_multi_line_value",
     "[locity]\ncode = 10%\n  second line\n",
     {kRead},
     true,
     1,
     std::nullopt},
    {"interpolation_multiplies_past_the_cap",
     multiplying_references(5),
     {kRead},
     true,
     1,
     std::nullopt},
    // A file past 1 MiB is refused before it is parsed.
    {"file_past_the_size_cap", config_of_size((1 << 20) + 1), {}, true, 1, std::nullopt},
    {"file_at_the_size_cap",
     config_of_size(1 << 20),
     {kRead, url_line("1"), kNoForecastLine},
     false,
     0,
     page_path("1")},
    // Codes that are found; the fake site answers 404 without entries.
    {"empty_code",
     "[locity]\ncode =\n",
     {kRead, url_line(""), kNoForecastLine},
     false,
     0,
     page_path("")},
    {"code_from_defaults",
     "[DEFAULT]\ncode = 5\n[locity]\n",
     {kRead, url_line("5"), kNoForecastLine},
     false,
     0,
     page_path("5")},
    {"interpolated_code",
     "[locity]\nbase = 1010\nCode : %(BASE)s10100\n",
     {kRead, url_line("101010100"), kNoForecastLine},
     false,
     0,
     page_path("101010100")},
    {"faulty_percent_elsewhere",
     "[locity]\ncode = 7\nnote = 5%\n",
     {kRead, url_line("7"), kNoForecastLine},
     false,
     0,
     page_path("7")},
};

class ConfigTest : public E2eTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigTest, MessagesStatusAndRequest) {
  const ConfigCase& c = GetParam();
  if (c.config) write_config(*c.config);
  // A page without entries, answered with success: no line about the answer.
  site_.serve_default(Response::page("<html></html>"));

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
            "or GB18030 file)\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(site_.requests().empty());
}

TEST_F(E2eTest, ConfigurationThatIsADirectoryIsNotRead) {
  std::filesystem::create_directory(path(kConfigFileName));
  write_file(std::string(kConfigFileName) + "/x", "[locity]\ncode = 1\n");

  const RunResult r = run();

  EXPECT_EQ(r.out, join_lines({"Current working directory: " + shown_directory(), kNotRead}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(site_.requests().empty());
}

// "opconfig.ini" that is not a regular file is not read, and nothing waits
// on it or reads it without end.
struct SpecialConfigCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
};

const SpecialConfigCase kSpecialConfigs[] = {
    {"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
    {"link_to_endless_device",
     [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
    {"link_to_empty_device",
     [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/null", p); }},
};

class SpecialConfigTest : public E2eTest,
                          public ::testing::WithParamInterface<SpecialConfigCase> {};

TEST_P(SpecialConfigTest, IsNotRead) {
  SKIP_FOR_WINDOWS_PROGRAM("FIFOs or device files");
  GetParam().make(path(kConfigFileName));

  const RunResult r = run({.time_limit = std::chrono::seconds(10)});

  EXPECT_EQ(r.out, join_lines({"Current working directory: " + dir_.string(), kNotRead}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(site_.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialConfigTest, ::testing::ValuesIn(kSpecialConfigs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tianqi::test
