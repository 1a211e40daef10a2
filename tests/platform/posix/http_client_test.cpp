#include "platform/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "http/no_proxy_cases.h"
#include "http/scoped_environment.h"

namespace tianqi::http {
namespace {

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

// libcurl applies no_proxy itself: the rows of loopback hosts of the shared
// table hold for it too. The request goes to a refusing port, through a
// proxy at another refusing port unless no_proxy lets the host past; the
// message names the one it tried.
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

}  // namespace
}  // namespace tianqi::http
