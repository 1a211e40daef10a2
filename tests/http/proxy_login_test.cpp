#include "http/proxy_login.h"

#include <gtest/gtest.h>

namespace tianqi::http {
namespace {

// What the Windows program answers a proxy's 407 with. Wine's WinHTTP has
// no integrated logon to show, so the choice is pinned here.
TEST(ChooseProxyLoginTest, CredentialsForTheNamedProxyTheUsersLogonForTheSystemOne) {
  using enum ProxyAuthScheme;
  struct Case {
    const char* name;
    OfferedSchemes offered;
    bool from_environment;
    bool has_credentials;
    int logins_so_far;
    ProxyAuthScheme scheme;
    bool as_logged_on_user;
  };
  const Case cases[] = {
      {"named proxy, Basic", {.basic = true}, true, true, 0, basic, false},
      {"named proxy, Basic beside NTLM",
       {.basic = true, .ntlm = true},
       true,
       true,
       0,
       basic,
       false},
      {"named proxy, NTLM only", {.ntlm = true}, true, true, 0, ntlm, false},
      {"named proxy, Negotiate and NTLM",
       {.ntlm = true, .negotiate = true},
       true,
       true,
       0,
       negotiate,
       false},
      {"named proxy without credentials",
       {.basic = true, .ntlm = true},
       true,
       false,
       0,
       none,
       false},
      {"named proxy, second 407", {.basic = true}, true, true, 1, none, false},
      {"named proxy, nothing offered", {}, true, true, 0, none, false},
      {"system proxy, NTLM", {.ntlm = true}, false, false, 0, ntlm, true},
      {"system proxy, Negotiate",
       {.basic = true, .ntlm = true, .negotiate = true},
       false,
       false,
       0,
       negotiate,
       true},
      {"system proxy, Basic only", {.basic = true}, false, false, 0, none, false},
      {"system proxy, second 407", {.ntlm = true}, false, false, 1, none, false},
  };
  for (const Case& c : cases) {
    const ProxyLogin login =
        choose_proxy_login(c.offered, c.from_environment, c.has_credentials, c.logins_so_far);
    EXPECT_EQ(login.scheme, c.scheme) << c.name;
    EXPECT_EQ(login.as_logged_on_user, c.as_logged_on_user) << c.name;
  }
}

}  // namespace
}  // namespace tianqi::http
