#include "http/system_proxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/http.h"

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

// Which of the user's settings decides a hop.
TEST(DecidingListsTest, TheScriptsAnswerElseTheUsersListsElseWinHttpsDefault) {
  const ProxyLists user{"user:1", "u.example"};
  const ProxyLists fallback{"default:2", "d.example"};
  const ProxyLists script{"script:3", ""};
  const ProxyLists direct{};
  struct Case {
    const char* name;
    SystemProxySettings settings;
    std::optional<ProxyLists> answer;
    bool asks;
    ProxyLists decides;
  };
  const Case cases[] = {
      {"lists alone", {true, false, "", user, fallback}, std::nullopt, false, user},
      {"a script that answered",
       {true, false, "http://pac/", user, fallback},
       script,
       true,
       script},
      {"a script that sends all direct",
       {true, false, "http://pac/", user, fallback},
       direct,
       true,
       direct},
      {"a script that did not answer",
       {true, false, "http://pac/", user, fallback},
       std::nullopt,
       true,
       user},
      {"auto-detection that answered", {true, true, "", user, fallback}, script, true, script},
      {"an answer nobody asked for", {true, false, "", user, fallback}, script, false, user},
      {"no user settings", {false, false, "", {}, fallback}, std::nullopt, false, fallback},
      {"no user settings, whatever answered",
       {false, true, "http://pac/", {}, fallback},
       script,
       false,
       fallback},
      {"nothing set anywhere", {true, false, "", {}, {}}, std::nullopt, false, direct},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(asks_auto_config(c.settings), c.asks) << c.name;
    EXPECT_EQ(deciding_lists(c.settings, c.answer), c.decides) << c.name;
  }
}

// The address a hop goes through: an http proxy, on port 80 where the entry
// names none (libcurl's 1080 is for the environment's variables).
TEST(SystemProxyAddressTest, HttpProxyOnPort80WhereNoneIsWritten) {
  struct Case {
    const char* proxies;
    const char* scheme;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {"", "http", std::nullopt},
      {"proxy", "http", "http://proxy:80"},
      {"proxy:8080", "http", "http://proxy:8080"},
      {"http=hp;https=sp:8443", "https", "http://sp:8443"},
      {"http=hp;https=sp:8443", "http", "http://hp:80"},
      {"http://proxy/", "http", "http://proxy:80"},
      {"[::1]", "http", "http://[::1]:80"},
      {"[::1]:3128", "http", "http://[::1]:3128"},
      {"socks=s:1080", "http", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<ProxyAddress> address =
        system_proxy_address({c.proxies, ""}, c.scheme, "example.com");
    EXPECT_EQ(address ? std::optional(address->url()) : std::nullopt, c.url) << c.proxies;
    if (address) {
      EXPECT_EQ(address->scheme, "http") << c.proxies;
    }
  }
  EXPECT_EQ(system_proxy_address({"proxy:8080", "example.com"}, "http", "example.com"),
            std::nullopt);
  EXPECT_THROW(system_proxy_address({"proxy:99999", ""}, "http", "example.com"), RequestError);
}

// A system whose settings are made up, and whose auto-configuration answers
// each question with the next of `answers`.
class FakeSystem : public SystemProxySource {
 public:
  FakeSystem(SystemProxySettings settings, std::vector<AutoConfigAnswer> answers)
      : settings_(std::move(settings)), answers_(std::move(answers)) {}
  SystemProxySettings read_settings() override {
    ++reads;
    return settings_;
  }
  AutoConfigAnswer ask_auto_config(const SystemProxySettings&, const std::string& url,
                                   Clock::time_point deadline) override {
    asked.push_back(url);
    deadlines.push_back(deadline);
    return answers_.at(asked.size() - 1);
  }
  int reads = 0;
  std::vector<std::string> asked;
  std::vector<Clock::time_point> deadlines;

 private:
  SystemProxySettings settings_;
  std::vector<AutoConfigAnswer> answers_;
};

using Outcome = AutoConfigAnswer::Outcome;

// The settings are read once; the auto-configuration is asked for each hop
// within the wait, its lists win where it answers, the user's lists where it
// does not, and once it answered late it is not asked again.
TEST(SystemProxyRuleTest, AsksTheAutoConfigurationUntilItComesLate) {
  SystemProxySettings settings;
  settings.user_settings_read = true;
  settings.auto_config_url = "http://wpad.example/proxy.pac";
  settings.user = {"users.example:3128", ""};
  FakeSystem system(
      settings,
      {{Outcome::lists, {"script.example:8080", ""}}, {Outcome::none, {}}, {Outcome::late, {}}});
  SystemProxyRule rule(system);
  const auto now = SystemProxySource::Clock::now();
  const std::chrono::milliseconds wait(20000);
  std::vector<std::string> chosen;
  for (int hop = 0; hop < 5; ++hop) {
    const auto address =
        rule.address_for("http://h.example/" + std::to_string(hop), "http", "h.example", now, wait);
    chosen.push_back(address ? address->shown() : "direct");
  }
  EXPECT_EQ(chosen, (std::vector<std::string>{"script.example:8080", "users.example:3128",
                                              "users.example:3128", "users.example:3128",
                                              "users.example:3128"}));
  EXPECT_EQ(system.reads, 1);
  EXPECT_EQ(system.asked, (std::vector<std::string>{"http://h.example/0", "http://h.example/1",
                                                    "http://h.example/2"}));
  EXPECT_EQ(system.deadlines.front(), now + wait);
}

// A system without proxy settings (the default source) sends every hop direct.
TEST(SystemProxyRuleTest, NoSettingsMeansDirect) {
  SystemProxySource none;
  SystemProxyRule rule(none);
  EXPECT_FALSE(rule.address_for("http://h.example/", "http", "h.example",
                                SystemProxySource::Clock::now(), std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace tianqi::http
