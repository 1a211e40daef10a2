#include "http/redirect.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "http/http.h"

namespace tianqi::http {
namespace {

// The examples of RFC 3986 section 5.4, fragments dropped.
TEST(ResolveReferenceTest, ResolvesAsRfc3986) {
  const std::string base = "http://a/b/c/d;p?q";
  struct Case {
    const char* reference;
    const char* target;
  };
  const Case cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q"},
      {"g#s", "http://a/b/c/g"},
      {"g?y#s", "http://a/b/c/g?y"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"http:g", "http:g"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_reference(base, c.reference), c.target) << c.reference;
  }
  // A base without a path.
  EXPECT_EQ(resolve_reference("http://h:8080", "x?a=b"), "http://h:8080/x?a=b");
}

TEST(NextHopTest, KeepsTheQueryDropsTheFragmentEscapesWhatNoUrlMayHold) {
  struct Case {
    const char* current;
    const char* location;
    const char* next;
  };
  const Case cases[] = {
      {"http://h/weather/1.shtml", "/hop/x.shtml?a=b#frag", "http://h/hop/x.shtml?a=b"},
      {"http://h/weather/1.shtml", "x.shtml?a=b&c=%41", "http://h/weather/x.shtml?a=b&c=%41"},
      {"http://h:81/weather/1.shtml", "?m=1", "http://h:81/weather/1.shtml?m=1"},
      {"http://h/w/1.shtml", "https://s.example/p q/北京?x=1 2",
       "https://s.example/p%20q/%E5%8C%97%E4%BA%AC?x=1+2"},
      {"http://h/w/1.shtml", "  //other/p  ", "http://other/p"},
      {"http://h/w/1.shtml", "HTTPS://other/p", "HTTPS://other/p"},
      // Bytes from 0x80 up are escaped as sent, whatever their encoding.
      {"http://h/w/1.shtml", "/w/caf\xE9.shtml", "http://h/w/caf%E9.shtml"},
      {"http://h/w/1.shtml", "caf\xC3\xA9.shtml", "http://h/w/caf%C3%A9.shtml"},
      // IPv6 literals as hosts.
      {"http://h/w/1.shtml", "http://[::1]:8080/w/p.shtml", "http://[::1]:8080/w/p.shtml"},
      {"http://[::1]:8080/w/1.shtml", "p.shtml", "http://[::1]:8080/w/p.shtml"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next_hop(c.current, c.location, 0), c.next) << c.location;
  }
}

TEST(NextHopTest, RefusesOtherSchemesAndTooManyHops) {
  struct Case {
    const char* location;
    long redirects_so_far;
    const char* says;
  };
  const Case cases[] = {
      {"ftp://h/x", 0, "\"ftp\", not http or https"},
      {"file:///etc/hostname", 0, "\"file\", not http or https"},
      {"javascript:alert(1)", 0, "\"javascript\""},
      {"/x", max_redirects, "more than 30 redirects"},
      {"http:///x", 0, "names no host"},
      {"http://h:65536/x", 0, "port"},
      {"http://010.0.0.1/x", 0, "\"010.0.0.1\", a number"},
      {"http://0x7f.1:8080/x", 0, "\"0x7f.1\", a number"},
      {"//4294967295/x", 0, "\"4294967295\", a number"},
  };
  for (const Case& c : cases) {
    try {
      next_hop("http://h/w/1.shtml", c.location, c.redirects_so_far);
      ADD_FAILURE() << c.location << ": no exception";
    } catch (const RequestError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
  }
  EXPECT_EQ(next_hop("http://h/w/1.shtml", "/x", max_redirects - 1), "http://h/x");
  EXPECT_EQ(next_hop("http://h/w/1.shtml", "http://192.0.2.1/x", 0), "http://192.0.2.1/x");
  EXPECT_EQ(next_hop("http://h/w/1.shtml", "http://0x7f.example/x", 0), "http://0x7f.example/x");
}

// Every 3xx but 304, as libcurl follows them.
TEST(IsRedirectTest, Every3xxBut304) {
  for (int status = 100; status < 600; ++status) {
    const bool expected = status >= 300 && status <= 399 && status != 304;
    EXPECT_EQ(is_redirect(status), expected) << status;
  }
}

TEST(FollowsTest, ARedirectWithALocationThatHoldsSomething) {
  struct Case {
    int status;
    std::optional<std::string> location;
    bool followed;
  };
  const Case cases[] = {
      {302, "/x", true},    {300, "/x", true},  {305, "/x", true},          {399, "/x", true},
      {301, " /x ", true},  {304, "/x", false}, {302, std::nullopt, false}, {302, "", false},
      {302, " \t ", false}, {200, "/x", false}, {404, "/x", false},         {400, "/x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(follows(c.status, c.location), c.followed)
        << c.status << " " << c.location.value_or("(none)");
  }
}

}  // namespace
}  // namespace tianqi::http
