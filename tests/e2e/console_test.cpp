// The console's encoding follows the locale; the forecast file is UTF-8 always.

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiled_locale.h"
#include "e2e_fixture.h"
#include "forecast_pages.h"
#include "hints.h"
#include "program_output.h"
#include "program_runner.h"
#include "test_files.h"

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

const LocaleRecipe kGb18030{"zh_CN.GB18030", "GB18030",
                            [](const fs::path&) { return std::string("-i zh_CN -f GB18030"); }};

// A locale whose codeset no converter knows: ASCII under a made-up name.
const LocaleRecipe kUnknownCodeset{
    "tq_XX", "TIANQI-NO-SUCH-CODESET", [](const fs::path& build) {
      std::string charmap =
          "<code_set_name> TIANQI-NO-SUCH-CODESET\n<mb_cur_max> 1\n<mb_cur_min> 1\nCHARMAP\n";
      char line[32];
      for (int c = 0; c < 128; ++c) {
        std::snprintf(line, sizeof line, "<U%04X> /x%02x\n", c, c);
        charmap += line;
      }
      charmap += "END CHARMAP\n";
      write_bytes(build / "ascii.charmap", charmap);
      return "-c -i C -f " + quoted(build / "ascii.charmap");
    }};

// Runs the program in a locale compiled for the test.
class CompiledLocaleTest : public E2eTest {
 protected:
  explicit CompiledLocaleTest(const LocaleRecipe& recipe) : recipe_(recipe) {}

  void SetUp() override {
    E2eTest::SetUp();
    SKIP_FOR_WINDOWS_PROGRAM("locale codeset");
    std::string why_not;
    locale_dir_ = compiled_locale(recipe_, why_not);
    if (locale_dir_.empty()) GTEST_SKIP() << why_not;
  }
  RunResult run_in_locale() const {
    // In sanitizer builds, a leak inside glibc that LOCPATH brings about is not the program's.
    const char* lsan = std::getenv("LSAN_OPTIONS");
    const std::string lsan_options = std::string("LSAN_OPTIONS=") + (lsan ? lsan : "") +
                                     (lsan && *lsan ? ":" : "") +
                                     "suppressions=" E2E_LSAN_SUPPRESSIONS ":print_suppressions=0";
    return run(
        {.env = {"LOCPATH=" + locale_dir_.string(), "LC_ALL=" + recipe_.name, lsan_options}});
  }

  const LocaleRecipe& recipe_;
  fs::path locale_dir_;
};

class Gb18030ConsoleTest : public CompiledLocaleTest {
 protected:
  Gb18030ConsoleTest() : CompiledLocaleTest(kGb18030) {}
  RunResult run_in_gb18030() const { return run_in_locale(); }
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

// "opconfig.ini" is text in the locale's codeset: GB18030 bytes name the city.
TEST_F(Gb18030ConsoleTest, ConfigurationIsReadInTheLocaleCodeset) {
  const std::string code = "北京";
  write_config(to_gb18030("; 城市代码\n[locity]\n名称 = 北京市\ncode = " + code + "\n"));
  site_.serve("/weather/%E5%8C%97%E4%BA%AC.shtml", Response::page(data_file("sample-7d.html")));

  const RunResult r = run_in_gb18030();

  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, to_gb18030(join_lines(concat(preamble(code), sample_success_lines()))));
  EXPECT_EQ(read_file(kForecastFileName), sample_forecast_file());
}

// Diagnostics and their hints are written in the console's codeset too: here
// the name of the forecast file, which a directory of that name keeps from
// being replaced.
TEST_F(Gb18030ConsoleTest, DiagnosticsAreGb18030) {
  write_default_config();
  serve_page(data_file("sample-7d.html"));
  fs::create_directory(path(kForecastFileName));

  const RunResult r = run_in_gb18030();

  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, to_gb18030("tianqi: cannot write " + std::string(kForecastFileName) +
                              ": opening for writing: it is a directory\n" +
                              hint_line(hints::move_the_folder_away(kForecastFileName)) + "\n"));
  EXPECT_NE(r.err.find(to_gb18030(kForecastFileName)), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(kForecastFileName), std::string::npos) << r.err;
}

// A UTF-8 file that GB18030 cannot read (the "℃" at the end of a line leaves
// a lead byte without its trail): the hint suggests a UTF-8 locale, never
// the GB18030 one in force.
TEST_F(Gb18030ConsoleTest, ConfigurationInUtf8SuggestsAUtf8Locale) {
  write_config("[locity]\nnote = 7℃\ncode = 1\n");

  const RunResult r = run_in_gb18030();

  EXPECT_EQ(r.exit_status, 1);
  // The diagnostic, then its hint in Chinese, in the console's GB18030.
  const size_t hint_at = r.err.find('\n') + 1;
  const std::string diagnostic = r.err.substr(0, hint_at);
  EXPECT_TRUE(is_one_diagnostic(diagnostic)) << r.err;
  EXPECT_TRUE(diagnostic.starts_with(
      "tianqi: opconfig.ini, line 2: bytes that are not valid GB18030, the codeset of the locale "
      "set by LC_ALL=zh_CN.GB18030: \"note = 7"))
      << r.err;
  EXPECT_TRUE(diagnostic.ends_with(
      "\\x83\"; save the file as GB18030 text, or run tianqi under a locale whose codeset is the "
      "file's encoding (such as LC_ALL=C.UTF-8 for a UTF-8 file)\n"))
      << r.err;
  EXPECT_EQ(r.err.substr(hint_at),
            to_gb18030(hint_line(hints::locale_invalid_bytes("GB18030", "LC_ALL=C.UTF-8")) + "\n"));
  EXPECT_TRUE(site_.requests().empty());
}

// With no converter to the console's codeset the run fails, but its
// diagnostic still gets out, in UTF-8.
class UnknownCodesetTest : public CompiledLocaleTest {
 protected:
  UnknownCodesetTest() : CompiledLocaleTest(kUnknownCodeset) {}
};

TEST_F(UnknownCodesetTest, EndsWithOneDiagnostic) {
  write_default_config();
  serve_page(data_file("sample-7d.html"));

  const RunResult r = run_in_locale();

  EXPECT_EQ(r.exit_status, 1) << "signal " << r.term_signal;
  EXPECT_TRUE(is_one_diagnostic(r.err));
  EXPECT_NE(r.err.find(kUnknownCodeset.charmap), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(path(kForecastFileName)));
}

}  // namespace
}  // namespace tianqi::test
