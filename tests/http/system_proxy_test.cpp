#include "http/system_proxy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tianqi::http {
namespace {

// The proxy a request goes through under the system's settings: the program
// sets that proxy itself, so that a 407 is known to come from it.
TEST(SystemProxyServerTest, PicksTheEntryForTheSchemeUnlessTheHostBypassesIt) {
  struct Case {
    const char* proxies;
    const char* bypass;
    const char* scheme;
    const char* host;
    std::optional<std::string> server;
  };
  const Case cases[] = {
      {"", "", "http", "example.com", std::nullopt},
      {"proxy:8080", "", "http", "example.com", "proxy:8080"},
      {"proxy:8080", "", "https", "example.com", "proxy:8080"},
      {"http://proxy:8080/", "", "http", "example.com", "proxy:8080"},
      {"http=hp:80;https=sp:443", "", "http", "example.com", "hp:80"},
      {"http=hp:80;https=sp:443", "", "https", "example.com", "sp:443"},
      {"HTTP=hp:80", "", "http", "example.com", "hp:80"},
      {"http=hp:80", "", "https", "example.com", std::nullopt},
      {"socks=s:1080", "", "http", "example.com", std::nullopt},
      {"socks=s:1080 all:3128", "", "http", "example.com", "all:3128"},
      {"all:3128;http=hp:80", "", "http", "example.com", "hp:80"},
      {"http=http://hp:80", "", "http", "example.com", "hp:80"},
      {"first:1 second:2", "", "http", "example.com", "first:1"},
      {" ; proxy:8080 ; ", "", "http", "example.com", "proxy:8080"},
      {"proxy:8080", "example.com", "http", "example.com", std::nullopt},
      {"proxy:8080", "EXAMPLE.com", "http", "example.COM", std::nullopt},
      {"proxy:8080", "example.com", "http", "www.example.com", "proxy:8080"},
      {"proxy:8080", "*.example.com", "http", "www.example.com", std::nullopt},
      {"proxy:8080", "*.example.com", "http", "example.com", "proxy:8080"},
      {"proxy:8080", "10.*", "http", "10.1.2.3", std::nullopt},
      {"proxy:8080", "10.*", "http", "110.1.2.3", "proxy:8080"},
      {"proxy:8080", "a*b*c", "http", "aXXbYYc", std::nullopt},
      {"proxy:8080", "a*b*c", "http", "aXXbYYcd", "proxy:8080"},
      {"proxy:8080", "*", "http", "anything.example", std::nullopt},
      {"proxy:8080", "<local>", "http", "intranet", std::nullopt},
      {"proxy:8080", "<LOCAL>", "http", "intranet", std::nullopt},
      {"proxy:8080", "<local>", "http", "example.com", "proxy:8080"},
      {"proxy:8080", "other.com; <local>\texample.com", "http", "example.com", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(system_proxy_server(c.proxies, c.bypass, c.scheme, c.host), c.server)
        << "proxies \"" << c.proxies << "\", bypass \"" << c.bypass << "\", " << c.scheme << "://"
        << c.host;
  }
}

}  // namespace
}  // namespace tianqi::http
