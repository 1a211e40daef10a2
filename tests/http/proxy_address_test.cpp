#include "http/proxy_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "http/http.h"
#include "support/environment.h"

namespace tianqi::http {
namespace {

using test::lookup_in;
using test::Variables;

TEST(ProxyAddressTest, PartsWithCredentialsDecoded) {
  struct Case {
    const char* proxy;
    const char* scheme;
    const char* host;
    const char* port;
    std::optional<std::string> user;
    std::string password;
    const char* shown;
  };
  const Case cases[] = {
      {"http://127.0.0.1:3128", "http", "127.0.0.1", "3128", std::nullopt, "", "127.0.0.1:3128"},
      {"http://alice:s3cr3t@proxy.example:8080/", "http", "proxy.example", "8080", "alice",
       "s3cr3t", "proxy.example:8080"},
      {"alice:s3cr3t@proxy.example:8080", "http", "proxy.example", "8080", "alice", "s3cr3t",
       "proxy.example:8080"},
      // The user information ends at the last '@'.
      {"a:p@ss@proxy.example:1", "http", "proxy.example", "1", "a", "p@ss", "proxy.example:1"},
      {"http://carol:p@ss@127.0.0.1:9", "http", "127.0.0.1", "9", "carol", "p@ss", "127.0.0.1:9"},
      {"http://u:se#cr/et?@h:1", "http", "h", "1", "u", "se#cr/et?", "h:1"},
      // Percent-encoded, as a password holding those characters is written.
      {"http://bob%40corp:a%40b%23c%2Fd%3Fe%25@h:2", "http", "h", "2", "bob@corp", "a@b#c/d?e%",
       "h:2"},
      {"http://only-user@h:3", "http", "h", "3", "only-user", "", "h:3"},
      {"http://:pw@h:3", "http", "h", "3", "", "pw", "h:3"},
      {"proxy.example", "http", "proxy.example", "1080", std::nullopt, "", "proxy.example:1080"},
      {"SOCKS5://proxy.example", "socks5", "proxy.example", "1080", std::nullopt, "",
       "proxy.example:1080"},
      {"https://proxy.example", "https", "proxy.example", "443", std::nullopt, "",
       "proxy.example:443"},
      {"http://[::1]:3128", "http", "::1", "3128", std::nullopt, "", "[::1]:3128"},
      {"http://alice@[::1]", "http", "::1", "1080", "alice", "", "[::1]:1080"},
  };
  for (const Case& c : cases) {
    const ProxyAddress address = proxy_address(c.proxy);
    EXPECT_EQ(address.scheme, c.scheme) << c.proxy;
    EXPECT_EQ(address.host, c.host) << c.proxy;
    EXPECT_EQ(address.port, c.port) << c.proxy;
    EXPECT_EQ(address.user, c.user) << c.proxy;
    EXPECT_EQ(address.password, c.password) << c.proxy;
    EXPECT_EQ(address.shown(), c.shown) << c.proxy;
  }
}

TEST(WithoutCredentialsTest, RemovesUserAndPasswordOfEveryAddress) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"request for http://alice:s3cr3t@host/x failed", "request for http://host/x failed"},
      {"in 'foo://alice:s3cr3t@127.0.0.1:9'", "in 'foo://127.0.0.1:9'"},
      {"http://alice@host", "http://host"},
      {"http://a:p@ss@host:1/", "http://host:1/"},
      {"http://host/a http://bob:pw@h2/b", "http://host/a http://h2/b"},
      // Not credentials: an '@' in a path, or outside any address.
      {"http://host/weather/a@b.shtml", "http://host/weather/a@b.shtml"},
      {"mail to a@b", "mail to a@b"},
      // A proxy variable written without a scheme, quoted by the HTTP library.
      {"syntax in 'carol:hunter2@127.0.0.1:99999'", "syntax in '127.0.0.1:99999'"},
      // Passwords holding what ends an address: shown by neither platform.
      {"Unsupported proxy syntax in 'http://dave:se#cret@127.0.0.1:5'",
       "Unsupported proxy syntax in 'http://127.0.0.1:5'"},
      {"proxy \"socks5://erin:pa/ss?w@127.0.0.1:6\": only http",
       "proxy \"socks5://127.0.0.1:6\": only http"},
      {"as typed erin:pa/ss?w@127.0.0.1:6", "as typed 127.0.0.1:6"},
      {"decoded frank:a@b#c@h", "decoded h"},
      {"no address", "no address"},
      // An '@' before an address is none of its user information.
      {"code a@b: in 'foo://127.0.0.1:5'", "code a@b: in 'foo://127.0.0.1:5'"},
      {"request for http://h/weather/a@b.shtml failed: 'foo://127.0.0.1:5'",
       "request for http://h/weather/a@b.shtml failed: 'foo://127.0.0.1:5'"},
  };
  const Variables env{{"https_proxy", "carol:hunter2@127.0.0.1:99999"},
                      {"http_proxy", "http://dave:se#cret@127.0.0.1:5"},
                      {"all_proxy", "socks5://erin:pa/ss?w@127.0.0.1:6"},
                      {"ALL_PROXY", "http://frank:a%40b%23c@h"}};
  for (const Case& c : cases) {
    EXPECT_EQ(without_credentials(c.text, lookup_in(env)), c.shown) << c.text;
  }
}

// request_failure reads the process's environment by default.
TEST(RequestFailureTest, ReadsTheProcessEnvironmentByDefault) {
  const std::vector<std::string> names = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                          "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};
  const test::ScopedEnvironment env(names, {{"all_proxy", "http://carol:p@ss@127.0.0.1:7"}});
  const std::string message = request_failure("http://h/x", "proxy http://carol:p@ss@127.0.0.1:7");
  EXPECT_EQ(message, "request for http://h/x failed: proxy http://127.0.0.1:7");
  EXPECT_EQ(message.find("ss"), std::string::npos) << message;
}

}  // namespace
}  // namespace tianqi::http
