#include "http/status_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tianqi::http {
namespace {

TEST(UnsuccessfulStatusLineTest, NamesTheStatusAndWhatToCheck) {
  const std::string url = "http://h/weather/1.shtml";
  struct Case {
    Status status;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {{200, "OK"}, std::nullopt},
      {{204, ""}, std::nullopt},
      {{299, "Odd"}, std::nullopt},
      {{404, "Not Found"},
       "the site answered 404 Not Found for " + url + ": check \"code\" in opconfig.ini"},
      {{404, ""},
       "the site answered 404 Not Found for " + url + ": check \"code\" in opconfig.ini"},
      {{404, "Nicht gefunden"},
       "the site answered 404 Nicht gefunden for " + url + ": check \"code\" in opconfig.ini"},
      // The server's phrase stands only where it is short printable ASCII.
      {{404, "Not\x1b]0;owned\x07 Found"},
       "the site answered 404 Not Found for " + url + ": check \"code\" in opconfig.ini"},
      {{404, "Nicht gefunden\x7f"},
       "the site answered 404 Not Found for " + url + ": check \"code\" in opconfig.ini"},
      {{404, "Pas trouv\xc3\xa9"},
       "the site answered 404 Not Found for " + url + ": check \"code\" in opconfig.ini"},
      {{404, std::string(65, 'x')},
       "the site answered 404 Not Found for " + url + ": check \"code\" in opconfig.ini"},
      {{404, std::string(64, 'x')},
       "the site answered 404 " + std::string(64, 'x') + " for " + url +
           ": check \"code\" in opconfig.ini"},
      {{410, "Gone"}, "the site answered 410 Gone for " + url + ": check \"code\" in opconfig.ini"},
      {{407, "Proxy Authentication Required"},
       "the proxy answered 407 Proxy Authentication Required for " + url +
           ": the proxy wants a login: give its user name and password in the proxy setting, as "
           "in http_proxy=http://USER:PASSWORD@HOST:PORT"},
      {{500, "Internal Server Error"},
       "the site answered 500 Internal Server Error for " + url +
           ": the site could not serve the page now: try again "
           "later"},
      {{503, ""},
       "the site answered 503 Service Unavailable for " + url +
           ": the site could not serve the page now: try again later"},
      {{403, "Forbidden"},
       "the site answered 403 Forbidden for " + url +
           ": the site refused the page: try again later"},
      {{302, "Found"},
       "the site answered 302 Found for " + url + ": the site sent no page to follow"},
      {{418, ""},
       "the site answered 418 for " + url +
           ": check \"code\" in opconfig.ini and the proxy settings"},
      {{0, ""},
       "the site answered 0 for " + url +
           ": check \"code\" in opconfig.ini and the proxy settings"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unsuccessful_status_line(c.status, url), c.line) << c.status.code;
  }
}

TEST(UnsuccessfulStatusLineTest, ShowsNoCredentials) {
  const auto line = unsuccessful_status_line({404, "Not Found"}, "http://alice:s3cr3t@h/x");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->find("alice"), std::string::npos) << *line;
  EXPECT_EQ(line->find("s3cr3t"), std::string::npos) << *line;
}

}  // namespace
}  // namespace tianqi::http
