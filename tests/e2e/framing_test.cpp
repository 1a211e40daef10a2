// How the program reads where an answer's body begins and ends, as libcurl
// reads it: answers written byte by byte, as curl's own tests 43, 767, 770,
// 1722 and 2119 describe them, and trailers after a chunked body.

#include <gtest/gtest.h>

#include <string>

#include "compressed.h"
#include "e2e_fixture.h"
#include "fake_site.h"
#include "forecast_pages.h"
#include "program_output.h"
#include "program_runner.h"
#include "test_files.h"

namespace tianqi::test {
namespace {

std::string chunked(const std::string& body, const std::string& trailers = "") {
  char size[32];
  std::snprintf(size, sizeof size, "%zx", body.size());
  return std::string(size) + "\r\n" + body + "\r\n0\r\n" + trailers + "\r\n";
}

struct FramingCase {
  const char* name;
  // The raw answer for the page: its head before the blank line, then its body.
  std::string (*head)(const std::string& length);
  std::string (*body)(const std::string& page);
  bool held_open;    // the connection stays open after the answer
  const char* says;  // nullptr: the forecast is written; else words of the one diagnostic
};

const std::string kNextPath = "/weather/next.shtml";

const FramingCase kFramingCases[] = {
    // curl 43: a redirect whose body ends only when the connection closes,
    // which it never does; the next hop is made at once.
    {"redirect_body_until_close",
     [](const std::string&) {
       return "HTTP/1.1 302 Found\r\nLocation: " + kNextPath + "\r\nContent-Type: text/html\r\n";
     },
     [](const std::string&) { return std::string("<p>moved, and more to come</p>"); }, true,
     nullptr},
    // curl 767 and 770: one length sent twice, on two lines or in one list.
    {"equal_lengths_on_two_lines",
     [](const std::string& n) {
       return "HTTP/1.1 200 OK\r\nContent-Length: " + n + "\r\nContent-Length: " + n + "\r\n";
     },
     [](const std::string& page) { return page; }, true, nullptr},
    {"equal_lengths_in_one_list",
     [](const std::string& n) {
       return "HTTP/1.1 200 OK\r\nContent-Length: " + n + ", " + n + "\r\n";
     },
     [](const std::string& page) { return page; }, true, nullptr},
    {"different_lengths",
     [](const std::string& n) {
       return "HTTP/1.1 200 OK\r\nContent-Length: " + n + "\r\nContent-Length: 6\r\n";
     },
     [](const std::string& page) { return page; }, false, "names different lengths"},
    // curl 1722: a transfer coding nobody knows.
    {"unknown_transfer_coding",
     [](const std::string&) {
       return std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: fancy\r\n");
     },
     [](const std::string& page) { return page; }, false, "unsupported transfer coding \"fancy\""},
    // curl 2119: gzip as a transfer coding, never asked for, before chunked.
    {"gzip_transfer_coding_before_chunked",
     [](const std::string&) {
       return std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n");
     },
     [](const std::string& page) { return chunked(gzipped(page)); }, false,
     "unsupported transfer coding \"gzip\""},
    // Trailers come after the body and are no headers: neither a coding of
    // the body nor a redirect.
    {"trailers_after_a_chunked_body",
     [](const std::string&) {
       return std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: x\r\n");
     },
     [](const std::string& page) {
       return chunked(page, "Content-Encoding: gzip\r\nLocation: /weather/next.shtml\r\n");
     },
     true, nullptr},
};

class FramingTest : public E2eTest, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(FramingTest, ReadsTheBodyAsLibcurlDoes) {
  const FramingCase& c = GetParam();
  const std::string page = data_file("sample-7d.html");
  Response raw;
  raw.body = c.head(std::to_string(page.size())) + "\r\n" + c.body(page);
  raw.fault = c.held_open ? Fault::raw_held_open : Fault::not_http;
  site_.serve(page_path(kCode), raw);
  site_.serve(kNextPath, Response::page(page));
  write_default_config();

  const RunResult r = run({.time_limit = std::chrono::seconds(15)});

  if (c.says == nullptr) {
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(kForecastFileName), sample_forecast_file());
  } else {
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, FramingTest, ::testing::ValuesIn(kFramingCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tianqi::test
