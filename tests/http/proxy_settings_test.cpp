#include "http/proxy_address.h"
#include "http/proxy_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "http/http.h"
#include "http/no_proxy_cases.h"
#include "http/scoped_environment.h"

namespace tianqi::http {
namespace {

using Variables = std::map<std::string, std::string>;

// A lookup over `values` alone, with names compared as written.
EnvironmentLookup lookup_in(const Variables& values) {
  return [values](const char* name) -> std::optional<std::string> {
    if (const auto found = values.find(name); found != values.end()) return found->second;
    return std::nullopt;
  };
}

TEST(EnvironmentProxyTest, FirstSetVariableForTheScheme) {
  struct Case {
    const char* scheme;
    Variables env;
    std::optional<std::string> proxy;
  };
  const Case cases[] = {
      {"http", {}, std::nullopt},
      {"https", {}, std::nullopt},
      {"http", {{"http_proxy", "a"}}, "a"},
      {"http", {{"HTTP_PROXY", "b"}}, "b"},
      {"http", {{"http_proxy", "a"}, {"HTTP_PROXY", "b"}}, "a"},
      // Set but empty: no proxy, and all_proxy is not asked (libcurl goes direct).
      {"http", {{"http_proxy", ""}, {"all_proxy", "c"}}, ""},
      {"https", {{"https_proxy", ""}, {"ALL_PROXY", "d"}}, ""},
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
    EXPECT_EQ(environment_proxy(c.scheme, lookup_in(c.env)), c.proxy)
        << c.scheme << " with " << testing::PrintToString(c.env);
  }
}

// Where names ignore case, http_proxy is the CGI header's variable too.
TEST(EnvironmentProxyTest, UnderCgiNamesThatIgnoreCaseSkipHttpProxy) {
  const Variables env{{"REQUEST_METHOD", "GET"}, {"http_proxy", "a"}, {"all_proxy", "c"}};
  EXPECT_EQ(environment_proxy("http", lookup_in(env), true), "c");
  EXPECT_EQ(environment_proxy("http", lookup_in(env), false), "a");
  EXPECT_EQ(environment_proxy("http", lookup_in({{"http_proxy", "a"}}), true), "a");
}

TEST(EnvironmentProxyTest, AnyVariableSetEvenEmptyDecides) {
  EXPECT_FALSE(environment_names_proxy(lookup_in({})));
  EXPECT_FALSE(environment_names_proxy(lookup_in({{"no_proxy", "*"}, {"ftp_proxy", "x"}})));
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    EXPECT_TRUE(environment_names_proxy(lookup_in({{name, ""}}))) << name;
  }
}

TEST(NoProxyTest, MatchesAsLibcurlDoes) {
  for (const test::NoProxyCase& c : test::kNoProxyCases) {
    EXPECT_EQ(bypasses_proxy(c.no_proxy, c.host), c.bypass)
        << "no_proxy=" << c.no_proxy << " host " << c.host;
  }
}

TEST(ProxyForUrlTest, VariableOfTheSchemeUnlessNoProxyLetsTheHostPast) {
  struct Case {
    const char* url;
    Variables env;
    std::optional<std::string> proxy;
  };
  const Case cases[] = {
      {"http://h.example/x", {{"http_proxy", "p:1"}}, "p:1"},
      {"HTTP://h.example/x", {{"http_proxy", "p:1"}}, "p:1"},
      {"https://h.example/x", {{"http_proxy", "p:1"}}, std::nullopt},
      {"https://h.example/x", {{"all_proxy", "q:2"}}, "q:2"},
      {"http://h.example/x", {{"http_proxy", ""}, {"all_proxy", "q:2"}}, std::nullopt},
      {"http://h.example:8080/x", {{"http_proxy", "p:1"}, {"no_proxy", "h.example"}}, std::nullopt},
      {"http://h.example./x", {{"http_proxy", "p:1"}, {"no_proxy", "h.example"}}, std::nullopt},
      {"http://u:p@h.example/x", {{"http_proxy", "p:1"}, {"NO_PROXY", "example"}}, std::nullopt},
      {"http://[::1]:80/x", {{"http_proxy", "p:1"}, {"no_proxy", "::1"}}, std::nullopt},
      {"http://h.example/a@b", {{"http_proxy", "p:1"}, {"no_proxy", "b"}}, "p:1"},
      // The user information reaches to the host's last '@'.
      {"http://u@x@h.example/x", {{"http_proxy", "p:1"}, {"no_proxy", "h.example"}}, std::nullopt},
      {"http://u@h.example@other/x", {{"http_proxy", "p:1"}, {"no_proxy", "h.example"}}, "p:1"},
      {"http://exa%6dple.com/x",
       {{"http_proxy", "p:1"}, {"no_proxy", "example.com"}},
       std::nullopt},
      {"http://127.1:8/x", {{"http_proxy", "p:1"}, {"no_proxy", "127.0.0.0/8"}}, std::nullopt},
      // no_proxy wins over NO_PROXY, as libcurl reads them.
      {"http://h.example/x",
       {{"http_proxy", "p:1"}, {"no_proxy", "other"}, {"NO_PROXY", "h.example"}},
       "p:1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(proxy_for_url(c.url, lookup_in(c.env)), c.proxy)
        << c.url << " with " << testing::PrintToString(c.env);
  }
}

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

// A proxy whose port is no number from 1 to 65535, or whose scheme libcurl
// does not know, is refused with the variable named and no credentials shown.
TEST(ChooseProxyTest, RefusesAPortOutOfRangeOrAnUnknownScheme) {
  struct Case {
    const char* variable;
    const char* proxy;
    const char* says;
  };
  const Case cases[] = {
      {"http_proxy", "http://alice:s3cr3t@127.0.0.1:65536",
       "http_proxy: proxy \"http://127.0.0.1:65536\""},
      {"http_proxy", "alice:s3cr3t@127.0.0.1:65545", "the port is not a number from 1 to 65535"},
      {"HTTP_PROXY", "127.0.0.1:+8080", "HTTP_PROXY: proxy \"http://127.0.0.1:+8080\""},
      {"all_proxy", "http://127.0.0.1:80800", "all_proxy: "},
      {"http_proxy", "http://127.0.0.1:0", "not a number from 1 to 65535"},
      {"http_proxy", "http://127.0.0.1:8o", "not a number from 1 to 65535"},
      {"http_proxy", "foo://alice:s3cr3t@127.0.0.1:5", "proxy \"foo://127.0.0.1:5\": unsupported"},
  };
  for (const Case& c : cases) {
    try {
      choose_proxy("http://h.example/x", lookup_in({{c.variable, c.proxy}}));
      ADD_FAILURE() << c.proxy << ": no exception";
    } catch (const RequestError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
      EXPECT_EQ(message.find("alice"), std::string::npos) << message;
      EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
    }
  }
  struct Chosen {
    const char* proxy;
    const char* url;
  };
  const Chosen chosen[] = {
      {"http://127.0.0.1:65535", "http://127.0.0.1:65535"},
      {"127.0.0.1:00080", "http://127.0.0.1:00080"},
      {"127.0.0.1", "http://127.0.0.1:1080"},
      {"socks5h://[::1]:9", "socks5h://[::1]:9"},
  };
  for (const Chosen& c : chosen) {
    const ProxyChoice choice =
        choose_proxy("http://h.example/x", lookup_in({{"http_proxy", c.proxy}}));
    EXPECT_TRUE(choice.from_environment);
    ASSERT_TRUE(choice.address) << c.proxy;
    EXPECT_EQ(choice.address->url(), c.url);
  }
  const ProxyChoice none = choose_proxy("http://h.example/x", lookup_in({}));
  EXPECT_FALSE(none.from_environment);
  EXPECT_FALSE(none.address);
  const ProxyChoice past = choose_proxy(
      "http://h.example/x", lookup_in({{"http_proxy", "p:99999"}, {"no_proxy", "h.example"}}));
  EXPECT_TRUE(past.from_environment);
  EXPECT_FALSE(past.address);
}

// The functions read the process's environment by default: the same rows
// hold through it, on every platform.
TEST(ProcessEnvironmentTest, DefaultsReadTheEnvironment) {
  const std::vector<std::string> names = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                          "HTTPS_PROXY", "all_proxy",  "ALL_PROXY",
                                          "no_proxy",    "NO_PROXY",   "REQUEST_METHOD"};
  {
    const test::ScopedEnvironment env(
        names, {{"all_proxy", "http://carol:p@ss@127.0.0.1:7"}, {"no_proxy", "skip.example"}});
    EXPECT_EQ(environment_proxy("http"), "http://carol:p@ss@127.0.0.1:7");
    EXPECT_TRUE(environment_names_proxy());
    EXPECT_EQ(proxy_for_url("http://skip.example/x"), std::nullopt);
    EXPECT_EQ(proxy_for_url("http://other.example/x"), "http://carol:p@ss@127.0.0.1:7");
    const std::string message =
        request_failure("http://h/x", "proxy http://carol:p@ss@127.0.0.1:7");
    EXPECT_EQ(message, "request for http://h/x failed: proxy http://127.0.0.1:7");
    EXPECT_EQ(message.find("ss"), std::string::npos) << message;
  }
  {
    const test::ScopedEnvironment env(names, {});
    EXPECT_EQ(environment_proxy("http"), std::nullopt);
    EXPECT_FALSE(environment_names_proxy());
  }
}

}  // namespace
}  // namespace tianqi::http
