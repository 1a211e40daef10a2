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
    bool success;
    std::string answered;  // after "the site answered " or "the proxy answered "
    std::string advice;    // empty: the answer alone tells nothing to do
    bool page_missing;
  };
  const std::string later = "the site could not serve the page now: try again later";
  const std::string refused = "the site refused the page: try again later";
  const std::string login =
      "the proxy wants a login: give its user name and password in the proxy setting, as in "
      "http_proxy=http://USER:PASSWORD@HOST:PORT";
  const Case cases[] = {
      {{200, "OK"}, true, "", "", false},
      {{204, ""}, true, "", "", false},
      {{299, "Odd"}, true, "", "", false},
      // A 3xx that reached the run was not followed: no page came with it.
      {{300, "Multiple Choices"},
       false,
       "300 Multiple Choices",
       "the site sent no page to follow",
       false},
      {{300, ""}, false, "300", "the site sent no page to follow", false},
      {{302, "Found"}, false, "302 Found", "the site sent no page to follow", false},
      {{404, "Not Found"}, false, "404 Not Found", "", true},
      {{404, ""}, false, "404 Not Found", "", true},
      {{404, "Nicht gefunden"}, false, "404 Nicht gefunden", "", true},
      // The server's phrase stands only where it is short printable ASCII.
      {{404, "Not\x1b]0;owned\x07 Found"}, false, "404 Not Found", "", true},
      {{404, "Nicht gefunden\x7f"}, false, "404 Not Found", "", true},
      {{404, "Pas trouv\xc3\xa9"}, false, "404 Not Found", "", true},
      {{404, std::string(65, 'x')}, false, "404 Not Found", "", true},
      {{404, std::string(64, 'x')}, false, "404 " + std::string(64, 'x'), "", true},
      {{410, "Gone"}, false, "410 Gone", "", true},
      {{407, "Proxy Authentication Required", "", true},
       false,
       "407 Proxy Authentication Required",
       login,
       false},
      // A 407 from a site reached directly or through a tunnel: the site asked.
      {{407, "Proxy Authentication Required"},
       false,
       "407 Proxy Authentication Required",
       "only the proxy the program connects to gets a login, never the site",
       false},
      {{401, "Unauthorized"}, false, "401 Unauthorized", refused, false},
      {{401, ""}, false, "401 Unauthorized", refused, false},
      {{403, "Forbidden"}, false, "403 Forbidden", refused, false},
      {{429, "Too Many Requests"}, false, "429 Too Many Requests", later, false},
      {{429, ""}, false, "429 Too Many Requests", later, false},
      {{500, "Internal Server Error"}, false, "500 Internal Server Error", later, false},
      {{503, ""}, false, "503 Service Unavailable", later, false},
      {{418, ""}, false, "418", "", false},
      {{0, ""}, false, "0", "", false},
  };
  for (const Case& c : cases) {
    const std::optional<UnsuccessfulStatus> status = unsuccessful_status(c.status, url);
    ASSERT_EQ(status.has_value(), !c.success) << c.status.code;
    if (!status) continue;
    const std::string who = c.status.through_proxy ? "the proxy" : "the site";
    EXPECT_EQ(status->answered, who + " answered " + c.answered + " for " + url) << c.status.code;
    EXPECT_EQ(status->advice, c.advice) << c.status.code;
    EXPECT_EQ(status->page_missing, c.page_missing) << c.status.code;
  }
}

// What the run adds stays with the run: HTTP names no setting of it.
// After redirects, the address that answered is named, not the one asked for.
TEST(UnsuccessfulStatusLineTest, NamesTheAddressThatAnswered) {
  struct Case {
    Status status;
    const char* named;
  };
  const Case cases[] = {
      {{404, "Not Found", "http://other.example/moved.shtml"}, "http://other.example/moved.shtml"},
      {{404, "Not Found"}, "http://h/weather/1.shtml"},
      {{500, "", "https://h/x"}, "https://h/x"},
  };
  for (const Case& c : cases) {
    const auto status = unsuccessful_status(c.status, "http://h/weather/1.shtml");
    ASSERT_TRUE(status.has_value()) << c.named;
    EXPECT_TRUE(status->answered.ends_with(std::string(" for ") + c.named)) << status->answered;
  }
}

TEST(UnsuccessfulStatusLineTest, LeavesTheRunsSettingsToTheRun) {
  for (const int code : {300, 401, 403, 404, 407, 410, 418, 429, 500}) {
    const auto status = unsuccessful_status({code, ""}, "http://h/weather/1.shtml");
    ASSERT_TRUE(status) << code;
    EXPECT_EQ(status->answered.find("opconfig.ini"), std::string::npos) << code;
    EXPECT_EQ(status->advice.find("opconfig.ini"), std::string::npos) << code;
  }
}

TEST(UnsuccessfulStatusLineTest, ShowsNoCredentials) {
  const auto status = unsuccessful_status({404, "Not Found"}, "http://alice:s3cr3t@h/x");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->answered.find("alice"), std::string::npos) << status->answered;
  EXPECT_EQ(status->answered.find("s3cr3t"), std::string::npos) << status->answered;
}

}  // namespace
}  // namespace tianqi::http
