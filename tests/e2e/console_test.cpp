// The console's encoding follows the locale; the forecast file is UTF-8 always.

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace tianqi::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

Lines concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Utf8ConsoleTest : public E2eTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(Utf8ConsoleTest, MessagesAreUtf8) {
  SKIP_FOR_WINDOWS_PROGRAM("locale codeset");
  write_default_config();
  serve_page(data_file("sample-7d.html"));

  const RunResult r = run({.env = {std::string("LC_ALL=") + GetParam()}});

  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, join_lines(concat(preamble(), sample_success_lines())));
  EXPECT_EQ(read_file(kForecastFileName), sample_forecast_file());
}

INSTANTIATE_TEST_SUITE_P(Locales, Utf8ConsoleTest,
                         ::testing::Values("C", "POSIX", "C.UTF-8", "C.utf8"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

std::string to_gb18030(const std::string& utf8) {
  iconv_t cd = iconv_open("GB18030", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no UTF-8 to GB18030 iconv");
  std::string in = utf8;
  std::string out(in.size() * 4 + 16, '\0');
  char* in_ptr = in.data();
  char* out_ptr = out.data();
  std::size_t in_left = in.size();
  std::size_t out_left = out.size();
  const std::size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) throw std::runtime_error("UTF-8 to GB18030 failed");
  out.resize(out.size() - out_left);
  return out;
}

// Each character outside ASCII as one "?".
std::string ascii_or_question_marks(std::string_view utf8) {
  std::string out;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else if (byte >= 0xC0) {
      out += '?';
    }
  }
  return out;
}

// Without a console, a Windows program writes in the ANSI code page: under
// C.UTF-8 Wine's is 1252, which holds none of the Chinese text.
TEST_F(E2eTest, WindowsOutputMarksWhatTheAnsiCodePageCannotHold) {
  if (!program_under_test().windows) {
    GTEST_SKIP() << "a POSIX program's console follows the locale (see Utf8ConsoleTest)";
  }
  write_default_config();
  serve_page(data_file("sample-7d.html"));

  const RunResult r = run({.env = {"LC_ALL=C.UTF-8"}});

  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, ascii_or_question_marks(join_lines(concat(preamble(), sample_success_lines()))));
  EXPECT_EQ(read_file(kForecastFileName), sample_forecast_file());
}

class Gb18030ConsoleTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    SKIP_FOR_WINDOWS_PROGRAM("locale codeset");
    std::string why_not;
    locale_dir_ = compiled_locale_dir("zh_CN.GB18030", "GB18030", why_not);
    if (locale_dir_.empty()) GTEST_SKIP() << why_not;
  }

  RunResult run_in_gb18030() const {
    // In sanitizer builds, a leak inside glibc that LOCPATH brings about is not the program's.
    const char* lsan = std::getenv("LSAN_OPTIONS");
    const std::string lsan_options = std::string("LSAN_OPTIONS=") + (lsan ? lsan : "") +
                                     (lsan && *lsan ? ":" : "") +
                                     "suppressions=" E2E_LSAN_SUPPRESSIONS;
    return run({.env = {"LOCPATH=" + locale_dir_.string(), "LC_ALL=zh_CN.GB18030", lsan_options}});
  }

  fs::path locale_dir_;
};

TEST_F(Gb18030ConsoleTest, EntryLinesAreGb18030AndTheFileStaysUtf8) {
  write_default_config();
  serve_page(data_file("sample-7d.html"));

  const RunResult r = run_in_gb18030();

  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, to_gb18030(join_lines(concat(preamble(), sample_success_lines()))));
  EXPECT_EQ(read_file(kForecastFileName), sample_forecast_file());
}

TEST_F(Gb18030ConsoleTest, SkipAndNoForecastMessagesAreGb18030) {
  write_default_config();
  const Day day = numbered_days(1)[0];
  std::string no_date = day.entry();
  no_date.erase(no_date.find("<h1>"), no_date.find("</h1>") + 5 - no_date.find("<h1>"));
  Day blank = day;
  blank.wind_level = " ";
  serve_page(forecast_page({no_date, blank.entry()}));

  const RunResult r = run_in_gb18030();

  EXPECT_EQ(r.exit_status, 0) << r.err;
  const Lines out = split_lines(r.out);
  ASSERT_EQ(out.size(), 6u) << r.out;
  EXPECT_EQ(Lines(out.begin(), out.begin() + 3), preamble());
  EXPECT_TRUE(out[3].starts_with(to_gb18030(kProcessingErrorPrefix))) << out[3];
  EXPECT_TRUE(out[3].ends_with(to_gb18030(kProcessingErrorSuffix))) << out[3];
  EXPECT_EQ(out[4], to_gb18030(kIncompleteLine));
  EXPECT_EQ(out[5], to_gb18030(kNoForecastLine));
  EXPECT_FALSE(fs::exists(path(kForecastFileName)));
}

}  // namespace
}  // namespace tianqi::test
