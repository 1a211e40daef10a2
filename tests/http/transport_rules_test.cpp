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
// goes through one, else the site with the port its scheme implies.
TEST(CannotConnectTest, NamesTheProxyElseTheSite) {
  struct Case {
    const char* url;
    const char* proxy;
    const char* says;
  };
  const Case cases[] = {
      {"http://h.example/x", "", "cannot connect to h.example:80"},
      {"https://h.example/x", "", "cannot connect to h.example:443"},
      {"http://h.example:8080/x", "", "cannot connect to h.example:8080"},
      {"http://h.example:/x", "", "cannot connect to h.example:80"},
      {"http://[::1]:9/x", "", "cannot connect to [::1]:9"},
      {"http://h.example/x", "http://alice:s3cr3t@127.0.0.1:3128",
       "cannot connect to proxy 127.0.0.1:3128"},
      {"https://h.example/x", "127.0.0.2", "cannot connect to proxy 127.0.0.2:1080"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cannot_connect(hop_to(c.url, c.proxy)), c.says) << c.url << " via " << c.proxy;
  }
  EXPECT_EQ(cannot_connect(hop_to("http://h.example/x"), ": refused"),
            "cannot connect to h.example:80: refused");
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
  };
  const Case cases[] = {
      {"http://h.example/x", "", HopStage::connecting, seconds(10),
       "cannot connect to h.example:80: no connection within 10 s"},
      {"https://h.example/x", "http://127.0.0.1:3128", HopStage::connecting, seconds(10),
       "cannot connect to proxy 127.0.0.1:3128: no connection within 10 s"},
      {"https://h.example/x", "", HopStage::tls_handshake, seconds(10),
       "no TLS handshake with h.example:443 within 10 s"},
      {"https://h.example:8443/x", "http://127.0.0.1:3128", HopStage::tls_handshake, seconds(10),
       "no TLS handshake with h.example:8443 within 10 s"},
      {"http://h.example/x", "", HopStage::answer, seconds(20), stalled()},
      {"http://h.example/x", "", HopStage::answer, seconds(120), out_of_time()},
      {"http://h.example/x", "", HopStage::connecting, seconds(121), out_of_time()},
      {"https://h.example/x", "", HopStage::tls_handshake, seconds(120), out_of_time()},
  };
  const TimeBudget budget(kStart);
  for (const Case& c : cases) {
    EXPECT_EQ(wait_ran_out(hop_to(c.url, c.proxy), c.stage, budget, kStart + c.elapsed), c.says)
        << c.url << " at " << c.elapsed.count() << " s";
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

// Each transport reports what failed; the shared rule names it and says
// what the user may put right: the site or the proxy out of reach, or a wait
// that ran out.
struct HopFailedCase {
  const char* url;
  const char* proxy;
  HopFailure failure;
  std::string says;
  FailureKind kind;
};

const HopFailedCase kHopFailedCases[] = {
    {"http://h.example/x",
     "",
     {HopFault::name_not_resolved, "Could not resolve host: h.example"},
     "Could not resolve host: h.example",
     FailureKind::unreachable},
    {"http://h.example/x",
     "127.0.0.1:3128",
     {HopFault::name_not_resolved, "no proxy name"},
     "no proxy name",
     FailureKind::unreachable},
    {"http://h.example/x",
     "",
     {HopFault::no_route, "Network is unreachable"},
     "cannot connect to h.example:80: Network is unreachable",
     FailureKind::unreachable},
    {"http://h.example/x",
     "http://127.0.0.1:3128",
     {HopFault::no_route, "Network is unreachable"},
     "cannot connect to proxy 127.0.0.1:3128: Network is unreachable",
     FailureKind::proxy_unreachable},
    {"http://h.example/x",
     "",
     {HopFault::connection_refused, "Connection refused"},
     "cannot connect to h.example:80: Connection refused",
     FailureKind::unreachable},
    {"http://h.example/x",
     "http://127.0.0.1:3128",
     {HopFault::connection_refused, ""},
     "cannot connect to proxy 127.0.0.1:3128",
     FailureKind::proxy_unreachable},
    {"https://h.example/x",
     "",
     {HopFault::no_connection, ""},
     "cannot connect to h.example:443",
     FailureKind::unreachable},
    {"https://h.example/x",
     "",
     {HopFault::timed_out, "timed out", true, false},
     "no TLS handshake with h.example:443 within 10 s",
     FailureKind::timed_out},
    {"http://h.example/x",
     "",
     {HopFault::timed_out, "", false, false},
     "cannot connect to h.example:80: no connection within 10 s",
     FailureKind::timed_out},
    // A proxy that never takes the connection is out of reach; once it has
    // taken it, a wait that runs out is the site's or the network's.
    {"http://h.example/x",
     "http://127.0.0.1:3128",
     {HopFault::timed_out, "", false, false},
     "cannot connect to proxy 127.0.0.1:3128: no connection within 10 s",
     FailureKind::proxy_unreachable},
    {"https://h.example/x",
     "http://127.0.0.1:3128",
     {HopFault::timed_out, "", true, false},
     "no TLS handshake with h.example:443 within 10 s",
     FailureKind::timed_out},
    {"http://h.example/x",
     "",
     {HopFault::tls_failed, "the TLS connection failed"},
     "the TLS connection failed",
     FailureKind::other},
    {"http://h.example/x",
     "",
     {HopFault::other, "the connection was closed or reset"},
     "the connection was closed or reset",
     FailureKind::other},
};

TEST(HopFailedTest, NamesTheFailureAndSaysWhetherTheEndWasUnreachable) {
  const TimeBudget budget(kStart);
  for (const HopFailedCase& c : kHopFailedCases) {
    const Hop hop = hop_to(c.url, c.proxy);
    const RequestError error = hop_failed(hop, c.failure, budget, kStart + seconds(10));
    EXPECT_EQ(error.what(), c.says) << c.url;
    EXPECT_EQ(error.kind(), c.kind) << c.says;
    EXPECT_EQ(error.fault(), c.failure.fault) << c.says;
    EXPECT_EQ(error.at_proxy(), hop.proxy.address.has_value()) << c.says;
  }
}

// The whole request's time spent is no fault of the proxy's, however far
// the hop had come.
TEST(HopFailedTest, TheWholeTimeSpentIsATimeOut) {
  const TimeBudget budget(kStart);
  const Hop hop = hop_to("http://h.example/x", "http://127.0.0.1:3128");
  const RequestError error =
      hop_failed(hop, {HopFault::timed_out, "", false, false}, budget, kStart + seconds(121));
  EXPECT_EQ(error.what(), out_of_time());
  EXPECT_EQ(error.kind(), FailureKind::timed_out);
}

// A hop watched from outside gets its system's connect limit and a second more.
TEST(ConnectDeadlineTest, IsTheConnectWaitAndTheSlack) {
  const TimeBudget budget(kStart);
  EXPECT_EQ(connect_deadline(budget, kStart), kStart + seconds(connect_timeout_seconds + 1));
  EXPECT_EQ(connect_deadline(budget, kStart + seconds(115)), kStart + seconds(121));
}

TEST(RouteOfTest, TheVariablesProxyTheSystemsOrNone) {
  ProxyChoice choice;
  EXPECT_EQ(route_of(choice), HopRoute::direct);
  choice.address = proxy_address("127.0.0.1:3128");
  EXPECT_EQ(route_of(choice), HopRoute::system_proxy);
  choice.from_environment = true;
  EXPECT_EQ(route_of(choice), HopRoute::environment_proxy);
  choice.address.reset();
  EXPECT_EQ(route_of(choice), HopRoute::direct);
}

}  // namespace
}  // namespace tianqi::http
