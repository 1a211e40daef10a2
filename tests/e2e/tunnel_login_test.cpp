// An https address goes through the proxy as a CONNECT tunnel, and past it
// the site speaks TLS that the proxy cannot read. A 407 from inside the
// tunnel is the site's, so it learns nothing: neither the password of the
// proxy variable nor the user's Windows logon. The proxy's own 407, to
// CONNECT, still gets its login.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "fake_site.h"
#include "program_runner.h"
#include "tls_front.h"
#include "trusted_authority.h"

namespace tianqi::test {
namespace {

struct TunnelCase {
  const char* name;
  bool proxy_wants_login;  // the proxy asks for a login before it opens the tunnel
  // Set where Wine's WinHTTP cannot show the row: names the gap.
  const char* wine_gap = nullptr;
};

const TunnelCase kTunnelCases[] = {
    {"proxy_open", false},
    {"proxy_wants_login", true,
     "Wine's WinHTTP fails the TLS connection (error 12157) when the proxy answers CONNECT with "
     "407, instead of handing the answer over"},
};

class TunnelLoginTest : public E2eTest, public ::testing::WithParamInterface<TunnelCase> {};

TEST_P(TunnelLoginTest, ASiteInsideTheTunnelGetsNoLogin) {
  const TunnelCase& c = GetParam();
  if (c.wine_gap && program_under_test().windows) GTEST_SKIP() << c.wine_gap;
  FakeSite https_site;  // the plain side of the TLS site: records what arrived through TLS
  Response asks = Response::page("<html><body>login wanted</body></html>", 407);
  asks.headers = {{"Proxy-Authenticate", "Basic realm=\"inside\""}, {"Proxy-Authenticate", "NTLM"}};
  https_site.serve_default(asks);
  TlsFront front(https_site.port());
  TrustedAuthority trusted(front.authority_pem(), front.authority_der(), dir_);
  site_.tunnel_to(front.port());
  if (c.proxy_wants_login) site_.require_proxy_login("alice", "pw");
  // A name, not the proxy's own address: Wine's WinHTTP will not tunnel to that.
  const std::string https_url =
      "https://localhost:" + std::to_string(front.port()) + page_path(kCode);
  site_.serve(page_path(kCode), Response::redirect(https_url));
  write_default_config();
  const std::string proxy = "http://alice:pw@127.0.0.1:" + std::to_string(site_.port());
  std::vector<std::string> env = trusted.env();
  env.push_back("https_proxy=" + proxy);

  const RunResult r = run({.http_proxy = proxy, .env = env});

  // The site was reached through the tunnel and asked; nothing it received
  // holds a login. (libcurl may ask it once more, still without one.)
  const auto inside = https_site.requests();
  ASSERT_FALSE(inside.empty()) << r.err;
  for (const ReceivedRequest& request : inside) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_FALSE(request.header("Proxy-Authorization").has_value()) << request.request_line;
    EXPECT_FALSE(request.header("Authorization").has_value()) << request.request_line;
  }
  // The proxy that asked got its login for the tunnel, and only then opened it.
  std::vector<std::string> connects;
  for (const ReceivedRequest& request : site_.requests()) {
    if (request.method != "CONNECT") continue;
    connects.push_back(request.header("Proxy-Authorization").value_or("none"));
  }
  const std::vector<std::string> expected_connects =
      c.proxy_wants_login ? std::vector<std::string>{"none", "Basic YWxpY2U6cHc="}
                          : std::vector<std::string>{"none"};
  EXPECT_EQ(connects, expected_connects);
  // The message says who asked: the site, at the address the redirect led to.
  EXPECT_NE(r.err.find("the site answered 407 Proxy Authentication Required for " + https_url),
            std::string::npos)
      << r.err;
}

INSTANTIATE_TEST_SUITE_P(Proxies, TunnelLoginTest, ::testing::ValuesIn(kTunnelCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tianqi::test
