#include "loopback_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace tianqi::test {

namespace {

// A TCP socket bound to a free port of 127.0.0.1, listening with a queue of
// `backlog` when that is set; `address` receives where it is bound.
int loopback_socket(std::optional<int> backlog, sockaddr_in& address, const char* what) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (backlog && listen(fd, *backlog) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const std::string error = std::strerror(errno);
    if (fd >= 0) close(fd);
    throw std::runtime_error(std::string(what) + ": " + error);
  }
  return fd;
}

}  // namespace

ClosedPort::ClosedPort() {
  sockaddr_in address;
  fd_ = loopback_socket(std::nullopt, address, "closed port");
  port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() { close(fd_); }

std::string ClosedPort::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string with_ports(std::string text, const std::map<std::string, std::uint16_t>& ports) {
  for (const auto& [name, port] : ports) {
    const std::string key = "{" + name + "}";
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) {
      text.replace(at, key.size(), "127.0.0.1:" + std::to_string(port));
    }
  }
  return text;
}

UnansweredPort::UnansweredPort() {
  sockaddr_in address;
  fd_ = loopback_socket(0, address, "unanswered port");
  port_ = ntohs(address.sin_port);
  // Connections nobody accepts fill the queue; the kernel then drops the
  // handshake of the next one, which is left waiting.
  for (int i = 0; i < 16; ++i) {
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (client < 0) break;
    waiting_.push_back(client);
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
    if (errno != EINPROGRESS) break;
    pollfd fd{client, POLLOUT, 0};
    if (poll(&fd, 1, 300) == 0) return;  // not answered: the queue is full
  }
  for (int fd : waiting_) close(fd);
  close(fd_);
  throw std::runtime_error("unanswered port: the queue of pending connections did not fill");
}

UnansweredPort::~UnansweredPort() {
  for (int fd : waiting_) close(fd);
  close(fd_);
}

}  // namespace tianqi::test
