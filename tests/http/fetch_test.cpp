#include "http/fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/transport_rules.h"
#include "support/compressed.h"
#include "support/environment.h"

namespace tianqi::http {
namespace {

using namespace std::chrono_literals;
using platform::BodyEnd;
using platform::HopReply;
using platform::HopRequest;
using test::gzipped;
using test::lookup_in;
using test::Variables;

// Answers each hop with the next of `answers` and records what it was
// asked, and what the rules answer it: the login for a 407 that offers
// Basic and Negotiate.
class FakeTransport : public platform::HopTransport {
 public:
  explicit FakeTransport(std::vector<HopReply> answers) : answers_(std::move(answers)) {}

  std::vector<std::string> proxy_schemes() const override { return schemes; }

  HopReply exchange(const HopRequest& request, std::shared_ptr<platform::HopRules> rules) override {
    hops.push_back(request);
    last_rules = rules;
    logins.push_back(rules->proxy_login(407, {.basic = true, .negotiate = true}, 0, false));
    if (spend_per_hop > 0s) {
      rules->connect_wait(start + spend_per_hop * static_cast<long>(hops.size()));
    }
    if (failure) throw *failure;
    if (hops.size() > answers_.size()) return answers_.back();
    return answers_[hops.size() - 1];
  }

  std::vector<HopRequest> hops;
  std::vector<platform::ProxyLogin> logins;
  TimeBudget::Clock::time_point start = TimeBudget::Clock::now();
  std::chrono::seconds spend_per_hop{0};
  std::optional<platform::HopFailure> failure;  // what every hop reports, where set
  std::vector<std::string> schemes = {"http", "https"};
  std::shared_ptr<platform::HopRules> last_rules;

 private:
  std::vector<HopReply> answers_;
};

HopReply page(std::string body, int code = 200, std::string reason = "OK") {
  HopReply answer;
  answer.status = code;
  answer.reason = std::move(reason);
  answer.body = std::move(body);
  return answer;
}

HopReply redirect(std::string location, int code = 302, std::string reason = "Found") {
  HopReply answer = page("moved", code, std::move(reason));
  answer.location = {std::move(location)};
  return answer;
}

// The message of the RequestError `run` throws; fails the test where none comes.
template <typename Run>
std::string failure_of(Run run) {
  try {
    run();
  } catch (const RequestError& error) {
    return error.what();
  }
  ADD_FAILURE() << "no exception";
  return "";
}

const Variables kNoProxy = {};

// The last hop's status comes back, its reason phrase included.
TEST(FetchTest, FollowsRedirectsAndKeepsTheLastHopsStatus) {
  FakeTransport transport({redirect("/b", 301, "Moved Permanently"), redirect("c?x=1", 302),
                           page("the page", 404, "Not Found")});
  const Response response = fetch("http://h.example/a", transport, lookup_in(kNoProxy));
  EXPECT_EQ(response.status.code, 404);
  EXPECT_EQ(response.status.reason, "Not Found");
  EXPECT_EQ(response.status.url, "http://h.example/c?x=1");  // the address that answered
  EXPECT_EQ(response.body, "the page");
  ASSERT_EQ(transport.hops.size(), 3u);
  EXPECT_EQ(transport.hops[0].url, "http://h.example/a");
  EXPECT_EQ(transport.hops[1].url, "http://h.example/b");
  EXPECT_EQ(transport.hops[2].url, "http://h.example/c?x=1");
  EXPECT_EQ(transport.hops[2].path, "/c?x=1");
}

// Each Location is resolved against the address of the hop that sent it,
// not the first one.
TEST(FetchTest, RelativeLocationResolvesAgainstTheCurrentHop) {
  struct Case {
    const char* name;
    const char* first_location;
    const char* second_location;
    const char* last_url;
  };
  const Case cases[] = {
      {"another folder", "/b/c/d", "e?x=1", "http://h.example/b/c/e?x=1"},
      {"dot segments", "/b/c/d", "../e", "http://h.example/b/e"},
      {"another host", "http://other.example/p/q", "r", "http://other.example/p/r"},
      {"another host, absolute path", "http://other.example:8080/p/q", "/s",
       "http://other.example:8080/s"},
      {"scheme-relative", "/b/c", "//third.example/t", "http://third.example/t"},
  };
  for (const Case& c : cases) {
    FakeTransport transport(
        {redirect(c.first_location), redirect(c.second_location), page("the page")});
    fetch("http://h.example/a/x/y", transport, lookup_in(kNoProxy));
    ASSERT_EQ(transport.hops.size(), 3u) << c.name;
    EXPECT_EQ(transport.hops[2].url, c.last_url) << c.name;
  }
}

// Which answers end the request where they are.
TEST(FetchTest, AnswerThatIsNotFollowedIsTheResponse) {
  struct Case {
    const char* name;
    HopReply answer;
  };
  const Case cases[] = {
      {"empty Location", redirect("")},
      {"blank Location", redirect(" \t ")},
      {"304", redirect("/b", 304, "Not Modified")},
      {"no Location", page("moved", 302, "Found")},
  };
  for (const Case& c : cases) {
    FakeTransport transport({c.answer, page("elsewhere")});
    const Response response = fetch("http://h.example/a", transport, lookup_in(kNoProxy));
    EXPECT_EQ(transport.hops.size(), 1u) << c.name;
    EXPECT_EQ(response.status.code, c.answer.status) << c.name;
    EXPECT_EQ(response.body, "moved") << c.name;
  }
}

TEST(FetchTest, FollowsEvery3xxWithALocationBut304) {
  for (int code : {300, 301, 302, 303, 305, 306, 307, 308, 399}) {
    FakeTransport transport({redirect("/b", code), page("there")});
    EXPECT_EQ(fetch("http://h.example/a", transport, lookup_in(kNoProxy)).body, "there") << code;
    EXPECT_EQ(transport.hops.size(), 2u) << code;
  }
}

TEST(FetchTest, LoopEndsAfter30Redirects) {
  FakeTransport transport({redirect("/a")});
  try {
    fetch("http://h.example/a", transport, lookup_in(kNoProxy));
    FAIL() << "no exception";
  } catch (const RequestError& error) {
    EXPECT_STREQ(error.what(), "request for http://h.example/a failed: more than 30 redirects");
  }
  EXPECT_EQ(transport.hops.size(), 31u);
}

// One budget for the whole request: hops that each take 50 s end it in the third.
TEST(FetchTest, OneTimeBudgetAcrossRedirects) {
  FakeTransport transport({redirect("/b"), redirect("/c"), page("late")});
  transport.spend_per_hop = 50s;
  try {
    fetch("http://h.example/a", transport, lookup_in(kNoProxy));
    FAIL() << "no exception";
  } catch (const RequestError& error) {
    EXPECT_STREQ(error.what(),
                 "request for http://h.example/a failed: no complete answer within 120 s");
  }
  EXPECT_EQ(transport.hops.size(), 3u);
}

const std::string kPageText = "<html>the page</html>";

struct LengthCase {
  const char* name;
  std::optional<std::string> content_length;
  std::optional<std::string> transfer_encoding;
  std::optional<std::string> content_encoding;
  std::string body;
  bool complete;
  std::string says;  // empty: the page comes back
};

// Answers framed and coded every way the framing rules tell apart.
std::vector<LengthCase> length_cases() {
  const std::string& page_text = kPageText;
  const std::string gz = gzipped(page_text);
  const std::string n = std::to_string(page_text.size());
  return {
      {"no length", std::nullopt, std::nullopt, std::nullopt, page_text, true, ""},
      {"matching length", n, std::nullopt, std::nullopt, page_text, true, ""},
      {"leading zeros", "000" + n, std::nullopt, std::nullopt, page_text, true, ""},
      {"length beside a transfer coding", "5", "chunked", std::nullopt, page_text, true, ""},
      // The chunks frame the body: a Content-Length beside them says nothing.
      {"length over the body beside chunked", "40616", "chunked", std::nullopt, page_text, true,
       ""},
      {"gzip with its own length", std::to_string(gz.size()), std::nullopt, "gzip", gz, true, ""},
      {"cut short of its length", "40616", std::nullopt, std::nullopt, page_text, false,
       "the body ended after " + n + " of 40616 bytes"},
      {"cut short, no length", std::nullopt, "chunked", std::nullopt, page_text, false,
       "the body ended after " + n + " bytes"},
      {"length not a number", "2x", std::nullopt, std::nullopt, page_text, true,
       "the Content-Length \"2x\" is not a number"},
      {"negative length", "-1", std::nullopt, std::nullopt, page_text, true, "is not a number"},
      {"length that would drive the terminal", "\x1b[2J", std::nullopt, std::nullopt, page_text,
       true, "the Content-Length sent is not a number"},
      {"gzip cut short with a matching length", std::to_string(gz.size() - 6), std::nullopt, "gzip",
       gz.substr(0, gz.size() - 6), true, "the gzip body is damaged"},
      // The same length sent twice is that length; two lengths leave the end unknown.
      {"equal lengths, two headers joined", n + ", " + n, std::nullopt, std::nullopt, page_text,
       true, ""},
      {"equal lengths in one list", n + ",0" + n, std::nullopt, std::nullopt, page_text, true, ""},
      {"different lengths", n + ", 5", std::nullopt, std::nullopt, page_text, true,
       "names different lengths"},
      {"a length and an empty item", n + ",", std::nullopt, std::nullopt, page_text, true,
       "is not a number"},
      {"a length over the cap, announced", "4194305", std::nullopt, std::nullopt, page_text, true,
       "the server announced a body of \"4194305\" bytes, over the 4 MiB limit"},
      // chunked is the one transfer coding the transports undo; any other
      // leaves a body that cannot be read.
      {"chunked in capitals", std::nullopt, "Chunked", std::nullopt, page_text, true, ""},
      {"gzip before chunked, never asked for", std::nullopt, "gzip, chunked", std::nullopt,
       page_text, true, "unsupported transfer coding \"gzip\""},
      {"deflate alone", std::nullopt, "deflate", std::nullopt, page_text, true,
       "unsupported transfer coding \"deflate\""},
      {"an unknown coding", std::nullopt, "fancy", std::nullopt, page_text, true,
       "unsupported transfer coding \"fancy\""},
      // A body chunked twice is still chunked after one pass: the message says so.
      {"chunked twice", std::nullopt, "chunked, chunked", std::nullopt, page_text, true,
       "the Transfer-Encoding \"chunked, chunked\" applies chunked twice; a body can be "
       "chunked only once"},
      {"chunked three times", std::nullopt, "chunked,Chunked, chunked", std::nullopt, page_text,
       true, "applies chunked 3 times"},
      {"chunked, then an empty item", std::nullopt, "chunked,", std::nullopt, page_text, true,
       "unsupported transfer coding (a value not shown)"},
      {"a coding that would drive the terminal", std::nullopt, "\x1b[2J", std::nullopt, page_text,
       true, "unsupported transfer coding (a value not shown)"},
  };
}

// A header's value as the one value the transport read.
std::vector<std::string> listed(const std::optional<std::string>& value) {
  if (!value) return {};
  return {*value};
}

TEST(FetchTest, BodyDecodedAndItsLengthChecked) {
  for (const LengthCase& c : length_cases()) {
    HopReply answer = page(c.body);
    answer.content_length = listed(c.content_length);
    answer.transfer_encoding = listed(c.transfer_encoding);
    answer.content_encoding = listed(c.content_encoding);
    answer.body_end = c.complete ? BodyEnd::complete : BodyEnd::cut_short;
    FakeTransport transport({answer});
    try {
      const Response response = fetch("http://h.example/a", transport, lookup_in(kNoProxy));
      EXPECT_EQ(c.says, "") << c.name << ": no exception";
      EXPECT_EQ(response.body, kPageText) << c.name;
    } catch (const RequestError& error) {
      EXPECT_NE(c.says, "") << c.name << ": " << error.what();
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
          << c.name << ": " << error.what();
      EXPECT_EQ(std::string(error.what()).find('\x1b'), std::string::npos) << c.name;
    }
  }
}

// Each hop's proxy is chosen for its own address, and a failure shows no credentials.
TEST(FetchTest, EachHopGetsTheProxyChosenForIt) {
  FakeTransport transport(
      {redirect("https://s.example/b"), redirect("http://direct.example/c"), page("here")});
  const Variables env = {{"http_proxy", "http://alice:s3cr3t@127.0.0.1:3128"},
                         {"https_proxy", "127.0.0.2:8443"},
                         {"no_proxy", "direct.example"}};
  fetch("http://h.example/a", transport, lookup_in(env));
  ASSERT_EQ(transport.hops.size(), 3u);
  ASSERT_TRUE(transport.hops[0].proxy);
  EXPECT_EQ(transport.hops[0].proxy->url, "http://127.0.0.1:3128");
  EXPECT_EQ(transport.hops[0].proxy->user, "alice");
  EXPECT_EQ(transport.hops[0].proxy->password, "s3cr3t");
  // The variable's proxy gets its user name and password, by Basic.
  EXPECT_EQ(transport.logins[0].scheme, platform::ProxyAuthScheme::basic);
  ASSERT_TRUE(transport.hops[1].proxy);
  EXPECT_EQ(transport.hops[1].proxy->url, "http://127.0.0.2:8443");
  EXPECT_EQ(transport.logins[1].scheme, platform::ProxyAuthScheme::none);  // none to give
  EXPECT_FALSE(transport.hops[2].proxy);
  EXPECT_EQ(transport.logins[2].scheme, platform::ProxyAuthScheme::none);

  FakeTransport refused({page("never")});
  try {
    fetch("http://h.example/a", refused,
          lookup_in({{"http_proxy", "http://alice:s3cr3t@127.0.0.1:99999"}}));
    FAIL() << "no exception";
  } catch (const RequestError& error) {
    EXPECT_STREQ(error.what(),
                 "request for http://h.example/a failed: http_proxy: proxy "
                 "\"http://127.0.0.1:99999\": the port is not a number from 1 to 65535");
  }
  EXPECT_TRUE(refused.hops.empty());
}

// Where no variable names a proxy, the system's settings choose it, read
// from the transport once; where one does, they are never read.
TEST(FetchTest, SystemSettingsChooseTheProxyWhereNoVariableSpeaks) {
  class SystemTransport : public FakeTransport {
   public:
    using FakeTransport::FakeTransport;
    SystemProxySettings read_settings() override {
      ++reads;
      SystemProxySettings settings;
      settings.user_settings_read = true;
      settings.user = {"sys.example:8080", "direct.example"};
      return settings;
    }
    int reads = 0;
  };
  SystemTransport transport({redirect("http://direct.example/b"), redirect("/c"), page("here")});
  fetch("http://h.example/a", transport, lookup_in(kNoProxy));
  ASSERT_EQ(transport.hops.size(), 3u);
  ASSERT_TRUE(transport.hops[0].proxy);
  EXPECT_EQ(transport.hops[0].proxy->shown, "sys.example:8080");
  // The system's proxy gets the logged-on user's logon, never Basic.
  EXPECT_EQ(transport.logins[0].scheme, platform::ProxyAuthScheme::negotiate);
  EXPECT_TRUE(transport.logins[0].as_logged_on_user);
  EXPECT_FALSE(transport.hops[1].proxy);
  EXPECT_FALSE(transport.hops[2].proxy);
  EXPECT_EQ(transport.reads, 1);

  SystemTransport named({page("here")});
  fetch("http://h.example/a", named, lookup_in({{"http_proxy", "127.0.0.1:3128"}}));
  EXPECT_EQ(named.reads, 0);
  ASSERT_TRUE(named.hops[0].proxy);
  EXPECT_EQ(named.logins[0].scheme, platform::ProxyAuthScheme::none);  // no credentials
}

// Each hop goes down as the transport's request: the address in parts, the
// port its scheme implies, the proxy as chosen with its credentials, the
// codings asked for and the body's cap; an answer outside a tunnel may be
// the proxy's own.
TEST(FetchTest, HopGoesDownAsTheRequestAndComesBackAsTheAnswer) {
  struct Case {
    const char* url;
    Variables env;
    bool https;
    const char* host;
    std::uint16_t port;
    const char* path;
    const char* proxy;  // its url; empty: none
    bool through_proxy;
  };
  const Case cases[] = {
      {"http://h.example/a/b", {}, false, "h.example", 80, "/a/b", "", false},
      {"https://[::1]:8443", {}, true, "[::1]", 8443, "/", "", false},
      {"http://h.example/a",
       {{"http_proxy", "127.0.0.1:3128"}},
       false,
       "h.example",
       80,
       "/a",
       "http://127.0.0.1:3128",
       true},
      {"https://h.example/a",
       {{"https_proxy", "http://bob:pw@127.0.0.1:3128"}},
       true,
       "h.example",
       443,
       "/a",
       "http://127.0.0.1:3128",
       false},
  };
  for (const Case& c : cases) {
    FakeTransport transport({page("here")});
    const Response response = fetch(c.url, transport, lookup_in(c.env));
    ASSERT_EQ(transport.hops.size(), 1u) << c.url;
    const HopRequest& hop = transport.hops[0];
    EXPECT_EQ(hop.https, c.https) << c.url;
    EXPECT_EQ(hop.host, c.host) << c.url;
    EXPECT_EQ(hop.port, c.port) << c.url;
    EXPECT_EQ(hop.path, c.path) << c.url;
    EXPECT_EQ(hop.proxy ? hop.proxy->url : "", c.proxy) << c.url;
    EXPECT_EQ(hop.accept_encoding, "gzip, deflate") << c.url;
    EXPECT_EQ(hop.max_body_bytes, max_body_bytes) << c.url;
    EXPECT_EQ(response.status.through_proxy, c.through_proxy) << c.url;
  }
}

// What the transport reads back is checked as one answer: every value of a
// header joined into one list, a body it stopped at the cap refused.
TEST(FetchTest, ReplyIsReadAsOneAnswer) {
  struct Case {
    const char* name;
    std::vector<std::string> content_length;
    BodyEnd body_end;
    std::string says;  // empty: the page comes back
  };
  const std::string n = std::to_string(kPageText.size());
  const Case cases[] = {
      {"a length sent twice", {n, n}, BodyEnd::complete, ""},
      {"two lengths",
       {n, "5"},
       BodyEnd::complete,
       "the Content-Length \"" + n + ", 5\" names different lengths"},
      {"a body past the cap", {}, BodyEnd::over_cap, "the response is larger than 4 MiB"},
      {"a body announced past the cap",
       {"5000000"},
       BodyEnd::announced_over_cap,
       "the server announced a body of \"5000000\" bytes, over the 4 MiB limit"},
      {"one announced past the cap, no length read",
       {},
       BodyEnd::announced_over_cap,
       "the server announced a body of so many bytes, over the 4 MiB limit"},
  };
  for (const Case& c : cases) {
    HopReply answer = page(kPageText);
    answer.content_length = c.content_length;
    answer.body_end = c.body_end;
    FakeTransport transport({answer});
    if (c.says.empty()) {
      EXPECT_EQ(fetch("http://h.example/a", transport, lookup_in(kNoProxy)).body, kPageText)
          << c.name;
    } else {
      EXPECT_EQ(failure_of([&] { fetch("http://h.example/a", transport, lookup_in(kNoProxy)); }),
                "request for http://h.example/a failed: " + c.says)
          << c.name;
    }
  }
}

// What the transport saw of a failed hop is named here, by how far the hop
// came, and counts as the hint's kind.
TEST(FetchTest, FailureTheTransportSawIsNamedByTheSharedRule) {
  struct Case {
    const char* url;
    Variables env;
    platform::HopFailure failure;
    const char* says;
    FailureKind kind;
  };
  const Case cases[] = {
      {"http://h.example/a",
       {},
       {HopFault::connection_refused, "Connection refused"},
       "cannot connect to h.example:80: Connection refused",
       FailureKind::unreachable},
      {"https://h.example/a",
       {},
       {HopFault::timed_out, "", true, false},
       "no TLS handshake with h.example:443 within 10 s",
       FailureKind::timed_out},
      {"http://h.example/a",
       {{"http_proxy", "127.0.0.1:3128"}},
       {HopFault::timed_out, "", false, false},
       "cannot connect to proxy 127.0.0.1:3128: no connection within 10 s",
       FailureKind::proxy_unreachable},
      {"http://h.example/a",
       {},
       {HopFault::other, "libcurl does not take option CURLOPT_URL"},
       "libcurl does not take option CURLOPT_URL",
       FailureKind::other},
  };
  for (const Case& c : cases) {
    FakeTransport transport({page("never")});
    transport.failure = c.failure;
    try {
      fetch(c.url, transport, lookup_in(c.env));
      ADD_FAILURE() << c.says << ": no exception";
    } catch (const RequestError& error) {
      EXPECT_EQ(error.what(), "request for " + std::string(c.url) + " failed: " + c.says);
      EXPECT_EQ(error.kind(), c.kind) << c.says;
      EXPECT_EQ(error.fault(), c.failure.fault) << c.says;
    }
  }
}

// A proxy of a scheme the transport does not speak ends the request before
// the transport is asked.
TEST(FetchTest, ProxyOfASchemeTheTransportDoesNotSpeakIsRefused) {
  FakeTransport transport({page("never")});
  transport.schemes = {"http"};
  const Variables env = {{"https_proxy", "socks5://alice:s3cr3t@127.0.0.1:1080"}};
  EXPECT_EQ(failure_of([&] { fetch("https://h.example/a", transport, lookup_in(env)); }),
            "request for https://h.example/a failed: proxy \"socks5://127.0.0.1:1080\": only "
            "http proxies are supported");
  EXPECT_TRUE(transport.hops.empty());
}

// What the rules answer a transport in the middle of a hop: whether a head
// ends it, and the waits of the one budget.
TEST(FetchTest, RulesAnswerTheTransportMidHop) {
  FakeTransport transport({page("here")});
  fetch("http://h.example/a", transport, lookup_in(kNoProxy));
  ASSERT_TRUE(transport.last_rules);
  const platform::HopRules& rules = *transport.last_rules;
  struct Case {
    int status;
    std::vector<std::string> location;
    bool ends;
  };
  const Case cases[] = {
      {302, {"/b"}, true},   {301, {"", "/b"}, true}, {304, {"/b"}, false},       {302, {}, false},
      {302, {" \t"}, false}, {200, {"/b"}, false},    {399, {"http://x/"}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rules.ends_after_head(c.status, c.location), c.ends) << c.status;
  }
  const auto now = TimeBudget::Clock::now();
  EXPECT_LE(rules.connect_wait(now), std::chrono::seconds(connect_timeout_seconds));
  EXPECT_EQ(rules.connect_deadline(now), now + rules.connect_wait(now) + connect_slack);
  EXPECT_LE(rules.transfer_wait(now), std::chrono::seconds(stall_seconds));
  EXPECT_GT(rules.time_left(now), std::chrono::seconds(stall_seconds));
}

}  // namespace
}  // namespace tianqi::http
