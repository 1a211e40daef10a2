// Whole runs against forecast pages: what is printed, what is written, and
// that a page's delivery (coding, redirects, status) does not change either.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "forecast_pages.h"
#include "program_output.h"
#include "program_runner.h"
#include "test_files.h"

namespace tianqi::test {
namespace {

using Lines = std::vector<std::string>;

Lines concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---------------------------------------------------------------------------
// The sample pages, delivered in every way the site may deliver them.

struct DeliveryCase {
  const char* name;
  const char* page_file;
  // Configures the site to deliver `page` for the default code.
  std::function<void(FakeSite&, const std::string& page)> serve;
  std::size_t requests;
};

Response coded(const std::string& page, ContentCoding coding, bool chunked = false) {
  Response r = Response::page(page);
  r.coding = coding;
  r.chunked = chunked;
  return r;
}

const DeliveryCase kDeliveryCases[] = {
    {"utf8", "sample-7d.html",
     [](FakeSite& s, const std::string& p) { s.serve(page_path(kCode), Response::page(p)); }, 1},
    {"gbk", "sample-7d-gbk.html",
     [](FakeSite& s, const std::string& p) { s.serve(page_path(kCode), Response::page(p)); }, 1},
    {"gzip", "sample-7d.html",
     [](FakeSite& s, const std::string& p) {
       s.serve(page_path(kCode), coded(p, ContentCoding::gzip));
     },
     1},
    {"deflate", "sample-7d.html",
     [](FakeSite& s, const std::string& p) {
       s.serve(page_path(kCode), coded(p, ContentCoding::deflate));
     },
     1},
    {"gbk_deflate_chunked", "sample-7d-gbk.html",
     [](FakeSite& s, const std::string& p) {
       s.serve(page_path(kCode), coded(p, ContentCoding::deflate, true));
     },
     1},
    // The charset of the Content-Type header is not consulted, even when wrong.
    {"utf8_header_says_gbk", "sample-7d.html",
     [](FakeSite& s, const std::string& p) {
       Response r = Response::page(p);
       r.headers.push_back({"Content-Type", "text/html; charset=gbk"});
       s.serve(page_path(kCode), r);
     },
     1},
    {"gbk_header_says_utf8", "sample-7d-gbk.html",
     [](FakeSite& s, const std::string& p) {
       Response r = Response::page(p);
       r.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
       s.serve(page_path(kCode), r);
     },
     1},
    {"redirect_relative", "sample-7d.html",
     [](FakeSite& s, const std::string& p) {
       s.serve(page_path(kCode), Response::redirect("/weather/moved.shtml", 302));
       s.serve("/weather/moved.shtml", Response::page(p));
     },
     2},
    {"redirect_absolute", "sample-7d.html",
     [](FakeSite& s, const std::string& p) {
       s.serve(page_path(kCode),
               Response::redirect(std::string("http://") + kSiteHost + "/m/moved.shtml", 301));
       s.serve("/m/moved.shtml", Response::page(p));
     },
     2},
    {"redirect_chain", "sample-7d.html",
     [](FakeSite& s, const std::string& p) {
       s.serve(page_path(kCode), Response::redirect("/hop1", 307));
       s.serve("/hop1", Response::redirect("/hop2", 308));
       s.serve("/hop2", Response::redirect("/hop3", 303));
       s.serve("/hop3", Response::page(p));
     },
     4},
    // The status code is not looked at: an error page's entries count.
    {"status_404", "sample-7d.html",
     [](FakeSite& s, const std::string& p) { s.serve(page_path(kCode), Response::page(p, 404)); },
     1},
    {"status_500_gzip", "sample-7d.html",
     [](FakeSite& s, const std::string& p) {
       Response r = coded(p, ContentCoding::gzip);
       r.status = 500;
       s.serve(page_path(kCode), r);
     },
     1},
};

class SamplePageTest : public E2eTest, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(SamplePageTest, PrintsEveryEntryAndWritesTheFile) {
  const DeliveryCase& c = GetParam();
  write_default_config();
  c.serve(site_, data_file(c.page_file));

  const RunResult r = run();

  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, join_lines(concat(preamble(), sample_success_lines())));
  ASSERT_EQ(listing(), (Lines{kConfigFileName, kForecastFileName}));
  EXPECT_EQ(read_file(kForecastFileName), sample_forecast_file());
  const auto requests = site_.requests();
  EXPECT_EQ(requests.size(), c.requests);
  for (const auto& q : requests) EXPECT_EQ(q.method, "GET") << q.request_line;
}

INSTANTIATE_TEST_SUITE_P(Deliveries, SamplePageTest, ::testing::ValuesIn(kDeliveryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// How many entries are reported and written.

TEST_F(E2eTest, TwelveEntriesAreAllReportedAndTheFirstSevenWritten) {
  write_default_config();
  const std::vector<Day> days = numbered_days(12);
  std::vector<std::string> entries;
  Lines success, file{"[天气预报]"};
  for (const Day& d : days) {
    entries.push_back(d.entry());
    success.push_back(d.success_line());
    if (file.size() < 8) file.push_back(d.file_line());
  }
  serve_page(forecast_page(entries));

  const RunResult r = run();

  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, join_lines(concat(preamble(), success)));
  EXPECT_EQ(read_file(kForecastFileName), file_text(file));
}

TEST_F(E2eTest, ThreeEntriesAfterSevenLeaveAFileOfFourLines) {
  write_default_config();
  serve_page(data_file("sample-7d.html"));
  ASSERT_EQ(run().exit_status, 0);
  ASSERT_EQ(read_file(kForecastFileName), sample_forecast_file());

  const std::vector<Day> days = numbered_days(3);
  serve_page(forecast_page({days[0].entry(), days[1].entry(), days[2].entry()}));
  const RunResult r = run();

  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(read_file(kForecastFileName), file_text({"[天气预报]", days[0].file_line(),
                                                     days[1].file_line(), days[2].file_line()}));
  EXPECT_EQ(listing(), (Lines{kConfigFileName, kForecastFileName}));
}

TEST_F(E2eTest, FieldsWithSpacesAreWrittenUnescaped) {
  write_default_config();
  // The title keeps the spaces around it; element texts lose only their outer ones.
  const Day day{"16 日", "多云 转 晴", "7", "-3 ℃", " 西南 风 ", "3 至 4 级"};
  serve_page(forecast_page({day.entry()}));

  const RunResult r = run();

  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, join_lines(concat(
                       preamble(), {"成功获取: 16 日, 多云 转 晴, 7/-3 ℃,  西南 风 , 3 至 4 级"})));
  EXPECT_EQ(read_file(kForecastFileName),
            file_text({"[天气预报]", "16 日 多云 转 晴 7/-3 ℃  西南 风  3 至 4 级"}));
}

// `page` with `bytes` inserted after the first `anchor`.
std::string insert_after(std::string page, std::string_view anchor, std::string_view bytes) {
  const std::size_t at = page.find(anchor);
  if (at == std::string::npos) throw std::runtime_error("test page lacks " + std::string(anchor));
  return page.insert(at + anchor.size(), bytes);
}

// The first day's weather, 多云, in the GBK sample page.
constexpr std::string_view kFirstWeatherGbk = "class=\"wea\">\xB6\xE0\xD4\xC6";

// The byte 0x80 is the euro sign of GBK (code page 936). One such byte must
// not make the page fall through to another encoding.
TEST_F(E2eTest, GbkPageWithEuroSignsDecodesAsDeclared) {
  write_default_config();
  std::string page = data_file("sample-7d-gbk.html");  // declared gb2312
  page = insert_after(page, "<body>",
                      "\n<p class=\"ad\">\x80"
                      "9.9</p>");
  page = insert_after(page, kFirstWeatherGbk, "\x80");  // 多云€ in the first day
  serve_page(page);

  const RunResult r = run();

  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  Lines success = sample_success_lines();
  success[0] = "成功获取: 16日（今天）, 多云€, 7/-3℃, 西南风, <3级";
  EXPECT_EQ(r.out, join_lines(concat(preamble(), success)));
  std::string file = sample_forecast_file();
  const std::string first_day = "16日（今天） 多云 ";
  file.replace(file.find(first_day), first_day.size(),
               "16\xE6\x97\xA5\xEF\xBC\x88\xE4\xBB\x8A\xE5\xA4\xA9\xEF\xBC\x89 "
               "\xE5\xA4\x9A\xE4\xBA\x91\xE2\x82\xAC ");  // 16日（今天） 多云€, as UTF-8 bytes
  EXPECT_EQ(read_file(kForecastFileName), file);
}

// A page labelled gb2312 is read with GB18030's four-byte codes, as browsers
// read it, on every system: ☀, 𠀀 and 㐀 reach the file as themselves.
TEST_F(E2eTest, GbkPageWithFourByteCodesKeepsTheirCharacters) {
  write_default_config();
  serve_page(insert_after(data_file("sample-7d-gbk.html"), kFirstWeatherGbk,
                          "\x81\x37\xA2\x37\x95\x32\x82\x36\x81\x39\xEE\x39"));

  const RunResult r = run();

  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  std::string file = sample_forecast_file();
  const std::string first_day = "16日（今天） 多云 ";
  file.replace(file.find(first_day), first_day.size(), "16日（今天） 多云☀𠀀㐀 ");
  EXPECT_EQ(read_file(kForecastFileName), file);
}

TEST_F(E2eTest, CommandLineArgumentsHaveNoEffect) {
  write_default_config();
  serve_page(data_file("sample-7d.html"));
  const std::vector<std::vector<std::string>> argument_sets{
      {"--help"}, {"-h"}, {"--version"}, {"other.ini"}, {"--code", "999"}, {"a", "b", "c"}};
  for (const auto& args : argument_sets) {
    SCOPED_TRACE(args.front());
    std::filesystem::remove(path(kForecastFileName));
    const std::size_t before = site_.requests().size();

    const RunResult r = run({.args = args});

    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, join_lines(concat(preamble(), sample_success_lines())));
    EXPECT_EQ(read_file(kForecastFileName), sample_forecast_file());
    const auto requests = site_.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().path, page_path(kCode));
  }
}

// ---------------------------------------------------------------------------
// Pages that yield no forecast: the message, status 0, and no file touched.

struct EmptyPageCase {
  const char* name;
  std::string page;
  int status;
};

const std::string kOld = "[天气预报]\n15日（昨天） 晴 1/-1℃ 北风 <3级\n";

const EmptyPageCase kEmptyPages[] = {
    {"empty_body", "", 200},
    {"error_page", "<html><head><title>404</title></head><body><h1>页面不存在</h1></body></html>",
     404},
    {"ul_without_clearfix",
     "<html><body><ul class=\"t\">" + numbered_days(1)[0].entry() + "</ul></body></html>", 200},
    {"ul_without_t",
     "<html><body><ul class=\"clearfix\">" + numbered_days(1)[0].entry() + "</ul></body></html>",
     200},
    {"li_not_a_child_of_the_ul",
     "<html><body><ul class=\"t clearfix\"><div>" + numbered_days(1)[0].entry() +
         "</div></ul></body></html>",
     200},
    {"li_without_sky",
     "<html><body><ul class=\"t clearfix\"><li class=\"skyid\"><h1>1日</h1>"
     "</li></ul></body></html>",
     200},
    {"binary_garbage", std::string("\x00\xff\xfe\x80<\x01\x02>\xc3", 9), 200},
};

class EmptyPageTest : public E2eTest, public ::testing::WithParamInterface<EmptyPageCase> {};

TEST_P(EmptyPageTest, ReportsNoForecastAndLeavesTheFileAlone) {
  write_default_config();
  site_.serve(page_path(kCode), Response::page(GetParam().page, GetParam().status));
  const std::string expected_out = join_lines(concat(preamble(), {kNoForecastLine}));
  // Only an answer that was no success adds its line.
  const std::string expected_err =
      GetParam().status == 404
          ? std::string("tianqi: the site answered 404 Not Found for http://") + kSiteHost +
                page_path(kCode) + ": check \"code\" in opconfig.ini\n"
          : "";

  // No file before: none is created.
  RunResult r = run();
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, expected_err);
  EXPECT_EQ(r.out, expected_out);
  EXPECT_EQ(listing(), (Lines{kConfigFileName}));

  // A file from an earlier run: kept byte for byte, not even rewritten.
  write_file(kForecastFileName, kOld);
  struct stat before {};
  ASSERT_EQ(stat(path(kForecastFileName).c_str(), &before), 0);
  r = run();
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, expected_err);
  EXPECT_EQ(r.out, expected_out);
  EXPECT_EQ(read_file(kForecastFileName), kOld);
  struct stat after {};
  ASSERT_EQ(stat(path(kForecastFileName).c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(listing(), (Lines{kConfigFileName, kForecastFileName}));
}

INSTANTIATE_TEST_SUITE_P(Pages, EmptyPageTest, ::testing::ValuesIn(kEmptyPages),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Malformed entries: each is reported and skipped, and the walk goes on.

class EntryTest : public E2eTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryTest, IsReportedAndTheNextEntryStillCounts) {
  const EntryCase& c = GetParam();
  write_default_config();
  const std::vector<Day> days = numbered_days(2);
  serve_page(forecast_page({days[0].entry(), c.entry, days[1].entry()}));

  const RunResult r = run();

  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  const Lines out = split_lines(r.out);
  ASSERT_EQ(out.size(), 6u) << r.out;
  EXPECT_EQ(Lines(out.begin(), out.begin() + 3), preamble());
  EXPECT_EQ(out[3], days[0].success_line());
  EXPECT_EQ(out[4], c.report);
  EXPECT_EQ(out[5], days[1].success_line());
  Lines file{"[天气预报]", days[0].file_line()};
  if (!c.file_line.empty()) file.push_back(c.file_line);
  file.push_back(days[1].file_line());
  EXPECT_EQ(read_file(kForecastFileName), file_text(file));
}

INSTANTIATE_TEST_SUITE_P(Entries, EntryTest, ::testing::ValuesIn(kEntryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Hostile pages: control characters in the fields, which would drive the
// terminal that shows the report or the file, reach neither.

TEST_F(E2eTest, ControlCharactersReachNeitherTheConsoleNorTheFile) {
  write_default_config();
  const Day day{"9日\x1B]0;owned\x07",          "\x1B[8m阵雨",
                std::string("\x01") + "12\x7F", "5℃\x1C",
                "\x1B]52;c;ZXZpbA==\x07东南风", "2级\u009B"};
  serve_page(forecast_page({day.entry()}));

  const RunResult r = run();

  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  // The Windows program's console code page has no U+FFFD: it shows "?".
  const std::string shown = program_under_test().windows ? "?" : "\uFFFD";
  const std::string written = "\uFFFD";
  EXPECT_EQ(r.out, join_lines(concat(preamble(),
                                     {"成功获取: 9日" + shown + "]0;owned" + shown + ", " + shown +
                                      "[8m阵雨, " + shown + "12" + shown + "/5℃" + shown + ", " +
                                      shown + "]52;c;ZXZpbA==" + shown + "东南风, 2级" + shown})));
  EXPECT_EQ(
      read_file(kForecastFileName),
      file_text({"[天气预报]", "9日" + written + "]0;owned" + written + " " + written + "[8m阵雨 " +
                                   written + "12" + written + "/5℃" + written + " " + written +
                                   "]52;c;ZXZpbA==" + written + "东南风 2级" + written}));
}

// Bidirectional controls would reorder what a line shows: the temperature
// "12/5" would read "5/21".
TEST_F(E2eTest, BidirectionalControlsReachNeitherTheConsoleNorTheFile) {
  write_default_config();
  const Day day{"9日\u2066", "\u202B阵雨", "\u202E12", "5℃\u202C", "东南风\u2069", "2级\u202D"};
  serve_page(forecast_page({day.entry()}));

  const RunResult r = run();

  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  // The Windows program's console code page has no U+FFFD: it shows "?".
  const std::string shown = program_under_test().windows ? "?" : "\uFFFD";
  const std::string written = "\uFFFD";
  EXPECT_EQ(r.out, join_lines(concat(preamble(),
                                     {"成功获取: 9日" + shown + ", " + shown + "阵雨, " + shown +
                                      "12/5℃" + shown + ", 东南风" + shown + ", 2级" + shown})));
  EXPECT_EQ(read_file(kForecastFileName),
            file_text({"[天气预报]", "9日" + written + " " + written + "阵雨 " + written + "12/5℃" +
                                         written + " 东南风" + written + " 2级" + written}));
}

// The working folder's name and the code come from outside too: a name that
// sets the terminal's title and clears its screen does neither.
TEST_F(E2eTest, ControlCharactersOfTheFolderAndTheCodeReachNoTerminal) {
  const bool windows = program_under_test().windows;
  const std::string hostile = "\x1B]0;owned\x07\x1B[2J";
  // The Windows program's console code page has no U+FFFD: it shows "?".
  const std::string shown = windows ? "?" : "\uFFFD";
  const std::string hostile_shown = shown + "]0;owned" + shown + shown + "[2J";
  // Windows allows no control character in a file name.
  std::filesystem::path folder = dir_;
  std::string folder_shown = shown_directory();
  if (!windows) {
    folder = dir_ / ("w" + hostile + "\u009B");
    std::filesystem::create_directory(folder);
    folder_shown = dir_.string() + "/w" + hostile_shown + shown;
  }
  write_bytes(folder / kConfigFileName, "[locity]\ncode = 1" + hostile + "\x7F\n");

  const RunResult r = run_program(folder, {.http_proxy = site_.proxy_url()});

  EXPECT_EQ(r.out, join_lines({"Current working directory: " + folder_shown,
                               "Successfully read from opconfig.ini",
                               "Constructed URL: http://" + std::string(kSiteHost) +
                                   page_path("1" + hostile_shown + shown),
                               kNoForecastLine}));
  EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << r.err;
  EXPECT_EQ(r.exit_status, 0);
}

TEST_F(E2eTest, OnlyMalformedEntriesGiveTheNoForecastMessage) {
  write_default_config();
  write_file(kForecastFileName, kOld);
  serve_page(forecast_page({kEntryCases[0].entry, kEntryCases[1].entry, kEntryCases[0].entry}));

  const RunResult r = run();

  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  const Lines out = split_lines(r.out);
  ASSERT_EQ(out.size(), 7u) << r.out;
  EXPECT_TRUE(is_processing_error(out[3])) << out[3];
  EXPECT_EQ(out[4], kIncompleteLine);
  EXPECT_TRUE(is_processing_error(out[5])) << out[5];
  EXPECT_EQ(out[6], kNoForecastLine);
  EXPECT_EQ(read_file(kForecastFileName), kOld);
}

// Standard output that cannot be written never costs the forecast file: the
// run goes on, writes the file, and only then fails with one diagnostic. A
// reader that went away (a closed pipe) ended the output on purpose.
struct LostOutputCase {
  const char* name;
  StdoutTo stdout_to;
  bool config = true;   // else there is no opconfig.ini
  bool entries = true;  // the sample page, else one without day entries
  int status;
  bool diagnostic;  // one line naming standard output, else stderr empty
};

const LostOutputCase kLostOutputCases[] = {
    {"full_device", StdoutTo::dev_full, true, true, 1, true},
    {"full_device_no_forecast", StdoutTo::dev_full, true, false, 1, true},
    {"full_device_config_not_read", StdoutTo::dev_full, false, true, 1, true},
    {"reader_gone", StdoutTo::reader_gone, true, true, 0, false},
    {"reader_gone_no_forecast", StdoutTo::reader_gone, true, false, 0, false},
    {"reader_gone_config_not_read", StdoutTo::reader_gone, false, true, 1, false},
};

class LostOutputTest : public E2eTest, public ::testing::WithParamInterface<LostOutputCase> {};

TEST_P(LostOutputTest, TheFileIsStillWritten) {
  SKIP_FOR_WINDOWS_PROGRAM("SIGPIPE or EPIPE");
  const LostOutputCase& c = GetParam();
  if (c.config) write_default_config();
  serve_page(c.entries ? data_file("sample-7d.html") : "<html></html>");

  const RunResult r = run({.stdout_to = c.stdout_to});

  EXPECT_EQ(r.exit_status, c.status) << "signal " << r.term_signal << ", " << r.err;
  if (c.diagnostic) {
    EXPECT_TRUE(is_one_diagnostic(r.err));
    EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
  } else {
    EXPECT_EQ(r.err, "");
  }
  if (c.config && c.entries) {
    EXPECT_EQ(read_file(kForecastFileName), sample_forecast_file());
  } else {
    EXPECT_FALSE(std::filesystem::exists(path(kForecastFileName)));
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, LostOutputTest, ::testing::ValuesIn(kLostOutputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A parent may hand the program a standard output in non-blocking mode (a
// pipe it made with O_NONBLOCK for its own reading). A reader that is slow
// to start then fills the pipe, and writing must wait for it rather than fail.
TEST_F(E2eTest, ANonBlockingOutputReadLateGetsEveryLine) {
  SKIP_FOR_WINDOWS_PROGRAM("non-blocking POSIX pipes");
  write_default_config();
  const std::vector<Day> days = numbered_days(3000);
  std::vector<std::string> entries;
  Lines success;
  for (const Day& d : days) {
    entries.push_back(d.entry());
    success.push_back(d.success_line());
  }
  serve_page(forecast_page(entries));

  const RunResult r =
      run({.stdout_to = StdoutTo::nonblocking_pipe, .read_delay = std::chrono::milliseconds(1000)});

  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, join_lines(concat(preamble(), success)));
  EXPECT_TRUE(std::filesystem::exists(path(kForecastFileName)));
}

}  // namespace
}  // namespace tianqi::test
