#include "http/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "http/http.h"

namespace tianqi::http {
namespace {

TEST(SplitUrlTest, PartsOfAnAddress) {
  struct Case {
    const char* text;
    UserInfo user_info;
    const char* scheme;
    std::optional<std::string> user;
    const char* host;
    std::optional<std::string> port;
    const char* path;
  };
  const UserInfo page = UserInfo::before_path;
  const UserInfo proxy = UserInfo::to_the_last_at;
  const Case cases[] = {
      {"HTTP://h.example/w/1.shtml?a=b#f", page, "http", std::nullopt, "h.example", std::nullopt,
       "/w/1.shtml?a=b"},
      {"http://h:81?q", page, "http", std::nullopt, "h", "81", "?q"},
      {"http://[::1]:8080/x", page, "http", std::nullopt, "[::1]", "8080", "/x"},
      {"http://[::1]/x", page, "http", std::nullopt, "[::1]", std::nullopt, "/x"},
      {"http://u:p@h/x@y", page, "http", "u:p", "h", std::nullopt, "/x@y"},
      {"http://u@x@h/x", page, "http", "u@x", "h", std::nullopt, "/x"},
      {"http://u:se#cr/et?@h:1", proxy, "http", "u:se#cr/et?", "h", "1", ""},
      {"http://u:se#cr/et?@h:1", page, "http", std::nullopt, "u", "se", ""},
      {"carol:p@ss@127.0.0.1:9", proxy, "", "carol:p@ss", "127.0.0.1", "9", ""},
      {"h.example", proxy, "", std::nullopt, "h.example", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const Url url = split_url(c.text, c.user_info);
    EXPECT_EQ(url.scheme, c.scheme) << c.text;
    EXPECT_EQ(url.user_info, c.user) << c.text;
    EXPECT_EQ(url.host, c.host) << c.text;
    EXPECT_EQ(url.port, c.port) << c.text;
    EXPECT_EQ(url.path, c.path) << c.text;
  }
}

TEST(SplitRequestUrlTest, HttpOrHttpsWithAHostAndAPort) {
  EXPECT_EQ(split_request_url("http://h").path, "/");
  EXPECT_EQ(split_request_url("https://h?x").path, "/?x");
  EXPECT_EQ(split_request_url("http://[::1]:65535/p").host, "[::1]");
  for (const char* bad :
       {"ftp://h/x", "h/x", "http:///x", "http://h:65536/", "http://h:+80/", "http://h:8o/"}) {
    EXPECT_THROW(split_request_url(bad), RequestError) << bad;
  }
}

// As libcurl's URL parser writes a host (tests/platform/posix holds libcurl to these rows).
TEST(NormalisedHostTest, WrittenAsLibcurlWritesIt) {
  struct Case {
    const char* host;
    const char* normalised;
  };
  const Case cases[] = {
      {"Example.COM", "example.com"},
      {"example.com.", "example.com."},
      {"example.com..", "example.com.."},
      {"exa%6dple.com", "example.com"},
      {"127.0.0.1", "127.0.0.1"},
      {"127.1", "127.0.0.1"},
      {"127.0.1", "127.0.0.1"},
      {"0x7f.0.0.1", "127.0.0.1"},
      {"0X7F.1", "127.0.0.1"},
      {"0177.0.0.1", "127.0.0.1"},
      {"127.000.000.001", "127.0.0.1"},
      {"2130706433", "127.0.0.1"},
      {"0x7f000001", "127.0.0.1"},
      {"4294967295", "255.255.255.255"},
      {"4294967296", "4294967296"},
      {"256.0.0.1", "256.0.0.1"},
      {"1.16777216", "1.16777216"},
      {"1.16777215", "1.255.255.255"},
      {"127.0.0.1.", "127.0.0.1."},
      {"127.0.0.0.1", "127.0.0.0.1"},
      {"08.0.0.1", "08.0.0.1"},
      {"0x", "0x"},
      {"[::1]", "::1"},
      {"[FE80::1]", "fe80::1"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalised_host(c.host), c.normalised) << c.host;
}

TEST(PortNumberTest, OneTo65535DigitsOnly) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {"1", 1},
      {"80", 80},
      {"00080", 80},
      {"65535", 65535},
      {"0", std::nullopt},
      {"65536", std::nullopt},
      {"80800", std::nullopt},
      {"+80", std::nullopt},
      {"-1", std::nullopt},
      {"8o", std::nullopt},
      {"", std::nullopt},
      {"000065535", std::nullopt},
      {" 80", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(port_number(c.text), c.port) << c.text;
}

TEST(DottedQuadTest, FourDecimalsWithoutLeadingZeros) {
  EXPECT_EQ(dotted_quad("127.0.0.1"), 0x7F000001u);
  EXPECT_EQ(dotted_quad("255.255.255.255"), 0xFFFFFFFFu);
  for (const char* bad : {"127.000.000.001", "127.1", "256.0.0.1", "1.2.3.4.", "1.2.3", "a.b.c.d",
                          "1.2.3.-4", "01.2.3.4"}) {
    EXPECT_EQ(dotted_quad(bad), std::nullopt) << bad;
  }
}

TEST(EndsInANumberTest, TheLastLabelAsUrlParsersReadNumbers) {
  struct Case {
    const char* host;
    bool number;
  };
  const Case cases[] = {
      {"127.0.0.1", true},    {"010.0.0.1", true},  {"0x7f.1", true},     {"4294967295", true},
      {"example.0X1F", true}, {"example.0x", true}, {"example.08", true}, {"example.123.", true},
      {"example.com", false}, {"1.example", false}, {"0x7f.a", false},    {"example.0xg", false},
      {"example.1a", false},  {"", false},          {".", false},         {"example.-1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ends_in_a_number(c.host), c.number) << c.host;
}

}  // namespace
}  // namespace tianqi::http
