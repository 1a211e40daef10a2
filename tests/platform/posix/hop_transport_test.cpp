#include "platform/hop_transport.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <string>
#include <utility>

#include "http/fetch.h"
#include "http/no_proxy_cases.h"
#include "http/redirect.h"
#include "http/url.h"
#include "support/environment.h"

namespace tianqi::http {
namespace {

// The GET of `url` over the libcurl transport.
Response get(const std::string& url) { return fetch(url, *platform::make_transport(user_agent)); }

// libcurl takes no string option longer than 8 000 000 bytes; the request
// must not go ahead without its address.
TEST(HttpGetTest, OptionLibcurlRefusesEndsTheRequestNamingIt) {
  try {
    get("http://127.0.0.1:1/" + std::string(8'000'001, 'a'));
    FAIL() << "no exception";
  } catch (const RequestError& error) {
    EXPECT_NE(std::string(error.what()).find("does not take option CURLOPT_URL"), std::string::npos)
        << std::string(error.what()).substr(0, 200);
  }
}

// A port of 127.0.0.1 that refuses connections while the object lives.
class RefusingPort {
 public:
  RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("no loopback port");
    }
    port_ = std::to_string(ntohs(address.sin_port));
  }
  ~RefusingPort() { close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  const std::string& port() const { return port_; }

 private:
  int fd_;
  std::string port_;
};

// Through the program, the rows of loopback hosts of the shared table: the
// request goes to a refusing port, through a proxy at another refusing port
// unless no_proxy lets the host past; the message names the one it tried.
TEST(HttpGetTest, LibcurlMatchesNoProxyAsTheSharedRule) {
  const RefusingPort proxy;
  const RefusingPort site;
  for (const test::NoProxyCase& c : test::kNoProxyCases) {
    const std::string host = c.host;
    if (host != "127.0.0.1" && host != "localhost") continue;
    const test::ScopedEnvironment env(
        {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"},
        {{"http_proxy", "http://127.0.0.1:" + proxy.port()}, {"no_proxy", c.no_proxy}});
    std::string message;
    try {
      get("http://" + host + ":" + site.port() + "/");
    } catch (const RequestError& error) {
      message = error.what();
    }
    const bool through_proxy = message.find("cannot connect to proxy") != std::string::npos;
    EXPECT_EQ(!through_proxy, c.bypass)
        << "no_proxy=" << c.no_proxy << " host " << host << ": " << message;
    EXPECT_NE(message.find(through_proxy ? proxy.port() : site.port()), std::string::npos)
        << message;
  }
}

// Which port libcurl tries for `url` with `proxy` and `no_proxy` set as
// options: the message of its failure names it.
std::string port_libcurl_tries(const std::string& url, const std::string& proxy,
                               const std::string& no_proxy) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, no_proxy.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 5L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_perform(curl.get());
  long port = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_PRIMARY_PORT, &port);
  const std::string message = error;
  // Only a direct request resolves the host: the proxy is an address.
  if (message.starts_with("Could not resolve host")) return "direct to an unknown host";
  const size_t at = message.find(" port ");
  return at == std::string::npos ? message
                                 : message.substr(at + 6, message.find(' ', at + 6) - at - 6);
}

// Hosts that reach 127.0.0.1 however they are written.
bool is_loopback_form(const std::string& host) {
  for (const char* form :
       {"127.0.0.1", "localhost", "localhost.", "localhost..", "loc%61lhost", "127.1", "0x7f.0.0.1",
        "2130706433", "127.000.000.001", "0177.0.0.1", "127.0.1", "127.0.0.1."}) {
    if (host == form) return true;
  }
  return false;
}

// libcurl matches no_proxy as the shared rule does: the rows of the shared
// table whose hosts are loopback hold for it too. The request goes to a
// refusing port, through a proxy at another refusing port unless no_proxy
// lets the host past; libcurl's message names the one it tried.
TEST(LibcurlOracleTest, MatchesNoProxyAsTheSharedRule) {
  const RefusingPort proxy;
  const RefusingPort site;
  for (const test::NoProxyCase& c : test::kNoProxyCases) {
    const std::string host = c.host;
    if (!is_loopback_form(host)) continue;
    const std::string tried = port_libcurl_tries("http://" + host + ":" + site.port() + "/",
                                                 "http://127.0.0.1:" + proxy.port(), c.no_proxy);
    EXPECT_EQ(tried == proxy.port(), !c.bypass) << tried;
    EXPECT_TRUE(tried == proxy.port() || tried == site.port() ||
                (tried == "direct to an unknown host" && host.ends_with('.')))
        << "no_proxy=" << c.no_proxy << " host " << host;
  }
}

// libcurl's URL parser writes hosts as normalised_host does.
TEST(LibcurlOracleTest, NormalisesHostsAsTheSharedRule) {
  for (const char* host :
       {"Example.COM", "exa%6dple.com", "127.1", "127.0.1", "0x7f.0.0.1", "0X7F.1", "0177.0.0.1",
        "127.000.000.001", "2130706433", "0x7f000001", "4294967295", "1.16777215", "[::1]",
        "[FE80::1]", "example.com.", "127.0.0.1.", "256.0.0.1", "08.0.0.1"}) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    ASSERT_EQ(
        curl_url_set(url.get(), CURLUPART_URL, ("http://" + std::string(host) + "/").c_str(), 0),
        CURLUE_OK)
        << host;
    char* part = nullptr;
    ASSERT_EQ(curl_url_get(url.get(), CURLUPART_HOST, &part, CURLU_URLDECODE), CURLUE_OK) << host;
    std::string libcurl_host = part;
    curl_free(part);
    for (char& ch : libcurl_host)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (libcurl_host.starts_with('['))
      libcurl_host = libcurl_host.substr(1, libcurl_host.size() - 2);
    EXPECT_EQ(normalised_host(host), libcurl_host) << host;
  }
}

// `url` as libcurl's URL parser writes it back.
std::string as_libcurl_writes(const std::string& base, const std::string& reference = "") {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return "(refused)";
  if (!reference.empty() &&
      curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), CURLU_URLENCODE) != CURLUE_OK) {
    return "(refused)";
  }
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return "(refused)";
  std::string out = text;
  curl_free(text);
  // A fragment is never sent, and an escape's hex digits may be of either case.
  out = out.substr(0, out.find('#'));
  for (size_t at = out.find('%'); at != std::string::npos && at + 2 < out.size();
       at = out.find('%', at + 1)) {
    for (size_t i = at + 1; i <= at + 2; ++i) {
      out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
    }
  }
  return out;
}

// libcurl resolves a Location against the current address as next_hop does:
// written back by libcurl's parser, both give the same address.
TEST(LibcurlOracleTest, ResolvesRedirectsAsTheSharedRule) {
  const std::string base = "http://h.example:81/weather/a/1.shtml?q=1";
  for (const char* location :
       {"/hop/x.shtml?a=b#frag", "x.shtml?a=b&c=%41", "../x.shtml", "../../../x", "./x/./y/../z",
        "?m=1", "//other.example/p", "https://s.example/p?x=1", "http://[::1]:8080/w/p.shtml",
        "http://127.0.0.1/x", "/w/caf\xC3\xA9.shtml", "/w/a%20b", "g;x=1/../y", "/a/b/..",
        "HTTPS://Other.Example/P"}) {
    const std::string ours = next_hop(base, location, 0);
    EXPECT_EQ(as_libcurl_writes(ours), as_libcurl_writes(base, location))
        << location << " gave " << ours;
  }
  // A host that ends in a number is another address to libcurl than the one
  // written, which WinHTTP would ask for: such a redirect is refused.
  const std::pair<const char*, const char*> numbers[] = {
      {"http://127.1/x", "http://127.0.0.1/x"},
      {"http://0x7f.1/x", "http://127.0.0.1/x"},
      {"http://010.0.0.1/x", "http://8.0.0.1/x"},
  };
  for (const auto& [location, libcurl_asks] : numbers) {
    EXPECT_EQ(as_libcurl_writes(base, location), libcurl_asks);
    EXPECT_THROW(next_hop(base, location, 0), RequestError) << location;
  }
}

}  // namespace
}  // namespace tianqi::http
