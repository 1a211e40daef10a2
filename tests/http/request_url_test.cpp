#include "http/request_url.h"

#include <gtest/gtest.h>

#include "http/fetch.h"
#include "platform/hop_transport.h"

namespace tianqi::http {
namespace {

TEST(EncodeRequestUrlTest, KeepsTheAddressOnePath) {
  struct Case {
    std::string code;
    std::string sent;
  };
  const Case cases[] = {
      {"101010100", "101010100"},
      {"", ""},
      {"a b", "a%20b"},
      {"x\r\nHost: evil", "x%0D%0AHost:%20evil"},
      {"x?q=1#frag", "x%3Fq=1%23frag"},
      {"%41%zz%", "%41%25zz%25"},
      {"x%4z", "x%254z"},
      {"x%z4", "x%25z4"},
      {"\xE5\x8C\x97\xE4\xBA\xAC", "%E5%8C%97%E4%BA%AC"},
      {"a\tb\x7F", "a%09b%7F"},
      {"<\">{|}", "%3C%22%3E%7B%7C%7D"},
      {"1^2", "1%5E2"},
      {"a\\b`c", "a%5Cb%60c"},
      {"x/../y;z&w=1", "x/../y;z&w=1"},
  };
  const std::string prefix = "http://forecast.invalid/weather/";
  for (const auto& c : cases) {
    EXPECT_EQ(encode_request_url(prefix + c.code + ".shtml"), prefix + c.sent + ".shtml")
        << testing::PrintToString(c.code);
  }
  // An escape cut short by the end of the address.
  for (const Case& c : {Case{"a%41", "a%41"}, Case{"a%4", "a%254"}, Case{"a%", "a%25"}}) {
    EXPECT_EQ(encode_request_url(c.code), c.sent) << c.code;
  }
}

// A redirect's target keeps its query and its escapes; only what no URL may
// hold is escaped, as libcurl sends it.
TEST(EscapeDisallowedTest, EscapesOnlyWhatNoUrlMayHold) {
  struct Case {
    std::string url;
    std::string sent;
  };
  const Case cases[] = {
      {"http://h/x.shtml?a=b&c=d", "http://h/x.shtml?a=b&c=d"},
      {"http://h/a b?q=1 2", "http://h/a%20b?q=1+2"},
      {"http://h/%41%zz", "http://h/%41%zz"},
      {"http://h/\xE5\x8C\x97", "http://h/%E5%8C%97"},
      {"http://h/a\tb\x7F", "http://h/a%09b%7F"},
      {"http://h/<^>{|}", "http://h/<^>{|}"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_disallowed(c.url), c.sent) << testing::PrintToString(c.url);
  }
}

TEST(HttpGetTest, MalformedAddressThrowsNamingIt) {
  try {
    fetch("notascheme://x", *platform::make_transport(user_agent));
    FAIL() << "no exception";
  } catch (const RequestError& error) {
    EXPECT_NE(std::string(error.what()).find("notascheme://x"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace tianqi::http
