#include "http/proxy_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "http/http.h"
#include "http/no_proxy_cases.h"
#include "support/environment.h"

namespace tianqi::http {
namespace {

using test::lookup_in;
using test::Variables;

// The proxy chosen for `url`, as "host:port"; nullopt for a direct connection.
std::optional<std::string> chosen(std::string_view url, const EnvironmentLookup& lookup,
                                  bool names_ignore_case = false) {
  const ProxyChoice choice = choose_proxy(url, lookup, names_ignore_case);
  if (!choice.address) return std::nullopt;
  return choice.address->shown();
}

TEST(ChooseProxyTest, FirstSetVariableForTheScheme) {
  struct Case {
    const char* scheme;
    Variables env;
    std::optional<std::string> proxy;
  };
  const Case cases[] = {
      {"http", {}, std::nullopt},
      {"https", {}, std::nullopt},
      {"http", {{"http_proxy", "a"}}, "a:1080"},
      {"http", {{"HTTP_PROXY", "b"}}, "b:1080"},
      {"http", {{"http_proxy", "a"}, {"HTTP_PROXY", "b"}}, "a:1080"},
      // Set but empty: no proxy, and all_proxy is not asked (libcurl goes direct).
      {"http", {{"http_proxy", ""}, {"all_proxy", "c"}}, std::nullopt},
      {"https", {{"https_proxy", ""}, {"ALL_PROXY", "d"}}, std::nullopt},
      {"http", {{"HTTP_PROXY", "b"}, {"all_proxy", "c"}}, "b:1080"},
      {"http", {{"all_proxy", "c"}, {"ALL_PROXY", "d"}}, "c:1080"},
      {"http", {{"ALL_PROXY", "d"}}, "d:1080"},
      {"http", {{"https_proxy", "e"}, {"HTTPS_PROXY", "f"}}, std::nullopt},
      // Under CGI, HTTP_PROXY is a request header.
      {"http", {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "b"}}, std::nullopt},
      {"http", {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "b"}, {"ALL_PROXY", "d"}}, "d:1080"},
      {"http", {{"REQUEST_METHOD", "GET"}, {"http_proxy", "a"}}, "a:1080"},
      // The http variables never serve https.
      {"https", {{"http_proxy", "a"}, {"HTTP_PROXY", "b"}}, std::nullopt},
      {"https", {{"https_proxy", "e"}, {"HTTPS_PROXY", "f"}}, "e:1080"},
      {"https", {{"HTTPS_PROXY", "f"}, {"all_proxy", "c"}}, "f:1080"},
      {"https", {{"REQUEST_METHOD", "GET"}, {"HTTPS_PROXY", "f"}}, "f:1080"},
      {"https", {{"HTTP_PROXY", "b"}, {"all_proxy", "c"}}, "c:1080"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chosen(std::string(c.scheme) + "://h.example/x", lookup_in(c.env)), c.proxy)
        << c.scheme << " with " << testing::PrintToString(c.env);
  }
}

// Where names ignore case, http_proxy is the CGI header's variable too.
TEST(ChooseProxyTest, UnderCgiNamesThatIgnoreCaseSkipHttpProxy) {
  const Variables env{{"REQUEST_METHOD", "GET"}, {"http_proxy", "a"}, {"all_proxy", "c"}};
  EXPECT_EQ(chosen("http://h.example/x", lookup_in(env), true), "c:1080");
  EXPECT_EQ(chosen("http://h.example/x", lookup_in(env), false), "a:1080");
  EXPECT_EQ(chosen("http://h.example/x", lookup_in({{"http_proxy", "a"}}), true), "a:1080");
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

TEST(ChooseProxyTest, VariableOfTheSchemeUnlessNoProxyLetsTheHostPast) {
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
    EXPECT_EQ(chosen(c.url, lookup_in(c.env)), c.proxy)
        << c.url << " with " << testing::PrintToString(c.env);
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
    EXPECT_TRUE(environment_names_proxy());
    EXPECT_EQ(chosen("http://skip.example/x", process_environment), std::nullopt);
    const ProxyChoice other = choose_proxy("http://other.example/x");
    ASSERT_TRUE(other.address);
    EXPECT_EQ(other.address->shown(), "127.0.0.1:7");
    EXPECT_EQ(other.address->password, "p@ss");
  }
  {
    const test::ScopedEnvironment env(names, {});
    EXPECT_FALSE(choose_proxy("http://other.example/x").from_environment);
    EXPECT_FALSE(environment_names_proxy());
  }
}

}  // namespace
}  // namespace tianqi::http
