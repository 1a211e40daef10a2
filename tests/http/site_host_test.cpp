#include "http/site_host.h"

#include <gtest/gtest.h>

#include <string>

namespace tianqi::http {
namespace {

// What the "site" setting takes as a host, and what it refuses.
TEST(SiteHostTest, HostsAndWhatIsNone) {
  const std::string label_of_63(63, 'a');
  struct Case {
    std::string text;
    bool host;
  };
  const Case cases[] = {
      {"forecast.tianqi-check.net", true},
      {"Forecast.Example.COM", true},
      {"forecast.example.com.", true},  // a fully qualified name
      {"my_site.example", true},
      {"localhost", true},
      {"forecast.example.com:8080", true},
      {"192.0.2.1", true},
      {"192.0.2.1:80", true},
      {"[2001:db8::1]", true},
      {"[::1]:8080", true},
      {"[::]", true},
      {"[1:2:3:4:5:6:7:8]", true},
      {"[::ffff:192.0.2.1]", true},
      {"[64:ff9b::192.0.2.1]:81", true},
      {"x:65535", true},
      {"255.255.255.255", true},
      {"0.0.0.0", true},
      {"1.example", true},  // a digit that starts a label
      {"example.1x", true},
      {"0x7f.example", true},  // a number, but not the last label
      {"example.0xg", true},
      {std::string(63, 'a') + ".test", true},
      {label_of_63 + "." + label_of_63 + "." + label_of_63 + "." + std::string(61, 'd'), true},
      {label_of_63 + "." + label_of_63 + "." + label_of_63 + "." + std::string(61, 'd') + ".",
       true},
      // Not a host.
      {"", false},
      {"http://x.test/path", false},
      {"http://x.test", false},
      {"x.test/path", false},
      {"x.test/", false},
      {"x.test?q", false},
      {"x.test#f", false},
      {"user@x.test", false},
      {"user:pw@x.test", false},
      {"x test", false},
      {" x.test", false},
      {"x.test\t", false},
      {"x.test\n", false},
      {"x\x1b.test", false},
      {"x\x7f.test", false},
      {"\xe5\xa4\xa9\xe6\xb0\x94.cn", false},  // a name in Chinese needs its ASCII form
      {"x%2e.test", false},
      {"x\\y", false},
      {"x..test", false},
      {".x.test", false},
      {".", false},
      {"x.test:", false},
      {"x.test:0", false},
      {"x.test:65536", false},
      {"x.test:8o", false},
      {"x.test:80:81", false},
      {":80", false},
      {"2001:db8::1", false},  // an IPv6 address without brackets
      {"[2001:db8::1", false},
      {"[]", false},
      {"[x.test]", false},
      {"[1:2:3:4:5:6:7:8:9]", false},
      {"[1::2::3]", false},
      {"[1:2:3:4:5:6:7]", false},
      {"[12345::1]", false},
      {"[::1]x", false},
      {"[::1]:", false},
      {"x.test]", false},
      // A number as the last label: an address only as four plain decimals.
      {"010.0.0.1", false},  // octal to libcurl: 8.0.0.1
      {"10.0.0.01", false},
      {"0x7f.1", false},
      {"0x7f.0.0.1", false},
      {"127.0.0.0x1", false},
      {"0X7F000001", false},
      {"example.0x", false},
      {"127.1", false},
      {"127.0.1", false},
      {"4294967295", false},
      {"2130706433:80", false},
      {"256.0.0.1", false},
      {"1.2.3.4.5", false},
      {"192.0.2.1.", false},
      {"example.123", false},
      {"example.123.", false},
      // Longer than DNS allows.
      {std::string(64, 'a') + ".test", false},
      {label_of_63 + "." + label_of_63 + "." + label_of_63 + "." + std::string(62, 'd'), false},
      {std::string(300, 'a'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_site_host(c.text), c.host) << '"' << c.text << '"';
  }
}

// The host this build fetches from when "site" is absent passes the same rule.
TEST(SiteHostTest, BuiltInHostIsAHost) { EXPECT_TRUE(is_site_host(FORECAST_SITE_HOST)); }

TEST(SiteHostTest, PageAddressOnTheHost) {
  EXPECT_EQ(page_url("forecast.tianqi-check.net", "101010100"),
            "http://forecast.tianqi-check.net/weather/101010100.shtml");
  EXPECT_EQ(page_url("[::1]:8080", "1"), "http://[::1]:8080/weather/1.shtml");
}

}  // namespace
}  // namespace tianqi::http
