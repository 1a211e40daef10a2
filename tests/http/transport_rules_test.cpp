#include "http/transport_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "http/http.h"
#include "http/proxy_address.h"
#include "http/url.h"

namespace tianqi::http {
namespace {

using Clock = TimeBudget::Clock;
using std::chrono::seconds;

const Clock::time_point kStart = Clock::time_point() + seconds(1000);

Hop hop_to(const std::string& url, const std::string& proxy = "") {
  Hop hop{url, split_request_url(url), {}};
  if (!proxy.empty()) {
    hop.proxy.from_environment = true;
    hop.proxy.address = proxy_address(proxy);
  }
  return hop;
}

// Both transports name the end they could not reach: the proxy where the hop
// goes through one, else the site with the port its scheme implies; the hint
// tells the two apart.
TEST(CannotConnectTest, NamesTheProxyElseTheSite) {
  struct Case {
    const char* url;
    const char* proxy;
    const char* says;
    FailureKind kind;
  };
  const Case cases[] = {
      {"http://h.example/x", "", "cannot connect to h.example:80", FailureKind::unreachable},
      {"https://h.example/x", "", "cannot connect to h.example:443", FailureKind::unreachable},
      {"http://h.example:8080/x", "", "cannot connect to h.example:8080", FailureKind::unreachable},
      {"http://h.example:/x", "", "cannot connect to h.example:80", FailureKind::unreachable},
      {"http://[::1]:9/x", "", "cannot connect to [::1]:9", FailureKind::unreachable},
      {"http://h.example/x", "http://alice:s3cr3t@127.0.0.1:3128",
       "cannot connect to proxy 127.0.0.1:3128", FailureKind::proxy_unreachable},
      {"https://h.example/x", "127.0.0.2", "cannot connect to proxy 127.0.0.2:1080",
       FailureKind::proxy_unreachable},
  };
  for (const Case& c : cases) {
    const RequestError failure = cannot_connect(hop_to(c.url, c.proxy));
    EXPECT_EQ(failure.what(), std::string(c.says)) << c.url << " via " << c.proxy;
    EXPECT_EQ(failure.kind(), c.kind) << c.url << " via " << c.proxy;
  }
  EXPECT_EQ(cannot_connect(hop_to("http://h.example/x"), ": refused").what(),
            std::string("cannot connect to h.example:80: refused"));
  EXPECT_EQ(name_not_resolved("no such host").kind(), FailureKind::unreachable);
}

// A wait that ran out is named by how far the hop had come, unless the whole
// request's time is spent.
TEST(WaitRanOutTest, NamesTheStageOrTheSpentTotal) {
  struct Case {
    const char* url;
    const char* proxy;
    HopStage stage;
    seconds elapsed;
    std::string says;
    FailureKind kind = FailureKind::timed_out;
  };
  const Case cases[] = {
      {"http://h.example/x", "", HopStage::connecting, seconds(10),
       "cannot connect to h.example:80: no connection within 10 s"},
      {"https://h.example/x", "http://127.0.0.1:3128", HopStage::connecting, seconds(10),
       "cannot connect to proxy 127.0.0.1:3128: no connection within 10 s",
       FailureKind::proxy_unreachable},
      {"https://h.example/x", "", HopStage::tls_handshake, seconds(10),
       "no TLS handshake with h.example:443 within 10 s"},
      {"https://h.example:8443/x", "http://127.0.0.1:3128", HopStage::tls_handshake, seconds(10),
       "no TLS handshake with h.example:8443 within 10 s"},
      {"http://h.example/x", "", HopStage::answer, seconds(20), stalled()},
      {"http://h.example/x", "", HopStage::answer, seconds(120), out_of_time()},
      {"http://h.example/x", "", HopStage::connecting, seconds(121), out_of_time()},
      // The whole time spent is no fault of the proxy's.
      {"http://h.example/x", "http://127.0.0.1:3128", HopStage::connecting, seconds(121),
       out_of_time()},
      {"https://h.example/x", "", HopStage::tls_handshake, seconds(120), out_of_time()},
  };
  const TimeBudget budget(kStart);
  for (const Case& c : cases) {
    const RequestError failure =
        wait_ran_out(hop_to(c.url, c.proxy), c.stage, budget, kStart + c.elapsed);
    EXPECT_EQ(failure.what(), c.says) << c.url << " at " << c.elapsed.count() << " s";
    EXPECT_EQ(failure.kind(), c.kind) << c.url << " at " << c.elapsed.count() << " s";
  }
}

// A transport refuses a proxy of a scheme it does not speak, naming it
// without its credentials.
TEST(CheckProxySchemeTest, RefusesSchemesTheTransportDoesNotSpeak) {
  struct Case {
    const char* proxy;
    bool refused;
  };
  const Case cases[] = {
      {"", false},
      {"http://alice:s3cr3t@127.0.0.1:3128", false},
      {"127.0.0.1:3128", false},
      {"https://alice:s3cr3t@127.0.0.1:3128", true},
      {"socks5://alice:s3cr3t@127.0.0.1:1080", true},
      {"socks4a://127.0.0.1", true},
  };
  for (const Case& c : cases) {
    const ProxyChoice choice = hop_to("http://h.example/x", c.proxy).proxy;
    try {
      check_proxy_scheme(choice, {"http"});
      EXPECT_FALSE(c.refused) << c.proxy;
    } catch (const RequestError& error) {
      const std::string message = error.what();
      EXPECT_TRUE(c.refused) << c.proxy << ": " << message;
      EXPECT_NE(message.find("proxy \"" + choice.address->url() + "\": only http proxies"),
                std::string::npos)
          << message;
      EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
    }
  }
}

// The cap holds a body of exactly max_body_bytes and refuses one byte more.
TEST(CheckBodySizeTest, RefusesOnlyABodyPastTheCap) {
  EXPECT_NO_THROW(check_body_size(0));
  EXPECT_NO_THROW(check_body_size(max_body_bytes));
  EXPECT_THROW(check_body_size(max_body_bytes + 1), RequestError);
  try {
    check_body_size(max_body_bytes + 1);
  } catch (const RequestError& error) {
    EXPECT_EQ(std::string(error.what()), body_too_large());
  }
}

// Both transports name a wait that ran out by how far the hop came: a
// connection, then for https the site's handshake, then the answer.
TEST(StageReachedTest, ConnectionThenHandshakeForHttpsThenAnswer) {
  struct Case {
    bool https, connected, handshake_done;
    HopStage stage;
  };
  const Case cases[] = {
      {false, false, false, HopStage::connecting}, {true, false, false, HopStage::connecting},
      {true, false, true, HopStage::connecting},   {true, true, false, HopStage::tls_handshake},
      {true, true, true, HopStage::answer},        {false, true, false, HopStage::answer},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stage_reached(c.https, c.connected, c.handshake_done), c.stage)
        << "https " << c.https << ", connected " << c.connected << ", handshake done "
        << c.handshake_done;
  }
}

// A header sent twice reaches the framing rules as one list, whichever
// transport read it.
TEST(AppendHeaderValueTest, JoinsRepeatedValuesIntoOneList) {
  std::optional<std::string> list;
  append_header_value(list, "6");
  EXPECT_EQ(list, "6");
  append_header_value(list, "6");
  EXPECT_EQ(list, "6, 6");
  append_header_value(list, "");
  EXPECT_EQ(list, "6, 6, ");
}

}  // namespace
}  // namespace tianqi::http
