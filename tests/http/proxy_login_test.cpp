#include "http/proxy_login.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tianqi::http {
namespace {

// What the Windows program answers a hop that asks for a login. Wine's
// WinHTTP has no integrated logon to show, so the choice is pinned here.
TEST(ChooseProxyLoginTest, CredentialsForTheNamedProxyTheUsersLogonForTheSystemOne) {
  using enum ProxyAuthScheme;
  using enum HopRoute;
  struct Case {
    const char* name;
    LoginChallenge challenge;
    ProxyAuthScheme scheme;
    bool as_logged_on_user;
  };
  const OfferedSchemes all{.basic = true, .ntlm = true, .negotiate = true};
  const Case cases[] = {
      {"named proxy, Basic", {407, {.basic = true}, environment_proxy, true, 0}, basic, false},
      {"named proxy, Basic beside NTLM",
       {407, {.basic = true, .ntlm = true}, environment_proxy, true, 0},
       basic,
       false},
      {"named proxy, NTLM only", {407, {.ntlm = true}, environment_proxy, true, 0}, ntlm, false},
      {"named proxy, Negotiate and NTLM",
       {407, {.ntlm = true, .negotiate = true}, environment_proxy, true, 0},
       negotiate,
       false},
      // The variable holds no credentials: nothing to give, and never the
      // user's Windows logon.
      {"named proxy without credentials", {407, all, environment_proxy, false, 0}, none, false},
      {"named proxy, second 407", {407, {.basic = true}, environment_proxy, true, 1}, none, false},
      {"named proxy, nothing offered", {407, {}, environment_proxy, true, 0}, none, false},
      {"system proxy, NTLM", {407, {.ntlm = true}, system_proxy, false, 0}, ntlm, true},
      {"system proxy, Negotiate", {407, all, system_proxy, false, 0}, negotiate, true},
      {"system proxy, Basic only", {407, {.basic = true}, system_proxy, false, 0}, none, false},
      {"system proxy, second 407", {407, {.ntlm = true}, system_proxy, false, 1}, none, false},
      // A site reached without a proxy that answers 407 is no proxy.
      {"407 of a site reached directly", {407, all, direct, false, 0}, none, false},
      {"407 of a site reached directly, credentials in a variable",
       {407, all, direct, true, 0},
       none,
       false},
      // An https address through a proxy: the proxy's answer to CONNECT may
      // get a login; a 407 from inside the open tunnel is the site's, and
      // gets neither the variable's password nor the user's logon.
      {"named proxy, 407 to CONNECT",
       {407, {.basic = true, .ntlm = true}, environment_proxy, true, 0, true, false},
       basic,
       false},
      {"named proxy, 407 from the site inside the tunnel",
       {407, {.basic = true, .ntlm = true}, environment_proxy, true, 0, true, true},
       none,
       false},
      {"system proxy, 407 to CONNECT",
       {407, all, system_proxy, false, 0, true, false},
       negotiate,
       true},
      {"system proxy, 407 from the site inside the tunnel",
       {407, all, system_proxy, false, 0, true, true},
       none,
       false},
      {"system proxy, NTLM from the site inside the tunnel",
       {407, {.ntlm = true}, system_proxy, false, 0, true, true},
       none,
       false},
      // A 401 is never answered, whoever carries it.
      {"401 through the system proxy", {401, all, system_proxy, false, 0}, none, false},
      {"401 from inside a tunnel", {401, all, environment_proxy, true, 0, true, true}, none, false},
      {"401 through a named proxy with credentials",
       {401, all, environment_proxy, true, 0},
       none,
       false},
      {"401 of a site reached directly", {401, all, direct, false, 0}, none, false},
      {"200 through the system proxy", {200, all, system_proxy, false, 0}, none, false},
  };
  for (const Case& c : cases) {
    const ProxyLogin login = choose_proxy_login(c.challenge);
    EXPECT_EQ(login.scheme, c.scheme) << c.name;
    EXPECT_EQ(login.as_logged_on_user, c.as_logged_on_user) << c.name;
  }
}

}  // namespace
}  // namespace tianqi::http
