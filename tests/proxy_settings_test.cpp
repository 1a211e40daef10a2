#include "proxy_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tianqi::http {
namespace {

const char* const kVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy",   "HTTPS_PROXY",
                                  "all_proxy",  "ALL_PROXY",  "REQUEST_METHOD"};

// Sets exactly `values` among the proxy variables; puts the old ones back.
class ScopedProxyEnvironment {
 public:
  explicit ScopedProxyEnvironment(const std::map<std::string, std::string>& values) {
    for (const char* name : kVariables) {
      if (const char* old = getenv(name)) saved_[name] = old;
      unsetenv(name);
    }
    for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedProxyEnvironment() {
    for (const char* name : kVariables) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  ScopedProxyEnvironment(const ScopedProxyEnvironment&) = delete;
  ScopedProxyEnvironment& operator=(const ScopedProxyEnvironment&) = delete;

 private:
  std::map<std::string, std::string> saved_;
};

TEST(EnvironmentProxyTest, FirstSetVariableForTheScheme) {
  struct Case {
    const char* scheme;
    std::map<std::string, std::string> env;
    std::optional<std::string> proxy;
  };
  const Case cases[] = {
      {"http", {}, std::nullopt},
      {"https", {}, std::nullopt},
      {"http", {{"http_proxy", "a"}}, "a"},
      {"http", {{"HTTP_PROXY", "b"}}, "b"},
      {"http", {{"http_proxy", "a"}, {"HTTP_PROXY", "b"}}, "a"},
      // Set but empty: no proxy, and all_proxy is not asked.
      {"http", {{"http_proxy", ""}, {"all_proxy", "c"}}, ""},
      {"http", {{"HTTP_PROXY", "b"}, {"all_proxy", "c"}}, "b"},
      {"http", {{"all_proxy", "c"}, {"ALL_PROXY", "d"}}, "c"},
      {"http", {{"ALL_PROXY", "d"}}, "d"},
      {"http", {{"https_proxy", "e"}, {"HTTPS_PROXY", "f"}}, std::nullopt},
      // Under CGI, HTTP_PROXY is a request header.
      {"http", {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "b"}}, std::nullopt},
      {"http", {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "b"}, {"ALL_PROXY", "d"}}, "d"},
      {"http", {{"REQUEST_METHOD", "GET"}, {"http_proxy", "a"}}, "a"},
      // The http variables never serve https.
      {"https", {{"http_proxy", "a"}, {"HTTP_PROXY", "b"}}, std::nullopt},
      {"https", {{"https_proxy", "e"}, {"HTTPS_PROXY", "f"}}, "e"},
      {"https", {{"HTTPS_PROXY", "f"}, {"all_proxy", "c"}}, "f"},
      {"https", {{"REQUEST_METHOD", "GET"}, {"HTTPS_PROXY", "f"}}, "f"},
      {"https", {{"HTTP_PROXY", "b"}, {"all_proxy", "c"}}, "c"},
  };
  for (const Case& c : cases) {
    ScopedProxyEnvironment env(c.env);
    EXPECT_EQ(environment_proxy(c.scheme), c.proxy)
        << c.scheme << " with " << testing::PrintToString(c.env);
  }
}

TEST(ProxyAddressTest, HostAndPortWithoutCredentials) {
  struct Case {
    const char* proxy;
    const char* host;
    const char* port;
    const char* shown;
  };
  const Case cases[] = {
      {"http://127.0.0.1:3128", "127.0.0.1", "3128", "127.0.0.1:3128"},
      {"http://alice:s3cr3t@proxy.example:8080/", "proxy.example", "8080", "proxy.example:8080"},
      {"alice:s3cr3t@proxy.example:8080", "proxy.example", "8080", "proxy.example:8080"},
      {"a:p@ss@proxy.example:1", "proxy.example", "1", "proxy.example:1"},
      {"proxy.example", "proxy.example", "1080", "proxy.example:1080"},
      {"socks5://proxy.example", "proxy.example", "1080", "proxy.example:1080"},
      {"https://proxy.example", "proxy.example", "443", "proxy.example:443"},
      {"http://[::1]:3128", "::1", "3128", "[::1]:3128"},
      {"http://alice@[::1]", "::1", "1080", "[::1]:1080"},
  };
  for (const Case& c : cases) {
    const ProxyAddress address = proxy_address(c.proxy);
    EXPECT_EQ(address.host, c.host) << c.proxy;
    EXPECT_EQ(address.port, c.port) << c.proxy;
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
      {"no address", "no address"},
  };
  ScopedProxyEnvironment env(
      std::map<std::string, std::string>{{"https_proxy", "carol:hunter2@127.0.0.1:99999"}});
  for (const Case& c : cases) {
    EXPECT_EQ(without_credentials(c.text), c.shown) << c.text;
  }
}

}  // namespace
}  // namespace tianqi::http
