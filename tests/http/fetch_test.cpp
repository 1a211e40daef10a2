#include "http/fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/compressed.h"
#include "support/environment.h"

namespace tianqi::http {
namespace {

using namespace std::chrono_literals;
using test::gzipped;
using test::lookup_in;
using test::Variables;

// Answers each hop with the next of `answers` and records what it was asked.
class FakeTransport : public Transport {
 public:
  explicit FakeTransport(std::vector<HopAnswer> answers) : answers_(std::move(answers)) {}

  HopAnswer exchange(const Hop& hop, TimeBudget& budget) override {
    hops.push_back(hop);
    if (spend_per_hop > 0s) {
      budget.connect_wait(start + spend_per_hop * static_cast<long>(hops.size()));
    }
    if (hops.size() > answers_.size()) return answers_.back();
    return answers_[hops.size() - 1];
  }

  std::vector<Hop> hops;
  TimeBudget::Clock::time_point start = TimeBudget::Clock::now();
  std::chrono::seconds spend_per_hop{0};

 private:
  std::vector<HopAnswer> answers_;
};

HopAnswer page(std::string body, int code = 200, std::string reason = "OK") {
  HopAnswer answer;
  answer.status = {code, std::move(reason)};
  answer.body = std::move(body);
  return answer;
}

HopAnswer redirect(std::string location, int code = 302, std::string reason = "Found") {
  HopAnswer answer = page("moved", code, std::move(reason));
  answer.location = std::move(location);
  return answer;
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
  EXPECT_EQ(transport.hops[2].parts.path, "/c?x=1");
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
    HopAnswer answer;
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
    EXPECT_EQ(response.status.code, c.answer.status.code) << c.name;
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

TEST(FetchTest, BodyDecodedAndItsLengthChecked) {
  for (const LengthCase& c : length_cases()) {
    HopAnswer answer = page(c.body);
    answer.content_length = c.content_length;
    answer.transfer_encoding = c.transfer_encoding;
    answer.content_encoding = c.content_encoding;
    answer.body_complete = c.complete;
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
  ASSERT_TRUE(transport.hops[0].proxy.address);
  EXPECT_EQ(transport.hops[0].proxy.address->url(), "http://127.0.0.1:3128");
  EXPECT_EQ(transport.hops[0].proxy.address->user, "alice");
  ASSERT_TRUE(transport.hops[1].proxy.address);
  EXPECT_EQ(transport.hops[1].proxy.address->url(), "http://127.0.0.2:8443");
  EXPECT_TRUE(transport.hops[2].proxy.from_environment);
  EXPECT_FALSE(transport.hops[2].proxy.address);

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
  ASSERT_TRUE(transport.hops[0].proxy.address);
  EXPECT_EQ(transport.hops[0].proxy.address->shown(), "sys.example:8080");
  EXPECT_FALSE(transport.hops[0].proxy.from_environment);
  EXPECT_FALSE(transport.hops[1].proxy.address);
  EXPECT_FALSE(transport.hops[2].proxy.address);
  EXPECT_EQ(transport.reads, 1);

  SystemTransport named({page("here")});
  fetch("http://h.example/a", named, lookup_in({{"http_proxy", "127.0.0.1:3128"}}));
  EXPECT_EQ(named.reads, 0);
  EXPECT_TRUE(named.hops[0].proxy.from_environment);
}

}  // namespace
}  // namespace tianqi::http
