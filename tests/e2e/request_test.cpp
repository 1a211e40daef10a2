// What the forecast site receives: one plain GET for the code's page, and a
// code that cannot bend the request into another shape.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "compressed.h"
#include "e2e_fixture.h"
#include "forecast_pages.h"
#include "hints.h"
#include "loopback_ports.h"
#include "program_output.h"
#include "program_runner.h"
#include "test_files.h"

namespace tianqi::test {
namespace {

using Lines = std::vector<std::string>;

// Upper-cases the hex digits of every escape, so "%3f" and "%3F" compare equal.
std::string normalized_escapes(std::string text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] == '%' && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      text[i + 1] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
      text[i + 2] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 2])));
      i += 2;
    }
  }
  return text;
}

// An absolute-form target may name the default port (Wine's WinHTTP does so
// through a proxy); "http://host:80/" is the same address as "http://host/".
std::string without_default_port(std::string text) {
  const std::string with_port = std::string("://") + kSiteHost + ":80/";
  if (const std::size_t at = text.find(with_port); at != std::string::npos) {
    text.replace(at, with_port.size(), std::string("://") + kSiteHost + "/");
  }
  return text;
}

// Bytes that must never appear raw in a request target.
::testing::AssertionResult target_is_one_clean_url(const std::string& target) {
  for (std::size_t i = 0; i < target.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(target[i]);
    if (c <= 0x20 || c >= 0x7f || c == '?' || c == '#') {
      return ::testing::AssertionFailure()
             << "raw byte " << int(c) << " at " << i << " in " << target;
    }
    if (c == '%' && (i + 2 >= target.size() || !std::isxdigit(target[i + 1]) ||
                     !std::isxdigit(target[i + 2]))) {
      return ::testing::AssertionFailure() << "'%' without an escape at " << i << " in " << target;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(E2eTest, RequestIsOnePlainGetOfTheCodesPage) {
  write_default_config();
  serve_page(data_file("sample-7d.html"));

  const RunResult r = run();
  ASSERT_EQ(r.exit_status, 0) << r.err;

  const auto requests = site_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const ReceivedRequest& q = requests[0];
  EXPECT_EQ(without_default_port(q.request_line),
            std::string("GET http://") + kSiteHost + "/weather/" + kCode + ".shtml HTTP/1.1");
  EXPECT_EQ(q.header("Host"), kSiteHost);
  EXPECT_EQ(q.header("User-Agent"), std::string("tianqi/") + TIANQI_VERSION);
  const std::string encodings = q.header("Accept-Encoding").value_or("");
  EXPECT_NE(encodings.find("gzip"), std::string::npos) << encodings;
  EXPECT_NE(encodings.find("deflate"), std::string::npos) << encodings;
  EXPECT_EQ(q.header("Accept"), "*/*");
  // Nothing of the program's own: no body, no cookies, no credentials.
  for (const char* absent : {"Content-Length", "Transfer-Encoding", "Cookie", "Authorization",
                             "Proxy-Authorization", "Referer"}) {
    EXPECT_FALSE(q.header(absent).has_value()) << absent << ": " << *q.header(absent);
  }
}

struct CodeCase {
  const char* name;
  std::string config;  // the opconfig.ini text
  std::string code;    // the code it yields
  std::string sent;    // the path on the wire, escapes in upper case
};

const CodeCase kCodeCases[] = {
    {"space", "[locity]\ncode = a b\n", "a b", "/weather/a%20b.shtml"},
    {"question_mark", "[locity]\ncode = 1?x=2\n", "1?x=2", "/weather/1%3Fx=2.shtml"},
    {"hash", "[locity]\ncode = 1#top\n", "1#top", "/weather/1%23top.shtml"},
    {"lone_percent", "[locity]\ncode = 50%%\n", "50%", "/weather/50%25.shtml"},
    {"percent_without_hex", "[locity]\ncode = 5%%zz\n", "5%zz", "/weather/5%25zz.shtml"},
    {"valid_escape_kept", "[locity]\ncode = a%%41\n", "a%41", "/weather/a%41.shtml"},
    {"percent_hex_then_non_hex", "[locity]\ncode = x%%4z\n", "x%4z", "/weather/x%254z.shtml"},
    // Dot segments are sent as printed, not resolved away.
    {"dot_dot_segments", "[locity]\ncode = ../../x\n", "../../x", "/weather/../../x.shtml"},
    {"dot_segments", "[locity]\ncode = ./a/./b\n", "./a/./b", "/weather/./a/./b.shtml"},
    {"non_ascii", "[locity]\ncode = 北京\n", "北京", "/weather/%E5%8C%97%E4%BA%AC.shtml"},
    {"tab", "[locity]\ncode = 1\t2\n", "1\t2", "/weather/1%092.shtml"},
    {"caret", "[locity]\ncode = 1^2\n", "1^2", "/weather/1%5E2.shtml"},
    // A continuation line puts a line feed into the value: no header may come of it.
    {"line_feed", "[locity]\ncode = 101\n  X-Injected: yes\n", "101\nX-Injected: yes",
     "/weather/101%0AX-Injected:%20yes.shtml"},
    {"line_feed_and_request", "[locity]\ncode = 1 HTTP/1.1\n  Host: evil\n  \n  GET /x",
     "1 HTTP/1.1\nHost: evil\n\nGET /x",
     "/weather/1%20HTTP/1.1%0AHost:%20evil%0A%0AGET%20/x.shtml"},
};

class CodeInRequestTest : public E2eTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(CodeInRequestTest, ArrivesEscapedInThePathAlone) {
  const CodeCase& c = GetParam();
  write_config(c.config);

  const RunResult r = run();

  EXPECT_EQ(r.exit_status, 0) << r.err;
  // The printed address shows the code as it was read, a line feed as U+FFFD
  // (the Windows program's console code page has none: "?").
  std::string shown = c.code;
  for (size_t at = 0; (at = shown.find('\n', at)) != std::string::npos;) {
    shown.replace(at, 1, program_under_test().windows ? "?" : "\uFFFD");
  }
  EXPECT_EQ(r.out, join_lines(Lines{preamble(shown)[0], preamble(shown)[1], preamble(shown)[2],
                                    kNoForecastLine}));
  const auto requests = site_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const ReceivedRequest& q = requests[0];
  EXPECT_EQ(q.method, "GET");
  EXPECT_EQ(q.version, "HTTP/1.1");
  EXPECT_TRUE(target_is_one_clean_url(q.target));
  EXPECT_EQ(normalized_escapes(without_default_port(q.target)),
            std::string("http://") + kSiteHost + c.sent);
  EXPECT_EQ(q.header("Host"), kSiteHost);
  for (const Header& h : q.headers) {
    EXPECT_EQ(h.name.find("Injected"), std::string::npos) << h.name;
    EXPECT_NE(h.name, "GET /x") << "a second request line became a header";
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, CodeInRequestTest, ::testing::ValuesIn(kCodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<std::string> with_addresses(std::vector<std::string> env, const FakeSite& site,
                                        const ClosedPort& closed) {
  for (std::string& e : env) {
    e = with_ports(std::move(e), {{"site", site.port()}, {"closed", closed.port()}});
  }
  return env;
}

// Which proxy variables the program honours for the http request.
struct ProxyCase {
  const char* name;
  std::vector<std::string> env;  // the request must reach the site through them
};

const ProxyCase kProxyCases[] = {
    {"upper_case_when_lower_case_unset", {"HTTP_PROXY=http://{site}"}},
    {"lower_case_wins_over_upper_case", {"http_proxy=http://{site}", "HTTP_PROXY=http://{closed}"}},
    // Under CGI, HTTP_PROXY is the request's "Proxy:" header, not the user's setting.
    {"upper_case_ignored_under_cgi",
     {"REQUEST_METHOD=GET", "HTTP_PROXY=http://{closed}", "ALL_PROXY=http://{site}"}},
    {"upper_case_wins_over_all_proxy", {"HTTP_PROXY=http://{site}", "all_proxy=http://{closed}"}},
    {"all_proxy", {"all_proxy=http://{site}"}},
    {"upper_case_all_proxy", {"ALL_PROXY=http://{site}"}},
};

class ProxyTest : public E2eTest, public ::testing::WithParamInterface<ProxyCase> {};

// Whether two of the variables have names that differ in case alone.
bool names_differ_in_case_alone(const std::vector<std::string>& env) {
  std::vector<std::string> names;
  for (const std::string& e : env) {
    std::string name = e.substr(0, e.find('='));
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) != names.end();
}

TEST_P(ProxyTest, RequestReachesTheSite) {
  if (names_differ_in_case_alone(GetParam().env)) {
    SKIP_FOR_WINDOWS_PROGRAM("case in environment variable names");
  }
  ClosedPort closed;
  write_default_config();
  serve_page(data_file("sample-7d.html"));

  const RunResult r = run({.http_proxy = "", .env = with_addresses(GetParam().env, site_, closed)});

  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(site_.requests().size(), 1u);
  EXPECT_EQ(read_file(kForecastFileName), sample_forecast_file());
}

INSTANTIATE_TEST_SUITE_P(Variables, ProxyTest, ::testing::ValuesIn(kProxyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A redirect to https goes through the proxy named for https, never through
// the one named for http alone. The https address is a closed port, so a hop
// that goes there directly fails at once; a hop through the site arrives as
// a CONNECT, which the site refuses.
struct HttpsHopCase {
  const char* name;
  std::vector<std::string> env;
  bool through_site;
};

const HttpsHopCase kHttpsHopCases[] = {
    {"upper_case_http_proxy_is_for_http_only", {"HTTP_PROXY=http://{site}"}, false},
    {"lower_case_http_proxy_is_for_http_only", {"http_proxy=http://{site}"}, false},
    {"https_proxy", {"http_proxy=http://{site}", "https_proxy=http://{site}"}, true},
    {"upper_case_https_proxy", {"HTTP_PROXY=http://{site}", "HTTPS_PROXY=http://{site}"}, true},
    {"all_proxy", {"HTTP_PROXY=http://{site}", "all_proxy=http://{site}"}, true},
    // Set but empty: no proxy, on both platforms; all_proxy is not asked.
    // (The first hop is http, whose direct way would need a name lookup.)
    {"empty_https_proxy_beside_all_proxy",
     {"http_proxy=http://{site}", "https_proxy=", "all_proxy=http://{site}"},
     false},
    {"empty_https_proxy_beside_upper_case_all_proxy",
     {"http_proxy=http://{site}", "https_proxy=", "ALL_PROXY=http://{site}"},
     false},
};

class HttpsHopTest : public E2eTest, public ::testing::WithParamInterface<HttpsHopCase> {};

TEST_P(HttpsHopTest, GoesThroughTheProxyForHttps) {
  const HttpsHopCase& c = GetParam();
  ClosedPort closed;
  // Wine's WinHTTP will not tunnel to the proxy's own host name: another name
  // for the same loopback address serves there.
  const std::string https_host =
      (program_under_test().windows ? "localhost:" : "127.0.0.1:") + std::to_string(closed.port());
  write_default_config();
  site_.serve(page_path(kCode), Response::redirect("https://" + https_host + page_path(kCode)));

  const RunResult r = run({.http_proxy = "", .env = with_addresses(c.env, site_, closed)});

  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(is_one_diagnostic(without_hints(r.err)));
  const auto requests = site_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(without_default_port(requests[0].target),
            std::string("http://") + kSiteHost + page_path(kCode));
  std::vector<std::string> tunnels;
  for (const ReceivedRequest& q : requests) {
    if (q.method == "CONNECT") tunnels.push_back(q.target);
  }
  EXPECT_EQ(tunnels, c.through_site ? Lines{https_host} : Lines{});
  EXPECT_EQ(requests.size(), c.through_site ? 2u : 1u);
  if (!c.through_site) {
    // Refused by the https address itself.
    EXPECT_NE(r.err.find(std::to_string(closed.port())), std::string::npos) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Variables, HttpsHopTest, ::testing::ValuesIn(kHttpsHopCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A redirect's target is requested as libcurl requests it: its query kept,
// its fragment dropped, only what no URL may hold escaped.
// WinHTTP gives a header's bytes as they came only when asked with
// WINHTTP_QUERY_FLAG_WIRE_ENCODING (Windows 10 2004 and later); Wine answers
// with its code-page rendering instead, so under Wine these rows cannot pass.
constexpr const char* kNoWireBytesInWine =
    "Wine's WinHTTP renders header bytes in the ANSI code page, even when asked for the bytes";

struct RedirectCase {
  const char* name;
  const char* location;
  const char* requested;  // the second request's target after the host
  // Set where Wine's WinHTTP cannot show the row: names the gap.
  const char* wine_gap = nullptr;
};

const RedirectCase kRedirectCases[] = {
    {"query_and_fragment", "/hop/x.shtml?a=b#frag", "/hop/x.shtml?a=b"},
    {"relative_with_escapes", "../hop/x.shtml?a=b&c=%41#f", "/hop/x.shtml?a=b&c=%41"},
    {"relative_to_the_folder", "x.shtml?m=1", "/weather/x.shtml?m=1"},
    // libcurl sends a space of the query as '+', of the path as %20.
    {"spaces", "/hop/x y.shtml?q=a b", "/hop/x%20y.shtml?q=a+b"},
    // Bytes from 0x80 up are escaped as they came, whatever their encoding.
    {"latin1_bytes", "caf\xE9.shtml", "/weather/caf%E9.shtml", kNoWireBytesInWine},
    {"utf8_bytes", "/hop/caf\xC3\xA9.shtml?q=\xC3\xA9", "/hop/caf%C3%A9.shtml?q=%C3%A9",
     kNoWireBytesInWine},
};

class RedirectTargetTest : public E2eTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(RedirectTargetTest, IsRequestedWithItsQuery) {
  const RedirectCase& c = GetParam();
  if (c.wine_gap && program_under_test().windows) GTEST_SKIP() << c.wine_gap;
  write_default_config();
  site_.serve(page_path(kCode), Response::redirect(c.location));
  site_.serve(target_path(c.requested), Response::page(data_file("sample-7d.html")));

  const RunResult r = run();

  const auto requests = site_.requests();
  ASSERT_EQ(requests.size(), 2u) << r.err;
  EXPECT_EQ(without_default_port(requests[1].target),
            std::string("http://") + kSiteHost + c.requested);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(kForecastFileName), sample_forecast_file());
}

INSTANTIATE_TEST_SUITE_P(Locations, RedirectTargetTest, ::testing::ValuesIn(kRedirectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An IPv6 literal is a host like any other: through the proxy, the request
// line names it in brackets, and so does the Host header.
TEST_F(E2eTest, RedirectToAnIpv6LiteralNamesItInBrackets) {
  write_default_config();
  site_.serve(page_path(kCode), Response::redirect("http://[::1]:8080/weather/v6.shtml"));
  site_.serve("/weather/v6.shtml", Response::page(data_file("sample-7d.html")));

  const RunResult r = run();

  const auto requests = site_.requests();
  ASSERT_EQ(requests.size(), 2u) << r.err;
  EXPECT_EQ(requests[1].target, "http://[::1]:8080/weather/v6.shtml");
  EXPECT_EQ(requests[1].header("Host"), "[::1]:8080");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(kForecastFileName), sample_forecast_file());
}

// Answers both programs take whole, however their framing or redirect is
// written: each ends with the sample page's seven days written.
struct AnswerCase {
  const char* name;
  std::function<void(FakeSite&)> serve;
  std::size_t requests = 1;
};

// An answer written byte for byte: `head` (status line and headers, without
// the blank line) and `body`, then the connection closes. The fake site sends
// a not_http body as it is.
Response raw_answer(const std::string& head, const std::string& body) {
  Response r = Response::page(head + "\r\nConnection: close\r\n\r\n" + body);
  r.fault = Fault::not_http;
  return r;
}

std::string chunked(const std::string& body) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx", body.size());
  return std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
}

Response redirect_with_page(const std::string& location, int status) {
  Response r = Response::redirect(location, status);
  r.body = data_file("sample-7d.html");
  return r;
}

void serve_moved(FakeSite& s, int status) {
  s.serve(page_path(kCode), Response::redirect("/weather/moved.shtml", status));
  s.serve("/weather/moved.shtml", Response::page(data_file("sample-7d.html")));
}

const AnswerCase kAnswerCases[] = {
    {"two_gzip_members",
     [](FakeSite& s) {
       const std::string page = data_file("sample-7d.html");
       const std::string body =
           gzipped(page.substr(0, page.size() / 2)) + gzipped(page.substr(page.size() / 2));
       s.serve(page_path(kCode),
               raw_answer("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                              std::to_string(body.size()),
                          body));
     }},
    {"empty_item_in_content_encoding",
     [](FakeSite& s) {
       const std::string body = gzipped(data_file("sample-7d.html"));
       s.serve(page_path(kCode),
               raw_answer("HTTP/1.1 200 OK\r\nContent-Encoding: , gzip\r\nContent-Length: " +
                              std::to_string(body.size()),
                          body));
     }},
    // A transfer coding frames the body; a Content-Length beside it is not read.
    {"chunked_beside_a_content_length",
     [](FakeSite& s) {
       s.serve(page_path(kCode),
               raw_answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5",
                          chunked(data_file("sample-7d.html"))));
     }},
    {"content_length_with_leading_zero",
     [](FakeSite& s) {
       const std::string body = data_file("sample-7d.html");
       s.serve(
           page_path(kCode),
           raw_answer("HTTP/1.1 200 OK\r\nContent-Length: 0" + std::to_string(body.size()), body));
     }},
    // A Location that holds nothing is no redirect: the answer's own page counts.
    {"empty_location", [](FakeSite& s) { s.serve(page_path(kCode), redirect_with_page("", 302)); }},
    {"blank_location",
     [](FakeSite& s) { s.serve(page_path(kCode), redirect_with_page(" \t ", 302)); }},
    // Every 3xx but 304 with a Location is followed.
    {"status_300_followed", [](FakeSite& s) { serve_moved(s, 300); }, 2},
    {"status_305_followed", [](FakeSite& s) { serve_moved(s, 305); }, 2},
    {"status_399_followed", [](FakeSite& s) { serve_moved(s, 399); }, 2},
};

class AnswerTest : public E2eTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, IsReadAsBothProgramsRead) {
  const AnswerCase& c = GetParam();
  write_default_config();
  c.serve(site_);

  const RunResult r = run();

  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(site_.requests().size(), c.requests);
  EXPECT_EQ(read_file(kForecastFileName), sample_forecast_file());
}

INSTANTIATE_TEST_SUITE_P(Answers, AnswerTest, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A proxy that wants a login gets the user name and password of the proxy
// variable, percent-decoded, by Basic.
struct ProxyLoginCase {
  const char* name;
  const char* user_info;  // as written in http_proxy
  const char* user;
  const char* password;
};

const ProxyLoginCase kProxyLoginCases[] = {
    {"plain", "alice:s3cr3t", "alice", "s3cr3t"},
    {"encoded_specials", "alice:a%40b%23c%2Fd%3Fe", "alice", "a@b#c/d?e"},
    {"encoded_user", "bob%40corp:pw", "bob@corp", "pw"},
};

class ProxyLoginTest : public E2eTest, public ::testing::WithParamInterface<ProxyLoginCase> {};

TEST_P(ProxyLoginTest, CredentialsReachTheProxyDecoded) {
  const ProxyLoginCase& c = GetParam();
  write_default_config();
  serve_page(data_file("sample-7d.html"));
  site_.require_proxy_login(c.user, c.password);

  const RunResult r = run({.http_proxy = std::string("http://") + c.user_info +
                                         "@127.0.0.1:" + std::to_string(site_.port())});

  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(kForecastFileName), sample_forecast_file());
  const auto requests = site_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(requests.back().header("Proxy-Authorization").has_value());
  // The password went out only after the proxy asked for it.
  EXPECT_FALSE(requests.front().header("Proxy-Authorization").has_value());
}

INSTANTIATE_TEST_SUITE_P(Credentials, ProxyLoginTest, ::testing::ValuesIn(kProxyLoginCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Credentials in the proxy variable stay home while the proxy does not ask
// for them, and a site that asks for a login (401) gets none.
TEST_F(E2eTest, CredentialsGoOnlyToAProxyThatAsks) {
  write_default_config();
  serve_page(data_file("sample-7d.html"));
  Response asks = Response::page("<html><body>login first</body></html>", 401);
  asks.headers = {{"WWW-Authenticate", "Basic realm=\"weather\""},
                  {"WWW-Authenticate", "NTLM"},
                  {"WWW-Authenticate", "Negotiate"}};
  site_.serve("/login.shtml", asks);
  const std::string proxy = "http://alice:s3cr3t@127.0.0.1:" + std::to_string(site_.port());

  const RunResult served = run({.http_proxy = proxy});
  EXPECT_EQ(served.exit_status, 0) << served.err;
  ASSERT_EQ(site_.requests().size(), 1u);
  EXPECT_FALSE(site_.requests()[0].header("Proxy-Authorization").has_value());

  site_.serve(page_path(kCode), Response::redirect("/login.shtml"));
  const RunResult refused = run({.http_proxy = proxy});
  EXPECT_EQ(refused.exit_status, 0) << refused.err;
  const auto requests = site_.requests();
  ASSERT_EQ(requests.size(), 3u) << refused.err;
  EXPECT_EQ(target_path(requests[2].target), "/login.shtml");
  for (const ReceivedRequest& request : requests) {
    EXPECT_FALSE(request.header("Authorization").has_value()) << request.request_line;
    EXPECT_FALSE(request.header("Proxy-Authorization").has_value()) << request.request_line;
  }
  EXPECT_TRUE(refused.err.starts_with("tianqi: the site answered 401 ")) << refused.err;
}

// Header values the server chose reach the terminal only as text it shows:
// no escape sequence, bell or bidirectional control.
TEST_F(E2eTest, DiagnosticsShowServerBytesAsText) {
  struct Case {
    const char* name;
    Header header;
  };
  const std::string hostile = "\x1B]0;owned\x07\x1B[2J\u202Ex\x9B";
  const Case cases[] = {
      {"content coding", {"Content-Encoding", "x" + hostile}},
      {"content length", {"Content-Length", "5" + hostile}},
  };
  write_default_config();
  for (const Case& c : cases) {
    Response r = Response::page(data_file("sample-7d.html"));
    r.headers = {c.header};
    site_.serve(page_path(kCode), r);

    const RunResult run_result = run();

    // Whether the run takes the page is the transport's business; what it
    // says is this test's.
    const std::string said = without_hints(run_result.err);
    EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 1) << c.name;
    for (const std::string_view bad : {"\x1B", "\x07", "\u202E", "\x9B"}) {
      EXPECT_EQ(run_result.err.find(bad), std::string::npos) << c.name << ": " << run_result.err;
    }
  }
}

// When the page held nothing and the answer was not a success, one line on
// standard error says why; standard output and the exit status are those of
// any run without forecasts.
struct StatusCase {
  const char* name;
  int status;
  bool proxy_wants_login;
  std::string says;  // after "tianqi: "
};

const std::string kPageUrl = std::string("http://") + kSiteHost + "/weather/" + kCode + ".shtml";

const StatusCase kStatusCases[] = {
    {"not_found", 404, false,
     "the site answered 404 Not Found for " + kPageUrl + ": check \"code\" in opconfig.ini"},
    {"server_error", 500, false,
     "the site answered 500 Internal Server Error for " + kPageUrl +
         ": the site could not serve the page now: try again later"},
    // An answer that tells nothing more: the run names what it made the address from.
    {"unknown_status", 418, false,
     "the site answered 418 Status for " + kPageUrl +
         ": check \"code\" in opconfig.ini and the proxy settings"},
    {"proxy_wants_login", 200, true,
     "the proxy answered 407 Proxy Authentication Required for " + kPageUrl +
         ": the proxy wants a login: give its user name and password in the proxy setting, as in "
         "http_proxy=http://USER:PASSWORD@HOST:PORT"},
};

class StatusLineTest : public E2eTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusLineTest, SaysWhyNothingWasFound) {
  const StatusCase& c = GetParam();
  write_default_config();
  site_.serve(page_path(kCode), Response::page("<html><body>nothing</body></html>", c.status));
  if (c.proxy_wants_login) site_.require_proxy_login("alice", "s3cr3t");

  const RunResult r = run();

  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, join_lines(Lines{preamble()[0], preamble()[1], preamble()[2], kNoForecastLine}));
  // The proxy's 407 has its hint in Chinese too (hint_test).
  EXPECT_EQ(r.err, "tianqi: " + c.says + "\n" +
                       (c.proxy_wants_login ? hint_line(hints::give_the_proxy_a_login()) + "\n"
                                            : std::string()));
}

INSTANTIATE_TEST_SUITE_P(Statuses, StatusLineTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A page with day entries is a forecast whatever the status; an empty page
// with 200 is no failure of the site: neither adds a line.
TEST_F(E2eTest, NoStatusLineForAFoundForecastOrASuccess) {
  write_default_config();
  site_.serve(page_path(kCode), Response::page(data_file("sample-7d.html"), 404));
  const RunResult found = run();
  EXPECT_EQ(found.exit_status, 0) << found.err;
  EXPECT_EQ(found.err, "");
  site_.serve(page_path(kCode), Response::page("<html></html>"));
  const RunResult empty = run();
  EXPECT_EQ(empty.exit_status, 0) << empty.err;
  EXPECT_EQ(empty.err, "");
}

// A hop to a host of no_proxy goes there directly, and a failure to connect
// names that address, not the proxy.
TEST_F(E2eTest, NoProxyHostIsReachedDirectly) {
  ClosedPort closed;
  const std::string address = "127.0.0.1:" + std::to_string(closed.port());
  write_default_config();
  site_.serve(page_path(kCode), Response::redirect("http://" + address + "/elsewhere"));

  const RunResult r = run({.env = {"no_proxy=127.0.0.1"}});

  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(is_one_diagnostic(without_hints(r.err)));
  EXPECT_EQ(site_.requests().size(), 1u);
  EXPECT_NE(r.err.find(std::to_string(closed.port())), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("proxy"), std::string::npos) << r.err;
}

// A site on a loopback address is asked through http_proxy, as curl asks
// it: neither transport goes past the proxy on its own.
TEST_F(E2eTest, LoopbackSiteIsAskedThroughTheProxy) {
  ClosedPort closed;
  const std::string site = "127.0.0.1:" + std::to_string(closed.port());
  write_config("[locity]\ncode = " + std::string(kCode) + "\nsite = " + site + "\n");
  serve_page(data_file("sample-7d.html"));

  const RunResult r = run();

  // The site's port is closed: only the proxy can have answered.
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const auto requests = site_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Wine's WinHTTP writes the request line in origin form where the proxy's
  // host is the site's; Windows and libcurl write the address whole.
  EXPECT_EQ(requests[0].target,
            program_under_test().windows ? page_path(kCode) : "http://" + site + page_path(kCode));
  EXPECT_EQ(read_file(kForecastFileName), sample_forecast_file());
}

}  // namespace
}  // namespace tianqi::test
